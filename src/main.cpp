/*
 * Copies the arguments, program name included, and returns run_penrook's exit code.
 */
#include <string>
#include <vector>

#include "lib/startup.hpp"

int main(int argc, char** argv) {
    return penrook::run_penrook(std::vector<std::string>(argv, argv + argc));
}
