// White-space trimming and upper-casing by the Unicode character database,
// as ICU carries it; Windows, where there is no ICU, has a table generated
// from ICU that gives the same answers. ASCII text, the usual case, never
// reaches either.
#ifdef _WIN32
#include "vendor_ledger/text/unicode_table.hpp"
#else
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vendor_ledger/text/utf8.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {
namespace {

#ifdef _WIN32

bool is_white_space(const utf8::Decoded& d) {
  return d.valid && unicode_table::is_white_space(d.code_point);
}

// No upper case in the root locale depends on the neighbouring characters,
// so a run maps character by character.
std::string upper_valid_run(std::string_view run) {
  std::string out;
  out.reserve(run.size());
  for (std::size_t i = 0; i < run.size();) {
    const utf8::Decoded d = utf8::decode(run, i);
    unicode_table::append_upper(out, d.code_point);
    i += d.length;
  }
  return out;
}

#else

bool is_white_space(const utf8::Decoded& d) {
  return d.valid && u_hasBinaryProperty(static_cast<UChar32>(d.code_point), UCHAR_WHITE_SPACE);
}

// Upper-cases well-formed UTF-8 with the root locale's full mapping, so that
// a Turkish or Lithuanian default locale cannot change the answer.
std::string upper_valid_run(std::string_view run) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string wide(run.size(), u'\0');
  int32_t wide_length = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_length, run.data(),
                static_cast<int32_t>(run.size()), &status);
  if (U_FAILURE(status)) return std::string(run);
  wide.resize(static_cast<std::size_t>(wide_length));

  // Full mappings grow a character to at most three.
  std::u16string upper(wide.size() * 3 + 1, u'\0');
  const int32_t upper_length =
      u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), wide.data(), wide_length,
                   "", &status);
  if (U_FAILURE(status)) return std::string(run);

  std::string out(static_cast<std::size_t>(upper_length) * 3, '\0');
  int32_t out_length = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, upper.data(),
              upper_length, &status);
  if (U_FAILURE(status)) return std::string(run);
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

#endif

}  // namespace

std::string trim_white_space(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (!is_white_space(d)) {
      if (begin == text.size()) begin = i;
      end = i + d.length;
    }
    i += d.length;
  }
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

namespace {

// The upper case of ASCII text is ASCII, letter for letter.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string to_upper(std::string_view text) {
  if (utf8::is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
  }
  // Bad bytes pass through untouched; the runs between them are mapped whole
  // so that context-dependent mappings still see their neighbours.
  std::string out;
  out.reserve(text.size());
  std::size_t run_start = 0, i = 0;
  while (i < text.size()) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (!d.valid) {
      out += upper_valid_run(text.substr(run_start, i - run_start));
      out.append(text.substr(i, d.length));
      run_start = i + d.length;
    }
    i += d.length;
  }
  out += upper_valid_run(text.substr(run_start));
  return out;
}

bool upper_case_equals(std::string_view text, std::string_view upper) {
  if (!utf8::is_ascii(text)) return to_upper(text) == upper;
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_upper(text[i]) != upper[i]) return false;
  }
  return true;
}

// U+0080 to U+009F are C2 80 to C2 9F in UTF-8, and C2 is only ever a lead
// byte: looking at bytes finds them exactly, without decoding the text (names
// in other scripts are long runs of multi-byte characters, and the report
// looks at every name).
namespace {

// The length of the control character that starts at byte `i`, or 0.
std::size_t control_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  const unsigned first = byte(i);
  if (first < 0x20 || first == 0x7F) return 1;
  if (first == 0xC2) return byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F ? 2 : 0;  // U+0080-009F
  if (first != 0xE2) return 0;
  const unsigned second = byte(i + 1), third = byte(i + 2);
  if (second == 0x80 && third >= 0xAA && third <= 0xAE) return 3;  // U+202A-202E
  if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 3;  // U+2066-2069
  return 0;
}

}  // namespace

TextSpan find_control_character(std::string_view text, std::size_t from, LineFeeds line_feeds) {
  const bool line_feeds_shown = line_feeds == LineFeeds::shown;
  // Looks at bytes [i, end) one at a time.
  const auto look_at = [&](std::size_t i, std::size_t end) -> TextSpan {
    for (std::size_t k = i; k < end; ++k) {
      if (line_feeds_shown && text[k] == '\n') continue;
      if (const std::size_t length = control_at(text, k); length != 0) return {k, length};
    }
    return {text.size(), 0};
  };
  // Many bytes at a time. Everything the programs write passes here, a
  // report of a million rows too. Sixteen bytes where the processor can: a
  // stretch with no byte that could start a control character is passed
  // over; in any other, each byte is tested together with the two after it,
  // exactly as control_at tests it, so the first flag is the answer (a
  // report's rows are full of dashes, E2 too, which a byte-by-byte look
  // would stop at).
  std::size_t i = from;
#if defined(__SSE2__)
  const auto bytes_at = [&](std::size_t k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + k));
  };
  // Bytes in [low, low + span], unsigned: those the subtraction leaves at
  // most `span`.
  const auto within = [](__m128i bytes, int low, int span) {
    const __m128i moved = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(low)));
    return _mm_cmpeq_epi8(_mm_min_epu8(moved, _mm_set1_epi8(static_cast<char>(span))), moved);
  };
  const auto is = [](__m128i bytes, int value) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value)));
  };
  const __m128i shown_line_feeds = _mm_set1_epi8(line_feeds_shown ? '\n' : 0x20);
  for (; i + 18 <= text.size(); i += 16) {
    const __m128i first = bytes_at(i);
    const __m128i low = _mm_andnot_si128(_mm_cmpeq_epi8(first, shown_line_feeds),
                                         within(first, 0x00, 0x1F));
    const __m128i del = is(first, 0x7F);
    const __m128i lead = _mm_or_si128(del, _mm_or_si128(is(first, 0xC2), is(first, 0xE2)));
    if (_mm_movemask_epi8(_mm_or_si128(low, lead)) == 0) continue;
    const __m128i second = bytes_at(i + 1), third = bytes_at(i + 2);
    const __m128i c1 = _mm_and_si128(is(first, 0xC2), within(second, 0x80, 0x1F));
    const __m128i marks = _mm_and_si128(
        is(first, 0xE2),
        _mm_or_si128(_mm_and_si128(is(second, 0x80), within(third, 0xAA, 4)),
                     _mm_and_si128(is(second, 0x81), within(third, 0xA6, 3))));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(low, del), _mm_or_si128(c1, marks))));
    if (found != 0) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(found));
      return {at, control_at(text, at)};
    }
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  const auto has_zero_byte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
  for (; i < text.size(); i += 8) {
    // The last few bytes are padded with spaces, which start nothing.
    std::uint64_t word = kOnes * ' ';
    const std::size_t bytes = std::min<std::size_t>(8, text.size() - i);
    std::memcpy(&word, text.data() + i, bytes);
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
    if ((below_space | has_zero_byte(word ^ (kOnes * 0x7F)) |
         has_zero_byte(word ^ (kOnes * 0xC2)) | has_zero_byte(word ^ (kOnes * 0xE2))) == 0) {
      continue;
    }
    if (const TextSpan found = look_at(i, i + bytes); found.length != 0) return found;
  }
  return {text.size(), 0};
}

bool has_control_character(std::string_view text) {
  return find_control_character(text, 0).length != 0;
}

}  // namespace vendor_ledger
