#include "terminal_text.hpp"

#include <cstdint>
#include <cstring>

#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {

namespace {

using vendor_ledger::LineFeeds;

// Appends `text` to `out` with each control character replaced by U+FFFD;
// where line feeds are shown, a carriage return just before one is kept
// too, as a CSV export ends its lines with both.
void append_replaced(std::string_view text, LineFeeds line_feeds, std::string& out) {
  for (std::size_t copied = 0;;) {
    const auto [at, length] = vendor_ledger::find_control_character(text, copied, line_feeds);
    out.append(text.substr(copied, at - copied));
    if (length == 0) return;
    const bool line_end = line_feeds == LineFeeds::shown && text[at] == '\r' &&
                          at + 1 < text.size() && text[at + 1] == '\n';
    out += line_end ? "\r" : "\uFFFD";
    copied = at + length;
  }
}

}  // namespace

// Eight bytes at a time, then the last few one by one.
bool is_printable_ascii(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
    const std::uint64_t del = word ^ (kOnes * 0x7F);
    const std::uint64_t is_del = (del - kOnes) & ~del & kHighs;
    if (((word & kHighs) | below_space | is_del) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (text[i] < 0x20 || text[i] > 0x7E) return false;
  }
  return true;
}

std::string_view terminal_text(std::string_view text, std::string& storage) {
  if (!vendor_ledger::has_control_character(text)) return text;
  storage.clear();
  append_replaced(text, LineFeeds::count, storage);
  return storage;
}

std::string terminal_name(std::string_view name) {
  if (vendor_ledger::is_valid_utf8(name)) return terminal_text(name);
  return terminal_text(vendor_ledger::replace_invalid_utf8(name));
}

std::string_view terminal_lines(std::string_view text, std::string& storage) {
  if (vendor_ledger::find_control_character(text, 0, LineFeeds::shown).length == 0) return text;
  storage.clear();
  storage.reserve(text.size());
  append_replaced(text, LineFeeds::shown, storage);
  return storage;
}

}  // namespace sales
