// `sales-books help [COMMAND]`.
#include <vendor_ledger/vendor_ledger.hpp>

#include "command_list.hpp"

namespace sales {

int run_help(const Run& run) {
  if (run.args.empty()) {
    run.console.write(Stream::out, program_help());
    return kDone;
  }
  // More than one word is a usage error; a single word is looked up by name, and a word that names
  // no command is reported without a command name in the message, its invalid UTF-8 replaced
  // before it is shown.
  if (run.args.size() > 1) return usage_error(run.console, "help", "help takes one command");
  const Command* command = find_command(run.args[0]);
  if (command == nullptr) {
    return usage_error(run.console, {},
                       "no command \"" + vendor_ledger::replace_invalid_utf8(run.args[0]) + "\"");
  }
  run.console.write(Stream::out, command_help(*command));
  return kDone;
}

}  // namespace sales
