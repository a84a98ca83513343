/*
 * Converts between UTF-8 and UTF-16 held in char16_t or, on Windows, wchar_t, with one template
 * each way shared by both unit types. UTF-16 to UTF-8 pairs surrogates itself and writes bytes
 * with utf8::append. UTF-8 to UTF-16 walks with utf8::decode, whose U+FFFD for each bad sequence
 * passes through as an ordinary unit.
 */
#include "vendor_ledger/text/utf16.hpp"

#include "vendor_ledger/text/utf8.hpp"

namespace vendor_ledger::utf16 {
namespace {

bool is_high(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

template <typename Unit>
std::string utf8_of(std::basic_string_view<Unit> text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<char32_t>(text[i]);
    // Only a high unit directly followed by a low one is a pair: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (is_high(unit) && i + 1 < text.size() && is_low(static_cast<char32_t>(text[i + 1]))) {
      const auto low = static_cast<char32_t>(text[++i]);
      utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (is_high(unit) || is_low(unit)) {
      // A lone low unit, or a high unit without its low, is replaced alone, so the next unit is
      // still read.
      utf8::append(out, 0xFFFD);
    } else {
      utf8::append(out, unit);
    }
  }
  return out;
}

template <typename Unit>
std::basic_string<Unit> utf16_of(std::string_view text) {
  std::basic_string<Unit> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    i += d.length;
    // Decode never yields a surrogate value, so each result below 0x10000 is one unit.
    if (d.code_point < 0x10000) {
      out += static_cast<Unit>(d.code_point);
    } else {
      // For 0x1F600 the offset is 0xF600, giving high 0xD800 + 0x3D = 0xD83D and low 0xDC00 +
      // 0x200 = 0xDE00.
      const char32_t offset = d.code_point - 0x10000;
      out += static_cast<Unit>(0xD800 + (offset >> 10));
      out += static_cast<Unit>(0xDC00 + (offset & 0x3FF));
    }
  }
  return out;
}

}  // namespace

std::string to_utf8(std::u16string_view text) {
  return utf8_of(text);
}
std::u16string from_utf8(std::string_view text) {
  return utf16_of<char16_t>(text);
}

#ifdef _WIN32
std::string to_utf8(std::wstring_view text) {
  return utf8_of(text);
}
std::wstring to_wide(std::string_view text) {
  return utf16_of<wchar_t>(text);
}
#endif

}  // namespace vendor_ledger::utf16
