/*
 * Turns the ledger library's scan results into the commands' messages and record lists.
 * unreadable_books and uncounted_note put into words what a LedgerCheck reports.
 * read_books_in_order passes records on in file order. load_books reads the ledger in parts
 * through a filter, then rebuilds file line numbers and file order from each part's offset.
 */
#include "books.hpp"


#include "terminal_text.hpp"

namespace sales {

std::string unreadable_books(const vendor_ledger::LedgerCheck& check) {
  const std::string ledger = vendor_ledger::kLedgerFile;
  // A read error takes precedence over a bad line. With neither, the file is taken to be missing.
  if (check.unreadable) {
    return "Could not read " + ledger + ": " + terminal_text(check.unreadable->text) + '\n';
  }
  if (check.not_utf8_line) {
    return "Could not read " + ledger + ": it is not UTF-8 text (line " +
           std::to_string(*check.not_utf8_line) + " is the first that is not).\n";
  }
  return "Could not read " + ledger + ": there is no such file in this folder.\n";
}

std::string uncounted_note(const vendor_ledger::LedgerCheck& check) {
  if (check.unread_count == 0) return {};
  const std::uint64_t n = check.unread_count;
  // A single uncounted line reads "1 line of … is … lists it"; more than one switches to lines,
  // are and them.
  return std::to_string(n) + (n == 1 ? " line of " : " lines of ") + vendor_ledger::kLedgerFile +
         (n == 1 ? " is" : " are") + " not a record and not counted: `sales-books check` lists " +
         (n == 1 ? "it" : "them") + ".\n";
}

std::expected<void, std::string> read_books_in_order(
    const std::function<void(const vendor_ledger::Sale&, std::uint64_t line)>& visit,
    vendor_ledger::LedgerCheck& check) {
  const bool read = vendor_ledger::scan_ledger_numbered(
      [&](const vendor_ledger::Sale& sale, std::uint64_t line) {
        // The callback always returns true. A false result from the scan itself becomes the
        // message from unreadable_books.
        visit(sale, line);
        return true;
      },
      check);
  if (!read) return std::unexpected(unreadable_books(check));
  return {};
}

namespace {

struct alignas(64) KeptPart {
  const std::function<bool(const vendor_ledger::Sale&)>* keep;
  std::vector<BookSale> kept;
  void add(const vendor_ledger::Sale& sale, std::uint64_t line) {
    if ((*keep)(sale)) kept.push_back({sale, line});
  }
};

}  // namespace

std::expected<std::vector<BookSale>, std::string> load_books(
    const std::function<bool(const vendor_ledger::Sale&)>& keep,
    vendor_ledger::LedgerCheck& check) {
  // Every part shares the one keep filter and fills its own kept list.
  std::vector<KeptPart> parts(kMostParts, KeptPart{&keep, {}});
  const auto before = read_books_in_parts(parts, check);
  if (!before) return std::unexpected(before.error());
  std::vector<BookSale> books;
  for (std::size_t k = 0; k < before->size(); ++k) {
    for (BookSale& sale : parts[k].kept) {
      sale.line += (*before)[k];
      books.push_back(std::move(sale));
    }
  }
  return books;
}

}  // namespace sales
