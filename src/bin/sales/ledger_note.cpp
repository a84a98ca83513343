#include "ledger_note.hpp"

#include <algorithm>

#include "terminal_text.hpp"

namespace sales {
namespace {

// A reason as the seller is shown it: each text it quotes (between "" or
// '') cut to kQuotedShown characters and "…", so that a 10 MB value in a
// bad line costs a line of the note, not 10 MB of the terminal; and valid
// UTF-8 whatever was cut.
std::string shown_reason(std::string_view reason) {
  std::string out;
  out.reserve(std::min<std::size_t>(reason.size(), 256));
  std::size_t i = 0;
  while (i < reason.size()) {
    const char c = reason[i++];
    out += c;
    if (c != '"' && c != '\'') continue;
    // The quoted text, up to its closing quote; a backslash escapes one byte.
    const std::size_t begin = i;
    std::size_t characters = 0, cut = std::string_view::npos;
    while (i < reason.size() && reason[i] != c) {
      if ((static_cast<unsigned char>(reason[i]) & 0xC0) != 0x80) {
        if (characters++ == kQuotedShown) cut = i;
      }
      i += reason[i] == '\\' && i + 1 < reason.size() ? std::size_t{2} : std::size_t{1};
    }
    const std::string_view quoted = reason.substr(begin, std::min(i, reason.size()) - begin);
    if (cut == std::string_view::npos) {
      out += quoted;
    } else {
      out += quoted.substr(0, cut - begin);
      out += "\u2026";
    }
    if (i < reason.size()) out += reason[i++];  // the closing quote
  }
  return vendor_ledger::replace_invalid_utf8(out);
}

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
    note += "  line " + std::to_string(line.number) + ": " + terminal_text(shown_reason(line.reason)) + '\n';
    ++listed;
  }
  if (check.unread_count > listed) {
    note += "  and " + std::to_string(check.unread_count - listed) + " more\n";
  }
  return note;
}

std::string unread_hint(const vendor_ledger::LedgerCheck& check) {
  // A ledger that could not be read at all is why nothing was found.
  if (check.unreadable) {
    return "Could not read " + std::string(vendor_ledger::kLedgerFile) + ": " +
           terminal_text(check.unreadable->text) + '\n';
  }
  if (check.unread_count == 0) return {};
  return "(" + lines_of_ledger(check.unread_count) +
         " could not be read: run `sales` to see which.)\n";
}

std::string copy_note(std::string_view file, const vendor_ledger::CopyCounts& counts) {
  if (!counts.anything_new()) return {};
  return terminal_name(file) + " looks like a copy your sync service made: it holds " +
         std::to_string(counts.sales) + " sales and " + std::to_string(counts.payments) +
         " payments that " + vendor_ledger::kLedgerFile +
         " does not. Run `sales-books merge` to take them in.\n";
}

std::string copy_note(std::string_view file, const vendor_ledger::CopyNews& news) {
  return copy_note(file, vendor_ledger::CopyCounts{news.sales.size(), news.payments.size()});
}

std::string conflict_copies_note(const vendor_ledger::LedgerOptions& options) {
  const auto copies = vendor_ledger::find_conflict_copies(options);
  // The ledger is read for the copies once, and only when there are any.
  const auto counted = vendor_ledger::count_copy_news(copies, options);
  std::string note;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (counted[i]) note += copy_note(copies[i].path, *counted[i]);
  }
  return note;
}

}  // namespace sales
