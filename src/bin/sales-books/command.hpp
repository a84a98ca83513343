// What every subcommand of `sales-books` is given, and what it answers: the
// words typed after its name, the console, and the clock's reading, which
// tests set. A command returns the process's exit status.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console.hpp"

namespace sales {

// The exit statuses of `sales-books`.
inline constexpr int kDone = 0;
// The ledger, a file or standard output could not be read or written; check
// found problems.
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;     // a usage error, or a REF that names no one sale

struct Run {
  std::span<const std::string> args;  // the words after the command's name
  Console& console;
  std::int64_t now;  // the clock, in seconds since 1970 UTC
};

struct Command {
  std::string_view name;
  std::string_view usage;    // "months [--from YYYY-MM] [--to YYYY-MM] [-O FORMAT]"
  std::string_view summary;  // one line, for `sales-books --help`
  std::string_view help;     // the rest of `sales-books help NAME`
  int (*run)(const Run&);
};

// Every command, in the order `--help` lists them. A command is one file,
// command_{name}.cpp, defining its run function, and one row of the table
// in commands.cpp.
std::span<const Command> commands();
const Command* find_command(std::string_view name);

// The whole program, given the words after its name.
int run_books(std::span<const std::string> args, Console& console, std::int64_t now);

// "sales-books: {message}" and where to find help, on standard error;
// returns kUsage.
int usage_error(Console& console, std::string_view command, std::string_view message);

}  // namespace sales
