// The "velk-core" scheme: the page's synchronous path to the native core.
#pragma once

#include <span>
#include <string>

#include "platform/scheme.hpp"

namespace penrook::native_core {

inline constexpr const char* CORE_SCHEME = "velk-core";

// trusted_origins: exactly the origins under which the application's own page
// is served; any other caller is refused before the packet is looked at.
platform::SchemeResponse handleCoreRequest(const platform::SchemeRequest& request,
                                           std::span<const std::string> trusted_origins);

}  // namespace penrook::native_core
