// The quick reader follows the writer's layout member by member. Wherever a
// line could mean something the layout does not cover (another member, white
// space between tokens, a number with a fraction, -0, a value out of range,
// a surrogate escape) it gives up rather than decide: parse_sale_line has
// the full rules and the right message, and losing a little speed on an odd
// line costs nothing, while reading it differently would.
#include "vendor_ledger/format/sale_fast_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vendor_ledger/format/sale_format.hpp"
#include "vendor_ledger/text/utf8.hpp"

namespace vendor_ledger {
namespace {

// The member keys as constants here, so that each comparison with one is
// a few loads of known length.
constexpr std::string_view kIssuedKey = member_key(SaleField::issued).key();
constexpr std::string_view kMachineMember = member_key(SaleField::machine).with_comma();
constexpr std::string_view kNameMember = member_key(SaleField::name).with_comma();
constexpr std::string_view kReferenceMember = member_key(SaleField::reference).with_comma();
constexpr std::string_view kPlanMember = member_key(SaleField::plan).with_comma();
constexpr std::string_view kExpiresMember = member_key(SaleField::expires).with_comma();
constexpr std::string_view kAmountCentsMember = member_key(SaleField::amount_cents).with_comma();
constexpr std::string_view kPaidMember = member_key(SaleField::paid).with_comma();
constexpr std::string_view kTestMember = member_key(SaleField::test).with_comma();
constexpr std::string_view kNoteMember = member_key(SaleField::note).with_comma();

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes a string can hold as they are: not a control character, quotation
// mark or backslash, and not the start of a multi-byte character (which is
// checked on its own).
struct PlainBytes {
  bool table[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlain;

class Scanner {
 public:
  explicit Scanner(std::string_view line) : line_(line) {}

  bool canonical() const { return canonical_; }
  std::size_t read_so_far() const { return at_; }

  // Takes `text` if the line goes on with it. Every text taken is a constant
  // (a member key from the line format's table, or a literal), so, inlined
  // always, the comparison becomes a few loads rather than a call.
  [[gnu::always_inline]] bool take(std::string_view text) {
    if (line_.size() - at_ < text.size() ||
        std::memcmp(line_.data() + at_, text.data(), text.size()) != 0) {
      return false;
    }
    at_ += text.size();
    return true;
  }
  // An integer as the writer writes it: optional minus, no leading zeros,
  // within 64 bits. Whatever follows is left to the next take(), which fails
  // on a fraction, an exponent or a twentieth digit.
  bool integer(std::int64_t& out) {
    const bool negative = take("-");
    if (at_ == line_.size() || !is_digit(line_[at_])) return false;
    std::uint64_t magnitude = 0;
    if (line_[at_] == '0') {
      ++at_;
    } else {
      // Up to eight digits at a time, as many as stand there. Nineteen
      // digits always fit in 64 unsigned bits.
      static constexpr std::uint64_t kPowers[] = {1,      10,      100,      1000,     10000,
                                                  100000, 1000000, 10000000, 100000000};
      int digits = 0;
      for (;;) {
        if (line_.size() - at_ < 8) {
          // The last few bytes of the line, one at a time.
          for (; digits < 19 && at_ < line_.size() && is_digit(line_[at_]); ++digits) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(line_[at_++] - '0');
          }
          break;
        }
        int run = 0;
        const std::uint64_t value = digit_run(19 - digits, run);
        magnitude = magnitude * kPowers[run] + value;
        at_ += static_cast<std::size_t>(run);
        digits += run;
        // A run cut short ends at a byte that is no digit, or at the
        // nineteenth digit: the number ends here either way.
        if (run < 8) break;
      }
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
      // -0 is not an integer to the full reader; below the range is refused.
      if (magnitude == 0 || magnitude > kMax + 1) return false;
      out = static_cast<std::int64_t>(0 - magnitude);
    } else {
      if (magnitude > kMax) return false;
      out = static_cast<std::int64_t>(magnitude);
    }
    return true;
  }

  // A JSON string, decoded into `out`; runs of plain bytes are copied whole.
  // Without `out`, the string is only checked and stepped over, as strictly.
  bool string(std::string* out) {
    if (!take("\"")) return false;
    if (out != nullptr) out->clear();
    std::size_t run = at_;
    for (;;) {
      at_ = skip_plain(at_);
      if (at_ == line_.size()) return false;  // no closing quotation mark
      const auto c = static_cast<unsigned char>(line_[at_]);
      if (c >= 0x80) {
        // Names in other scripts are runs of such characters.
        do {
          if (!skip_utf8()) return false;
        } while (at_ < line_.size() && static_cast<unsigned char>(line_[at_]) >= 0x80);
        continue;
      }
      if (out != nullptr) out->append(line_.data() + run, at_ - run);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c != '\\' || !escape(out)) return false;  // a raw control character
      run = at_;
    }
  }

  // The rest of the line after the record: JSON white space only.
  bool end() {
    for (; at_ < line_.size(); ++at_) {
      const char c = line_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
      canonical_ = false;
    }
    return true;
  }

  void not_canonical() { canonical_ = false; }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // How many of the eight bytes at at_ are digits before the first that is
  // not (at most `limit`), and the number they spell.
  std::uint64_t digit_run(int limit, int& run) const {
    std::uint64_t word;
    std::memcpy(&word, line_.data() + at_, sizeof word);
    // A byte that is not a digit is flagged. Carries and borrows only run
    // upward from a flagged byte, so the lowest flag is true.
    const std::uint64_t other =
        ((word + 0x4646464646464646u) | (word - 0x3030303030303030u)) & 0x8080808080808080u;
    run = std::min(other == 0 ? 8 : std::countr_zero(other) / 8, limit);
    if (run == 0) return 0;
    // The run's digits moved to the top, so that the bytes below read as
    // leading zeros; then the well-known multiply-and-shift conversion of
    // eight digits, first digit in the lowest byte.
    word = (word - 0x3030303030303030u) << (8 * (8 - run));
    word = word * 10 + (word >> 8);
    constexpr std::uint64_t kMask = 0x000000FF000000FFu;
    return (((word & kMask) * (100 + (1000000ull << 32))) +
            (((word >> 16) & kMask) * (1 + (10000ull << 32)))) >>
           32;
  }

