// Optional trace lines on standard error, for end-to-end tests and start-up
// measurements. Off unless PENROOK_TRACE is set, so normal runs stay quiet.
#pragma once

#include <string_view>

namespace penrook::platform {

bool tracing();
void trace(std::string_view what);

}  // namespace penrook::platform
