# The window shell: GTK and WebKit stay behind this library's own sources.
set(page_api_cpp ${CMAKE_CURRENT_BINARY_DIR}/page_api_script.cpp)
add_custom_command(
  OUTPUT ${page_api_cpp}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/src/page_api.js -DOUTPUT=${page_api_cpp}
          -DNAMESPACE=shell -DFUNCTION=page_api_script -P ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/page_api.js ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
  VERBATIM)

add_library(varni_shell STATIC
  src/app.cpp
  src/builtin_commands.cpp
  src/call.cpp
  src/channel.cpp
  src/local_scheme.cpp
  src/tasks.cpp
  src/testing.cpp
  src/window.cpp
  ${page_api_cpp})
target_link_libraries(varni_shell PUBLIC varni_shell_api PkgConfig::GTK3 PkgConfig::WEBKIT Threads::Threads)
target_compile_definitions(varni_shell PRIVATE VARNI_SHELL_VERSION="${PROJECT_VERSION}")
varni_warnings(varni_shell)

# The web process extension is looked up in webext/ beside the executable.
add_library(varni_webext MODULE webext/extension.cpp)
target_include_directories(varni_webext PRIVATE src)
target_link_libraries(varni_webext PRIVATE PkgConfig::WEBEXT)
set_target_properties(varni_webext PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/webext
  CXX_VISIBILITY_PRESET hidden
  VARNI_NO_SANITIZE ON)
varni_warnings(varni_webext)
add_dependencies(varni_shell varni_webext)
