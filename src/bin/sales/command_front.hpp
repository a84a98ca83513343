// The command line of `sales`: which command a run performs.
#pragma once

#include <span>
#include <string>

#include "console.hpp"

namespace sales {

// Performs the one command that the words after the program's name ask for.
// Every outcome is a message; the caller exits with status 0 whatever it was.
void run_command(std::span<const std::string> args, Console& console);

}  // namespace sales
