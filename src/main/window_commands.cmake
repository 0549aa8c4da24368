# Further windows opened by the page, and control of the calling window.
add_library(varni_window_commands STATIC ${CMAKE_CURRENT_LIST_DIR}/window_commands.cpp)
get_filename_component(window_commands_src_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
target_include_directories(varni_window_commands PUBLIC ${window_commands_src_dir})
target_link_libraries(varni_window_commands PUBLIC varni_shell varni_startup varni_scripts varni_url varni_build_settings)
varni_warnings(varni_window_commands)
