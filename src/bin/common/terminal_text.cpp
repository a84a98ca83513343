#include "terminal_text.hpp"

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

std::string_view terminal_text(std::string_view text, std::string& storage) {
  if (!vendor_ledger::has_control_character(text)) return text;
  storage.clear();
  append_replaced(text, LineFeeds::count, storage);
  return storage;
}

std::string_view terminal_lines(std::string_view text, std::string& storage) {
  if (vendor_ledger::find_control_character(text, 0, LineFeeds::shown).length == 0) return text;
  storage.clear();
  storage.reserve(text.size());
  append_replaced(text, LineFeeds::shown, storage);
  return storage;
}

}  // namespace sales
