/*
 * Returns `text` itself when it holds no control character; otherwise fills `storage` with a copy
 * where they are replaced, and returns a view of that copy.
 */
#include "terminal_text.hpp"

#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {

std::string_view terminal_text(std::string_view text, std::string& storage) {
  if (!vendor_ledger::has_control_character(text)) return text;
  storage = vendor_ledger::replace_control_characters(text);
  return storage;
}

}  // namespace sales
