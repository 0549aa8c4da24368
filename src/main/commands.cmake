# The command dispatcher and the commands that run at once: speech, gate, ready and app window.
get_filename_component(commands_src_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
add_library(varni_commands STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speech.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_window.cpp)
target_include_directories(varni_commands PUBLIC ${commands_src_dir})
target_link_libraries(varni_commands PUBLIC varni_shell varni_update varni_signin_commands varni_window_commands varni_startup varni_url varni_build_settings Threads::Threads)
varni_warnings(varni_commands)
