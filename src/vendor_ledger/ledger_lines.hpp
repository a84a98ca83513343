// Cutting the ledger's text into lines, shared by every reader of the file.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "vendor_ledger/sale_fast_reader.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

// Calls `visit(line, terminated)` for each line, without its line feed and
// without one carriage return standing just before that line feed. Text after
// the last line feed is a last line with `terminated` false.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const void* found = std::memchr(text.data(), '\n', text.size());
    if (found == nullptr) {
      visit(text, false);
      return;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    visit(line, true);
    text.remove_prefix(end + 1);
  }
}

// A line of nothing but white space, which the ledger skips.
inline bool is_blank(std::string_view line) {
  if (!line.empty() && (line.front() == '{' || line.front() == '[')) return false;
  return trim_white_space(line).empty();
}

// What one line of the ledger is.
enum class LineKind {
  blank,       // nothing but white space: not counted, not reported
  record,      // a record, read into the caller's Sale
  not_record,  // something else, kept where it stands
  not_utf8,    // bytes that are not UTF-8: the whole ledger is then unread
};

// read_ledger_line for a line the quick reader does not take.
LineKind read_other_ledger_line(std::string_view line, Sale& into, std::string* reason);

// Reads one line (without its line end), a record into `into`. A line that
// is not a record leaves the reader's message in `reason` when the caller
// asks for it: the reader writes it anyway, so asking costs nothing more,
// and a line the quick reader takes never comes near it. Only that quick
// step is inline, so that each reader's loop holds it whole.
inline LineKind read_ledger_line(std::string_view line, Sale& into,
                                 std::string* reason = nullptr) {
  // A line the quick reader takes is UTF-8 throughout.
  if (fast_read_sale_line(line, into) != FastRead::fall_back) [[likely]] {
    return LineKind::record;
  }
  return read_other_ledger_line(line, into, reason);
}

}  // namespace vendor_ledger
