// Host state created once at start-up, and the hooks the shell calls: the
// start of the application, a later launch handed over by the
// single-instance lock, and the page's command table.
#pragma once

#include <cstdio>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/bridge.hpp"
#include "documents/document_files.hpp"
#include "file_open/file_open_requests.hpp"
#include "lib/launch_options.hpp"
#include "platform/shell.hpp"

namespace penrook {

inline constexpr const char* MAIN_WINDOW = "main";
inline constexpr const char* OPEN_FILES_EVENT = "velk-open-files";
// Raised in a page that watches close requests when its window is asked to close.
inline constexpr const char* CLOSE_REQUESTED_EVENT = "velk-close-requested";

// What the update check asks for: this build's system and architecture.
inline constexpr const char* UPDATE_PLATFORM = "linux-x64";
// The maker's web site, which serves updates and installers.
inline constexpr const char* MAKER_SITE = "penrook.halberk.example";
inline constexpr std::size_t WEB_ADDRESS_LIMIT = 2048;
inline constexpr const char* INVALID_DONATION_ADDRESS = "Invalid donation address";
inline constexpr const char* INVALID_RELEASE_VERSION = "Invalid release version";

struct HostState {
    LaunchOptions options;
    DocumentFiles documents;
    std::shared_ptr<Bridge> bridge;
    FileOpenRequests open_files;
    // Where a --mcp process writes its responses (see claim_protocol_output).
    std::FILE* protocol_out = stdout;
};

std::unique_ptr<HostState> create_host_state(LaunchOptions options);

void setup_host(platform::Shell& app, HostState& state);

void handle_second_launch(platform::Shell& app, HostState& state, const std::vector<std::string>& arguments,
                          const std::string& working_directory);

void register_commands(platform::Shell& app, HostState& state);

// Files dropped on a window: one batch, announced like a later launch's.
void handle_dropped_files(platform::Shell& app, HostState& state, const std::string& window_label,
                          const std::vector<std::string>& paths);

// An https address with a host and without user name or password, at most
// WEB_ADDRESS_LIMIT bytes, without spaces or control characters.
bool is_donation_address(std::string_view url);
// Three dot-separated decimal numbers without leading zeros ("1.1.10").
bool is_release_version(std::string_view version);
// The installer of a release, for the user's browser to download.
std::string update_download_url(std::string_view version);

platform::WindowSettings main_window_settings();

}  // namespace penrook
