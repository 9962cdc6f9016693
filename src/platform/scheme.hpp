// Plain request and response records for custom URI schemes. Kept free of any
// toolkit type so that scheme handlers (the native core among them) can be
// served by the desktop shell and by the loopback page server alike.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penrook::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
    std::string method;  // upper case, e.g. "POST"
    std::string path;    // path of the URL, without query; "" counts as "/"
    HeaderList headers;  // as received, in order
    std::string body;
};

struct SchemeResponse {
    int status = 200;
    HeaderList headers;  // sent exactly as listed; include Content-Type
    std::string body;
};

// First header of that name, compared ignoring ASCII case; nullptr if absent.
const std::string* find_header(const HeaderList& headers, std::string_view name);

}  // namespace penrook::platform
