// Runs a program to completion with pipes on its output streams, for tests
// that check what the real executable prints and how it exits.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace penrook::testing {

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// env: variables to set (a value) or remove (nullopt) on top of ours.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace penrook::testing
