// Cutting the ledger's text into lines, shared by every reader of the file.
#pragma once

#include <cstring>
#include <string_view>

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

}  // namespace vendor_ledger
