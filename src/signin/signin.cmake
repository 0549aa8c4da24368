# The sign-in commands, the sign-out watcher, the start-up hand-off and the command-line modes.
get_filename_component(signin_commands_src_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
add_library(varni_signin_commands STATIC
  ${CMAKE_CURRENT_LIST_DIR}/signin_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_writing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/last_seen_signout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signin_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signout_watcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/refresh_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_handoff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line_modes.cpp)
target_include_directories(varni_signin_commands PUBLIC ${signin_commands_src_dir})
target_link_libraries(varni_signin_commands
  PUBLIC varni_shared_signin varni_shell varni_startup varni_url varni_build_settings Threads::Threads)
varni_warnings(varni_signin_commands)
