# The injected page text, built from the scripts below in this order (the bridge first).
set(VARNI_PAGE_SCRIPT_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop_bridge.js
  ${CMAKE_CURRENT_SOURCE_DIR}/launcher_guard.js)

# The joined text as the program embeds it; the script tests run this very file.
set(VARNI_INJECTED_PAGE_TEXT ${CMAKE_CURRENT_BINARY_DIR}/injected_page_text.js
  CACHE INTERNAL "The injected page text as embedded")
set(page_text_cpp ${CMAKE_CURRENT_BINARY_DIR}/injected_page_text.cpp)

add_custom_command(
  OUTPUT ${VARNI_INJECTED_PAGE_TEXT} ${page_text_cpp}
  COMMAND ${CMAKE_COMMAND}
    "-DSOURCES=${VARNI_PAGE_SCRIPT_SOURCES}"
    -DDOMAIN=${VARNI_DOMAIN}
    -DWEB_HOST=${VARNI_WEB_HOST}
    -DOUT_JS=${VARNI_INJECTED_PAGE_TEXT}
    -DOUT_CPP=${page_text_cpp}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_page_text.cmake
  DEPENDS ${VARNI_PAGE_SCRIPT_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/embed_page_text.cmake
  COMMENT "Embedding the injected page text"
  VERBATIM)

add_library(varni_scripts STATIC ${page_text_cpp} ${CMAKE_CURRENT_SOURCE_DIR}/page_scripts.hpp)
# Users include "scripts/page_scripts.hpp".
cmake_path(GET CMAKE_CURRENT_SOURCE_DIR PARENT_PATH scripts_include_root)
target_include_directories(varni_scripts PUBLIC ${scripts_include_root})
varni_warnings(varni_scripts)
