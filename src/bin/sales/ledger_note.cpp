#include "ledger_note.hpp"

#include "terminal_text.hpp"

namespace sales {
namespace {

// "1 line of keys-issued.jsonl", "2 lines of keys-issued.jsonl".
std::string lines_of_ledger(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " line of " : " lines of ") +
         vendor_ledger::kLedgerFile;
}

}  // namespace

std::string unread_note(const vendor_ledger::LedgerCheck& check) {
  const std::string ledger = vendor_ledger::kLedgerFile;
  if (check.unreadable) {
    return "Could not read " + ledger + ": " + terminal_text(check.unreadable->text) + '\n';
  }
  if (check.not_utf8_line) {
    return ledger + " is not UTF-8 text (line " + std::to_string(*check.not_utf8_line) +
           " is the first that is not), so none of it is shown.\n";
  }
  if (check.unread_count == 0) return {};
  std::string note = lines_of_ledger(check.unread_count) +
                     (check.unread_count == 1 ? " could not be read and is not counted:\n"
                                              : " could not be read and are not counted:\n");
  std::uint64_t listed = 0;
  for (const vendor_ledger::UnreadLine& line : check.unread) {
    if (listed == kUnreadLinesListed) break;
    // The reason quotes the line, which may hold bytes that drive a terminal.
    note += "  line " + std::to_string(line.number) + ": " + terminal_text(line.reason) + '\n';
    ++listed;
  }
  if (check.unread_count > listed) {
    note += "  and " + std::to_string(check.unread_count - listed) + " more\n";
  }
  return note;
}

std::string unread_hint(const vendor_ledger::LedgerCheck& check) {
  if (check.unread_count == 0) return {};
  return "(" + lines_of_ledger(check.unread_count) +
         " could not be read: run `sales` to see which.)\n";
}

std::string copy_note(std::string_view file, const vendor_ledger::CopyNews& news) {
  if (!news.anything_new()) return {};
  return terminal_text(file) + " looks like a copy your sync service made: it holds " +
         std::to_string(news.sales.size()) + " sales and " + std::to_string(news.payments.size()) +
         " payments that " + vendor_ledger::kLedgerFile +
         " does not. Run `sales-books merge` to take them in.\n";
}

std::string conflict_copies_note(const vendor_ledger::LedgerOptions& options) {
  const auto copies = vendor_ledger::find_conflict_copies(options);
  if (copies.empty()) return {};
  std::string note;
  const std::vector<vendor_ledger::Sale> ledger = vendor_ledger::load_ledger(options);
  for (const vendor_ledger::ConflictCopy& copy : copies) {
    auto opened = vendor_ledger::compare_copy_file(copy.path, ledger);
    if (opened) note += copy_note(copy.path, *opened);
  }
  return note;
}

}  // namespace sales
