// The words of the process's command line, for the programs built on the
// ledger library.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sales {

// The words after the program's own name, as UTF-8. POSIX hands them over as
// they were typed. Windows reads them as UTF-16 and splits them by its usual
// rules; an unpaired surrogate becomes U+FFFD.
std::vector<std::string> command_line_words(int argc, char** argv);

// The whole command line as the system keeps it, as UTF-8, for a program
// that must split it by other rules than the usual ones. Windows keeps one;
// POSIX hands a program its words and no line: nothing.
std::optional<std::string> whole_command_line();

}  // namespace sales
