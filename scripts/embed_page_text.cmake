# Joins the page scripts into the one injected text and embeds it in a C++ source.
# Run with -P; inputs: SOURCES (list, in injection order), DOMAIN, WEB_HOST, OUT_JS, OUT_CPP.
foreach(setting DOMAIN WEB_HOST)
  # Both land inside a quoted script literal, so only host name characters are allowed.
  if(NOT "${${setting}}" MATCHES "^[A-Za-z0-9.-]+$")
    message(FATAL_ERROR "VARNI_${setting} is not a plain host name: '${${setting}}'")
  endif()
endforeach()

set(text "")
foreach(source IN LISTS SOURCES)
  file(READ "${source}" part)
  if(NOT part MATCHES "\n$")
    string(APPEND part "\n")
  endif()
  string(APPEND text "${part}")
endforeach()
string(REPLACE "@VARNI_DOMAIN@" "${DOMAIN}" text "${text}")
string(REPLACE "@VARNI_WEB_HOST@" "${WEB_HOST}" text "${text}")
if(text MATCHES "@VARNI_[A-Z_]+@")
  message(FATAL_ERROR "unknown setting ${CMAKE_MATCH_0} in the page scripts")
endif()

file(WRITE "${OUT_JS}" "${text}")
file(READ "${OUT_JS}" hex HEX)
file(SIZE "${OUT_JS}" size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Keep the generated lines short enough for editors and compilers' diagnostics.
string(REPEAT "0x[0-9a-f][0-9a-f]," 20 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")

file(WRITE "${OUT_CPP}" "// Generated from the page scripts by embed_page_text.cmake.
#include \"scripts/page_scripts.hpp\"

namespace varni::scripts {
namespace {
constexpr unsigned char kText[] = {
${bytes}
0x00};
}  // namespace

std::string_view injected_page_text() {
  return std::string_view(reinterpret_cast<const char*>(kText), ${size});
}
}  // namespace varni::scripts
")
