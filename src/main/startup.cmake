# Start-up rules: panel address, interface language, start address, page script.
add_library(varni_startup STATIC
  ${CMAKE_CURRENT_LIST_DIR}/panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/language.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_script.cpp)
target_include_directories(varni_startup PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(varni_startup PUBLIC varni_url varni_shared_signin varni_build_settings varni_shell_api PkgConfig::GLIB)
varni_warnings(varni_startup)

# The live own-page test needs the window shell's implementation.
if(TARGET varni_shell)
  target_sources(varni_startup PRIVATE ${CMAKE_CURRENT_LIST_DIR}/own_page.cpp)
  target_link_libraries(varni_startup PUBLIC varni_shell)
endif()
