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

}  // namespace vendor_ledger::utf8
