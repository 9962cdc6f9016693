// Standard base64 (the alphabet with + and /, = padding, no line breaks), the
// form in which Word documents travel between the page and the host. The
// decoder is strict: it accepts only what the encoder could have written.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace penrook {

std::string base64_encode(std::string_view bytes);

// The decoded bytes, or what is wrong with the text:
//   "Invalid symbol {byte}, offset {offset}."       a byte outside the alphabet,
//                                                   or padding before the end
//   "Invalid input length."                         a group of a single symbol
//   "Invalid last symbol {byte}, offset {offset}."  bits left over in the last
//                                                   symbol before the padding
//   "Invalid padding."                              padding missing or too long
// {byte} is the byte's decimal value, {offset} its index in the text.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace penrook
