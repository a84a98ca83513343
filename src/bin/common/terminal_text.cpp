#include "terminal_text.hpp"

#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {

namespace {

// Appends `text` to `out` with each control character but those in `kept`
// replaced by U+FFFD.
void append_replaced(std::string_view text, std::string_view kept, std::string& out) {
  for (std::size_t copied = 0, from = 0;;) {
    const auto [at, length] = vendor_ledger::find_control_character(text, from);
    if (length == 0) {
      out.append(text.substr(copied));
      return;
    }
    from = at + length;
    if (length == 1 && kept.find(text[at]) != std::string_view::npos) continue;
    out.append(text.substr(copied, at - copied));
    out += "\uFFFD";
    copied = from;
  }
}

// Whether `text` holds a control character other than those in `kept`.
bool needs_replacing(std::string_view text, std::string_view kept) {
  for (std::size_t from = 0;;) {
    const auto [at, length] = vendor_ledger::find_control_character(text, from);
    if (length == 0) return false;
    if (length != 1 || kept.find(text[at]) == std::string_view::npos) return true;
    from = at + length;
  }
}

}  // namespace

std::string_view terminal_text(std::string_view text, std::string& storage) {
  if (!vendor_ledger::has_control_character(text)) return text;
  storage.clear();
  append_replaced(text, {}, storage);
  return storage;
}

std::string_view terminal_lines(std::string_view text, std::string& storage) {
  if (!needs_replacing(text, "\n")) return text;
  storage.clear();
  storage.reserve(text.size());
  append_replaced(text, "\n", storage);
  return storage;
}

}  // namespace sales
