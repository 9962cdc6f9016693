// Which spell-checking dictionaries to try for a document's declared
// language. Toolkit-free: the backend tries them in order and takes the
// first one it has installed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace penrook::platform {

// The editor writes British English; a document that says nothing, or
// something no dictionary is named for, is checked in it.
inline constexpr std::string_view DEFAULT_SPELLING_LANGUAGE = "en_GB";

// Dictionary names (enchant's "ll_CC" spelling) for a language tag as
// documents declare it ("en-GB", "de", "pt_br", "sr-Latn-RS"), most
// specific first and always ending with DEFAULT_SPELLING_LANGUAGE. A bare
// "en" keeps British English: it names no region, and ours is British.
std::vector<std::string> spelling_languages_to_try(std::string_view declared);

}  // namespace penrook::platform
