# Start-up, the set-up step and the program itself.
add_library(varni_program STATIC
  ${CMAKE_CURRENT_LIST_DIR}/permission_policy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_main.cpp)
target_link_libraries(varni_program PUBLIC varni_commands varni_startup varni_config varni_scripts varni_shell varni_url)
varni_warnings(varni_program)

add_executable(varni-shell ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(varni-shell PRIVATE varni_program)
varni_warnings(varni-shell)
