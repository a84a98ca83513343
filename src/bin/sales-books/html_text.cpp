#include "html_text.hpp"

#include "terminal_text.hpp"

namespace sales {

void append_html_text(std::string& out, std::string_view text) {
  std::string storage;
  const std::string_view shown = terminal_text(text, storage);
  out.reserve(out.size() + shown.size());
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
