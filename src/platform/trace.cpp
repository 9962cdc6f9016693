#include "platform/trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace penrook::platform {

bool tracing() {
    static const bool enabled = std::getenv("PENROOK_TRACE") != nullptr;
    return enabled;
}

void trace(std::string_view what) {
    if (!tracing()) {
        return;
    }
    std::string line = "penrook: trace: ";
    line.append(what);
    line.push_back('\n');
    // One write per line keeps concurrent traces from interleaving.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace penrook::platform
