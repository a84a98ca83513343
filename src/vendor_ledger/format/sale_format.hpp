// The record's line format in one place: the fields as the ledger's lines
// name them, in the order the writer puts them, the member keys as the writer
// spells them, the escapes it uses, and the fields' values as JSON text. The
// writer lays out a line from these; the quick reader follows the same keys
// and escapes to know a line that is byte for byte the writer's; the full
// reader knows the fields by these names; and a rewrite that changes one
// field of a line laid out by someone else writes just that member's value.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

enum class SaleField : std::size_t {
  issued,
  machine,
  name,
  reference,
  plan,
  expires,
  amount_cents,
  paid,
  test,
  note,
};

inline constexpr std::size_t kSaleFieldCount = 10;

inline constexpr std::array<std::string_view, kSaleFieldCount> kSaleFieldNames = {
    "issued", "machine", "name", "reference", "plan",
    "expires", "amount_cents", "paid", "test", "note"};

inline constexpr std::string_view field_name(SaleField field) {
  return kSaleFieldNames[static_cast<std::size_t>(field)];
}

// `"name":`, what the writer puts before a field's value, after a comma
// (or the opening brace, for the first member).
class MemberKey {
 public:
  constexpr explicit MemberKey(std::string_view name) {
    text_[size_++] = ',';
    text_[size_++] = '"';
    for (const char c : name) text_[size_++] = c;
    text_[size_++] = '"';
    text_[size_++] = ':';
  }
  constexpr std::string_view with_comma() const { return {text_, size_}; }
  constexpr std::string_view key() const { return {text_ + 1, size_ - 1}; }

 private:
  char text_[24] = {};
  std::size_t size_ = 0;
};

inline constexpr auto kMemberKeys = [] {
  std::array<MemberKey, kSaleFieldCount> keys = {
      MemberKey(kSaleFieldNames[0]), MemberKey(kSaleFieldNames[1]), MemberKey(kSaleFieldNames[2]),
      MemberKey(kSaleFieldNames[3]), MemberKey(kSaleFieldNames[4]), MemberKey(kSaleFieldNames[5]),
      MemberKey(kSaleFieldNames[6]), MemberKey(kSaleFieldNames[7]), MemberKey(kSaleFieldNames[8]),
      MemberKey(kSaleFieldNames[9])};
  return keys;
}();

inline constexpr const MemberKey& member_key(SaleField field) {
  return kMemberKeys[static_cast<std::size_t>(field)];
}

// The writer's escape for a character of a text, or "" for one it writes as
// it is: exactly `"`, `\`, the five short control escapes, and \u00xx (in
// lower case) for the other C0 controls; `/`, U+007F and every other
// character go as they are. A line that uses any other escape JSON allows
// reads the same but is not the writer's.
class WriterEscape {
 public:
  constexpr WriterEscape() = default;
  constexpr explicit WriterEscape(char32_t c) {
    constexpr char kHex[] = "0123456789abcdef";
    const auto short_form = [&](char letter) {
      text_[0] = '\\';
      text_[1] = letter;
      size_ = 2;
    };
    switch (c) {
      case '"': short_form('"'); break;
      case '\\': short_form('\\'); break;
      case '\b': short_form('b'); break;
      case '\t': short_form('t'); break;
      case '\n': short_form('n'); break;
      case '\f': short_form('f'); break;
      case '\r': short_form('r'); break;
      default:
        if (c < 0x20) {
          const char written[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          for (const char w : written) text_[size_++] = w;
        }
    }
  }
  constexpr std::string_view text() const { return {text_, size_}; }

 private:
  char text_[6] = {};
  std::size_t size_ = 0;
};

// Whether `field` holds the same value in both records.
bool same_field(const Sale& a, const Sale& b, SaleField field);

// Whether the writer leaves the member out: an optional field that is
// absent, a test flag that is false, an empty note.
bool writer_omits(const Sale& sale, SaleField field);

// Appends the field's value as JSON text: texts with the writer's escapes
// (invalid UTF-8 as U+FFFD), null for an absent optional field.
void append_field_value(std::string& out, const Sale& sale, SaleField field);

// A record whose texts are not UTF-8 would be written with replacement
// characters: writers refuse it rather than store something else.
std::expected<void, IoError> check_writable(const Sale& sale);

}  // namespace vendor_ledger
