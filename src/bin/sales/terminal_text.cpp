#include "terminal_text.hpp"

#include <algorithm>

namespace sales {
namespace {

// U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
bool is_c1_at(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
         static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

bool is_c0_or_delete(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string_view terminal_text(std::string_view text, std::string& storage) {
  const bool clean = std::none_of(text.begin(), text.end(), [](char c) {
    return is_c0_or_delete(c) || static_cast<unsigned char>(c) == 0xC2;
  });
  if (clean) return text;
  storage.clear();
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (is_c0_or_delete(text[at])) {
      storage += "\uFFFD";
    } else if (is_c1_at(text, at)) {
      storage += "\uFFFD";
      ++at;
    } else {
      storage += text[at];
    }
  }
  return storage;
}

}  // namespace sales
