add_library(varni_shared_signin STATIC
  src/shared_record.cpp
  src/stored_record_parser.cpp
  src/signin_folder.cpp
  src/wall_clock.cpp
  src/device_lock.cpp
  src/signed_out_marker.cpp
  src/keyring_entry.cpp
  src/net.cpp
  src/signin_reply.cpp
  src/signin_requests.cpp
  src/signin_address.cpp
  src/json_text.cpp
  src/signin_log.cpp
  src/white_space.cpp)
target_include_directories(varni_shared_signin PUBLIC src)
target_link_libraries(varni_shared_signin
  PUBLIC varni_url varni_build_settings varni_shell_api nlohmann_json::nlohmann_json
         PkgConfig::LIBSECRET PkgConfig::GLIB CURL::libcurl Threads::Threads)
varni_warnings(varni_shared_signin)
