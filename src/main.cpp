/*
 * Copies the arguments into strings and exits with the code run_penrook answers.
 */
#include <string>
#include <vector>

#include "lib/startup.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
    penrook::platform::return_large_blocks_when_freed();
    return penrook::run_penrook(std::vector<std::string>(argv, argv + argc));
}
