// UTF-8 checks for text that arrives from the system (arguments, paths,
// environment), which may hold any bytes.
#pragma once

#include <string>
#include <string_view>

namespace penrook {

bool is_valid_utf8(std::string_view text);

// Every byte that starts no valid sequence becomes U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace penrook
