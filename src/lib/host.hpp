// Host state created once at start-up, and the hooks the shell calls: the
// start of the application, a later launch handed over by the
// single-instance lock, and the page's command table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "automation/bridge.hpp"
#include "documents/document_files.hpp"
#include "file_open/file_open_requests.hpp"
#include "lib/launch_options.hpp"
#include "platform/shell.hpp"

namespace penrook {

inline constexpr const char* MAIN_WINDOW = "main";
inline constexpr const char* OPEN_FILES_EVENT = "velk-open-files";

struct HostState {
    LaunchOptions options;
    DocumentFiles documents;
    std::shared_ptr<Bridge> bridge;
    FileOpenRequests open_files;
};

std::unique_ptr<HostState> create_host_state(LaunchOptions options);

void setup_host(platform::Shell& app, HostState& state);

void handle_second_launch(platform::Shell& app, HostState& state, const std::vector<std::string>& arguments,
                          const std::string& working_directory);

void register_commands(platform::Shell& app, HostState& state);

platform::WindowSettings main_window_settings();

}  // namespace penrook
