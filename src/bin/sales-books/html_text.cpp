#include "html_text.hpp"

#include <algorithm>

#include "terminal_text.hpp"

namespace sales {

void append_html_text(std::string& out, std::string_view text) {
  std::string storage;
  const std::string_view shown = terminal_text(text, storage);
  // Room for the text as escaped, made once: a name megabytes long must
  // not have the page grown, and copied, a step at a time.
  std::size_t escaped = shown.size();
  for (const char c : shown) {
    if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') escaped += 5;
  }
  if (out.capacity() < out.size() + escaped) out.reserve(std::max(out.size() + escaped, 2 * out.capacity()));
  for (const char c : shown) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

}  // namespace sales
