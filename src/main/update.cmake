# The update commands: chunked download, installer check, install and exit.
set(VARNI_UPDATE_PUBLIC_KEY "" CACHE STRING
    "The publisher's Ed25519 public key (64 hex digits) that update installers must be signed with; empty refuses every install")
if(NOT VARNI_UPDATE_PUBLIC_KEY STREQUAL "" AND NOT VARNI_UPDATE_PUBLIC_KEY MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "VARNI_UPDATE_PUBLIC_KEY must be 64 hexadecimal digits")
endif()
string(LENGTH "${VARNI_UPDATE_PUBLIC_KEY}" varni_update_key_length)
if(NOT varni_update_key_length EQUAL 0 AND NOT varni_update_key_length EQUAL 64)
  message(FATAL_ERROR "VARNI_UPDATE_PUBLIC_KEY must be 64 hexadecimal digits")
endif()

find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
add_library(varni_update STATIC
  ${CMAKE_CURRENT_LIST_DIR}/update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_check.cpp)
target_include_directories(varni_update PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(varni_update PUBLIC varni_shell varni_update_key PkgConfig::GLIB OpenSSL::Crypto Threads::Threads)
varni_warnings(varni_update)

# The key alone, in an archive of its own: a program that compiles update_key.cpp with another
# key among its own sources takes that one, and this member is then never linked in (were it
# linked too, the link would fail on the second definition, never pick a key silently).
add_library(varni_update_key STATIC ${CMAKE_CURRENT_LIST_DIR}/update_key.cpp)
target_include_directories(varni_update_key PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(varni_update_key PRIVATE VARNI_UPDATE_PUBLIC_KEY="${VARNI_UPDATE_PUBLIC_KEY}")
target_link_libraries(varni_update_key PUBLIC varni_shell_api)
varni_warnings(varni_update_key)