  // The first byte from `at` that is not plain: a quotation mark, a
  // backslash, a control character or the start of a multi-byte character.
  // Texts are most of a line, so this is where a line's time goes: sixteen
  // bytes are looked at together where the processor can, then eight.
  std::size_t skip_plain(std::size_t at) const {
#if defined(__SSE2__)
    // As signed bytes, the control characters and every byte from 0x80 up
    // are exactly those below 0x20.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (; line_.size() - at >= 16; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line_.data() + at));
      const __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                       _mm_cmplt_epi8(bytes, space));
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    // In each test below a byte can only be flagged wrongly above one
    // flagged rightly, so the lowest flag is true.
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    const auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    for (; line_.size() - at >= 8; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, line_.data() + at, sizeof word);
      const std::uint64_t special = zero_byte(word ^ (kOnes * '"')) |
                                    zero_byte(word ^ (kOnes * '\\')) |
                                    ((word - kOnes * 0x20) & ~word & kHigh) | (word & kHigh);
      if (special != 0) return at + static_cast<std::size_t>(std::countr_zero(special)) / 8;
    }
    while (at < line_.size() && kPlain.table[static_cast<unsigned char>(line_[at])]) ++at;
    return at;
  }

  // Steps over one well-formed UTF-8 character of two to four bytes.
  bool skip_utf8() {
    const std::size_t length = utf8::well_formed_length(line_.substr(at_));
    at_ += length;
    return length != 0;
  }

  // Decodes the escape at the backslash. The writer's own escape for the
  // character keeps the line canonical; the others JSON allows are read but
  // mark it otherwise.
  bool escape(std::string* out) {
    if (line_.size() - at_ < 2) return false;
    const std::size_t begin = at_;
    char32_t code_point = 0;
    switch (line_[at_ + 1]) {
      case '"': code_point = '"'; break;
      case '\\': code_point = '\\'; break;
      case '/': code_point = '/'; break;
      case 'b': code_point = '\b'; break;
      case 'f': code_point = '\f'; break;
      case 'n': code_point = '\n'; break;
      case 'r': code_point = '\r'; break;
      case 't': code_point = '\t'; break;
      case 'u': {
        if (line_.size() - at_ < 6) return false;
        for (std::size_t k = 2; k < 6; ++k) {
          const int digit = hex_value(line_[at_ + k]);
          if (digit < 0) return false;
          code_point = (code_point << 4) | static_cast<char32_t>(digit);
        }
        // Surrogates pair up across two escapes; rare enough to leave to
        // the full reader, which also refuses the unpaired ones.
        if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;
        at_ += 4;
        break;
      }
      default: return false;
    }
    at_ += 2;
    if (line_.substr(begin, at_ - begin) != WriterEscape(code_point).text()) canonical_ = false;
    if (out != nullptr) utf8::append(*out, code_point);
    return true;
  }

  std::string_view line_;
  std::size_t at_ = 0;
  bool canonical_ = true;
};

// `"member":` then an integer or null.
bool optional_integer(Scanner& in, std::optional<std::int64_t>& out) {
  if (in.take("null")) {
    in.not_canonical();
    out.reset();
    return true;
  }
  std::int64_t value = 0;
  if (!in.integer(value)) return false;
  out = value;
  return true;
}

// The members a search looks at come first in the writer's layout; a
// search passes over the name, checked but not kept.
bool read_head(Scanner& in, Sale& out, bool with_name) {
  if (!in.take("{") || !in.take(kIssuedKey) || !in.integer(out.issued)) {
    return false;
  }
  if (!in.take(kMachineMember) || !in.string(&out.machine)) return false;
  if (!in.take(kNameMember) || !in.string(with_name ? &out.name : nullptr)) return false;
  return in.take(kReferenceMember) && in.string(&out.reference);
}

bool read_members(Scanner& in, Sale& out) {
  if (!read_head(in, out, /*with_name=*/true)) return false;
  if (!in.take(kPlanMember) || !in.string(&out.plan)) return false;
  out.expires.reset();
  if (in.take(kExpiresMember) && !optional_integer(in, out.expires)) return false;
  if (!in.take(kAmountCentsMember) || !in.integer(out.amount_cents)) return false;
  out.paid.reset();
  if (in.take(kPaidMember) && !optional_integer(in, out.paid)) return false;
  out.test = false;
  if (in.take(kTestMember)) {
    if (in.take("true")) {
      out.test = true;
    } else if (in.take("false")) {
      in.not_canonical();
    } else {
      return false;
    }
  }
  out.note.clear();
  if (in.take(kNoteMember)) {
    if (!in.string(&out.note)) return false;
    if (out.note.empty()) in.not_canonical();
  }
  return in.take("}") && in.end();
}

}  // namespace

std::size_t fast_read_sale_head(std::string_view line, Sale& out) {
  Scanner in(line);
  return read_head(in, out, /*with_name=*/false) ? in.read_so_far() : 0;
}

FastRead fast_read_sale_line(std::string_view line, Sale& out) {
  Scanner in(line);
  if (!read_members(in, out)) return FastRead::fall_back;
  return in.canonical() ? FastRead::canonical : FastRead::record;
}

}  // namespace vendor_ledger
