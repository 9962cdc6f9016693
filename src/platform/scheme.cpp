/*
 * Finds a header by a linear scan that folds only A to Z, so the match does not depend on the
 * locale.
 */
#include "platform/scheme.hpp"

#include <algorithm>

namespace penrook::platform {

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The sizes must match first, because std::equal reads as many characters from b as a holds.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

const std::string* find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [header_name, value] : headers) {
        if (equals_ignoring_ascii_case(header_name, name))
            return &value;
    }
    return nullptr;
}

}  // namespace penrook::platform
