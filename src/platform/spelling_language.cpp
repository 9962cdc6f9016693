/*
 * Turns a declared language tag into an ordered list of dictionary names: trim, split, check the
 * primary subtag, look for a region, then build the names. The subtags are views into the caller's
 * text, while the names are strings of their own. A primary subtag that is not two or three
 * letters yields the default alone.
 */
#include "platform/spelling_language.hpp"

#include <algorithm>
#include <cctype>

namespace penrook::platform {
namespace {

// True for empty text, so callers check the length as well. The cast matters because the cctype
// functions are undefined for negative char values.
bool all_of_class(std::string_view text, int (*is_class)(int)) {
    return std::all_of(text.begin(), text.end(),
                       [is_class](char c) { return is_class(static_cast<unsigned char>(c)) != 0; });
}

std::string with_case(std::string_view text, int (*convert)(int)) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(convert(static_cast<unsigned char>(c)));
    }
    return out;
}

// The parts of a tag between '-' or '_'.
std::vector<std::string_view> subtags(std::string_view tag) {
    // Never empty: "" gives one empty part, which lets the caller take front() unchecked.
    std::vector<std::string_view> parts;
    while (true) {
        std::size_t end = tag.find_first_of("-_");
        parts.push_back(tag.substr(0, end));
        if (end == std::string_view::npos) {
            return parts;
        }
        tag.remove_prefix(end + 1);
    }
}

}  // namespace

std::vector<std::string> spelling_languages_to_try(std::string_view declared) {
    const std::string fallback(DEFAULT_SPELLING_LANGUAGE);
    while (!declared.empty() && std::isspace(static_cast<unsigned char>(declared.front())) != 0) {
        declared.remove_prefix(1);
    }
    while (!declared.empty() && std::isspace(static_cast<unsigned char>(declared.back())) != 0) {
        declared.remove_suffix(1);
    }
    auto parts = subtags(declared);
    std::string_view primary = parts.front();
    if (primary.size() < 2 || primary.size() > 3 || !all_of_class(primary, std::isalpha)) {
        return {fallback};
    }
    const std::string language = with_case(primary, std::tolower);
    // The region is the first two-letter or three-digit subtag after an
    // optional four-letter script.
    std::string region;
    // For "sr-Latn-RS", "Latn" is passed over and "RS" taken, giving sr_RS, sr, en_GB. Another
    // kind of subtag ends the search, so "ca-valencia" has no region.
    for (std::size_t i = 1; i < parts.size() && i <= 2; ++i) {
        std::string_view part = parts[i];
        if ((part.size() == 2 && all_of_class(part, std::isalpha)) ||
            (part.size() == 3 && all_of_class(part, std::isdigit))) {
            region = with_case(part, std::toupper);
            break;
        }
        if (part.size() != 4 || !all_of_class(part, std::isalpha)) {
            break;
        }
    }
    std::vector<std::string> names;
    if (!region.empty()) {
        names.push_back(language + "_" + region);
    }
    // Any English the dictionaries lack falls back to British, not to
    // whichever English a bare "en" would find.
    if (!fallback.starts_with(language + "_")) {
        names.push_back(language);
    }
    // "en-GB" has already put the default in the list, so it is not added twice.
    if (std::find(names.begin(), names.end(), fallback) == names.end()) {
        names.push_back(fallback);
    }
    return names;
}

}  // namespace penrook::platform
