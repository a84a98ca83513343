// Stored texts on their way into a page. A customer's name is the seller's
// customer's to choose: "<script>" in it must show as those eight
// characters, never start an element, and a quotation mark must never end
// the attribute it stands in.
#pragma once

#include <string>
#include <string_view>

namespace sales {

// Appends `text` with &, <, >, " and ' written as character references, so
// that it reads as the same characters in an element's content and inside
// an attribute value in either kind of quotes. Control characters (which a
// page may not hold) show as U+FFFD, as on the terminal.
void append_html_text(std::string& out, std::string_view text);

inline std::string html_text(std::string_view text) {
  std::string out;
  append_html_text(out, text);
  return out;
}

}  // namespace sales
