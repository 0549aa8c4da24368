#pragma once
#include <string_view>

namespace varni::signin {

// One diagnostic line on standard error: "[varni-signin] ", the message, a line feed.
// Never pass a token, a ticket or a header value.
void signin_log(std::string_view message);

}  // namespace varni::signin
