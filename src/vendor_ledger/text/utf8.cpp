#include "vendor_ledger/text/utf8.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {
namespace utf8 {

Decoded decode(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};

  // Second-byte bounds exclude overlong forms, surrogates and values past
  // U+10FFFF (RFC 3629, table 3-7 of the Unicode standard).
  std::size_t continuation;
  char32_t code_point;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    code_point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    code_point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }

  std::size_t length = 1;
  for (std::size_t k = 0; k < continuation; ++k) {
    if (at + length >= text.size()) return {0xFFFD, length, false};
    const auto byte = static_cast<unsigned char>(text[at + length]);
    if (byte < low || byte > high) return {0xFFFD, length, false};
    low = 0x80;
    high = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3Fu);
    ++length;
  }
  return {code_point, length, true};
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// Length of the leading run of ASCII bytes, eight at a time.
std::size_t ascii_prefix(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool is_ascii(std::string_view text) { return ascii_prefix(text) == text.size(); }

}  // namespace utf8

// Every line of a ledger is checked, so this is one of the readers' hot
// loops: ASCII is skipped sixteen bytes at a time where the processor can,
// and a longer character is checked without its code point being worked
// out.
bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  for (;;) {
#if defined(__SSE2__)
    for (; size - i >= 16; i += 16) {
      const auto high = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i))));
      if (high != 0) {
        i += static_cast<std::size_t>(std::countr_zero(high));
        break;
      }
    }
#endif
    while (i < size && bytes[i] < 0x80) ++i;
    if (i == size) return true;
    const std::size_t length = utf8::well_formed_length(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (d.valid) {
      out.append(text.substr(i, d.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += d.length;
  }
  return out;
}

// Both count ASCII bytes eight at a time: a report counts and cuts every
// name, and most are ASCII from start to end. A well-formed character is
// stepped over without its code point being worked out; only a bad
// sequence is left to decode, whose steps these counts are.
namespace {

std::size_t character_length(std::string_view text, std::size_t at) {
  if (static_cast<unsigned char>(text[at]) < 0x80) return 1;
  const std::size_t length = utf8::well_formed_length(text.substr(at));
  return length != 0 ? length : utf8::decode(text, at).length;
}

}  // namespace

std::size_t count_code_points(std::string_view text) {
  std::size_t i = utf8::ascii_prefix(text);
  std::size_t count = i;
  for (; i < text.size(); ++count) i += character_length(text, i);
  return count;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t i = std::min(utf8::ascii_prefix(text), count);
  for (std::size_t n = i; n < count && i < text.size(); ++n) i += character_length(text, i);
  return text.substr(0, i);
}

}  // namespace vendor_ledger
