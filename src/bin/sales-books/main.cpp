// `sales-books`: the seller's books beyond the four questions of `sales`:
// periods, owing by age, renewals, payments that came in earlier, exports
// and a check, from keys-issued.jsonl in the current directory.
#include <string>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "command.hpp"
#include "command_line.hpp"
#include "console.hpp"
#include "standard_streams.hpp"

int main(int argc, char** argv) {
  sales::set_up_standard_streams();
  return sales::run_program("sales-books", 1, [&] {
    const std::vector<std::string> args = sales::command_line_words(argc, argv);
    sales::SystemConsole console;
    return sales::run_books(args, console, vendor_ledger::now_secs());
  });
}
