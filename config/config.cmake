find_package(Python3 REQUIRED COMPONENTS Interpreter)

get_filename_component(VARNI_TOP_DIR ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
set(VARNI_CONFIG_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(VARNI_ICON_DIR ${CMAKE_CURRENT_SOURCE_DIR}/icons CACHE INTERNAL "The program's icons")
set(VARNI_LOCAL_PAGE_DIR ${VARNI_TOP_DIR}/dist-stub CACHE INTERNAL "The local page folder")

add_custom_command(
  OUTPUT ${VARNI_CONFIG_GEN}/default_icon.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VARNI_CONFIG_GEN}
  COMMAND Python3::Interpreter ${VARNI_ICON_DIR}/png_to_rgba.py ${VARNI_ICON_DIR}/32x32.png
          ${VARNI_CONFIG_GEN}/default_icon.cpp 32 32
  DEPENDS ${VARNI_ICON_DIR}/png_to_rgba.py ${VARNI_ICON_DIR}/32x32.png
  COMMENT "Decoding the default window icon")

add_custom_command(
  OUTPUT ${VARNI_CONFIG_GEN}/local_page.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VARNI_CONFIG_GEN}
  COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --c-name varni_local_page
          --sourcedir=${VARNI_LOCAL_PAGE_DIR} --target=${VARNI_CONFIG_GEN}/local_page.c
          ${CMAKE_CURRENT_SOURCE_DIR}/local_page.gresource.xml
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/local_page.gresource.xml ${VARNI_LOCAL_PAGE_DIR}/index.html
  COMMENT "Embedding the local page")

# Generated C from glib-compile-resources is not held to our warning flags.
add_library(varni_config_local_page OBJECT ${VARNI_CONFIG_GEN}/local_page.c)
target_link_libraries(varni_config_local_page PRIVATE PkgConfig::GLIB)

add_library(varni_config STATIC
  access_authority.cpp
  access_table.cpp
  app_config.cpp
  app_context.cpp
  assets.cpp
  capability.cpp
  glob.cpp
  page_address.cpp
  permissions.cpp
  semver.cpp
  shell_commands.cpp
  startup_failure.cpp
  url_pattern.cpp
  ${VARNI_CONFIG_GEN}/default_icon.cpp
  $<TARGET_OBJECTS:varni_config_local_page>)
target_include_directories(varni_config PUBLIC ${VARNI_TOP_DIR})
target_link_libraries(varni_config
  PUBLIC varni_shell_api nlohmann_json::nlohmann_json Threads::Threads
  PRIVATE varni_url varni_build_settings PkgConfig::GLIB)
varni_warnings(varni_config)

# The page API script is the shell's; until its library exists the list stays empty.
if(TARGET varni_shell)
  target_link_libraries(varni_config PUBLIC varni_shell)
  target_compile_definitions(varni_config PRIVATE VARNI_CONFIG_HAS_PAGE_API=1)
endif()
