// Decoding UTF-8 one character at a time, for code that must survive bad input.
#pragma once

#include <cstddef>
#include <string_view>

namespace vendor_ledger::utf8 {

struct Decoded {
  char32_t code_point;  // U+FFFD when !valid
  std::size_t length;   // bytes taken, at least 1
  bool valid;
};

// Decodes the character starting at `at` (< text.size()). An invalid sequence
// is its maximal well-formed prefix, at least one byte, so that walking with
// `length` replaces each bad sequence once, as other UTF-8 decoders do.
Decoded decode(std::string_view text, std::size_t at);

// Appends the UTF-8 form of a valid code point.
void append(std::string& out, char32_t code_point);

// True when every byte is below 0x80.
bool is_ascii(std::string_view text);

// The length of the well-formed character of two to four bytes that
// `text` begins with, or 0 when it begins with none: no overlong form, no
// surrogate, nothing past U+10FFFF (the bounds decode keeps too). Inline:
// the readers step over every such character of a ledger with it.
inline std::size_t well_formed_length(std::string_view text) {
  const auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : static_cast<unsigned char>(0);
  };
  const unsigned char lead = byte(0);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace vendor_ledger::utf8
