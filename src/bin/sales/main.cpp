// The `sales` program: keeps the books of the licence keys sold, from the
// ledger keys-issued.jsonl in the current directory.
#include <string>
#include <vector>
#include "command_line.hpp"
#include "standard_streams.hpp"

#include "command_front.hpp"
#include "console.hpp"

int main(int argc, char** argv) {
  sales::set_up_standard_streams();

  // Every outcome, refusals and failures included, has had its message;
  // only memory running out is told by the status as well.
  return sales::run_program("sales", 1, [&] {
    const std::vector<std::string> args = sales::command_line_words(argc, argv);
    sales::SystemConsole console;
    sales::run_command(args, console);
    return 0;
  });
}
