// The `sales` program: keeps the books of the licence keys sold, from the
// ledger keys-issued.jsonl in the current directory.
#include <csignal>
#include <string>
#include <vector>
#include "command_line.hpp"
#include "standard_streams.hpp"

#include "command_front.hpp"
#include "console.hpp"

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A reader that goes away early (sales | head -1) must not kill the run:
  // the write then fails with EPIPE, the console stops quietly, and whatever
  // the command changed in the ledger is already on disk.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  sales::keep_standard_streams_open();

  const std::vector<std::string> args = sales::command_line_words(argc, argv);

  sales::SystemConsole console;
  sales::run_command(args, console);
  // Every outcome, refusals and failures included, has had its message.
  return 0;
}
