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
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// How a field's value is held, read and written.
enum class FieldKind { integer, optional_integer, text, flag };

// One field of the record as its line holds it. Exactly one of the member
// pointers is set, the one of `kind`.
struct FieldRow {
  SaleField field;
  std::string_view name;
  // A record's line must hold it. The writer leaves out every other field
  // while it holds its default (absent, false, empty), and the reader then
  // gives it that default.
  bool required;
  FieldKind kind;
  std::int64_t Sale::*integer = nullptr;
  std::optional<std::int64_t> Sale::*optional_integer = nullptr;
  std::string Sale::*text = nullptr;
  bool Sale::*flag = nullptr;
};

namespace field_row {
constexpr FieldRow integer(SaleField f, std::string_view name, std::int64_t Sale::*member) {
  return {.field = f, .name = name, .required = true, .kind = FieldKind::integer, .integer = member};
}
constexpr FieldRow optional_integer(SaleField f, std::string_view name,
                                     std::optional<std::int64_t> Sale::*member) {
  return {.field = f, .name = name, .required = false, .kind = FieldKind::optional_integer,
          .optional_integer = member};
}
constexpr FieldRow text(SaleField f, std::string_view name, bool required,
                         std::string Sale::*member) {
  return {.field = f, .name = name, .required = required, .kind = FieldKind::text, .text = member};
}
constexpr FieldRow flag(SaleField f, std::string_view name, bool Sale::*member) {
  return {.field = f, .name = name, .required = false, .kind = FieldKind::flag, .flag = member};
}
}  // namespace field_row

// The fields in the order the writer puts them, which is also the order of
// an array record's elements. Everything else of the format that depends on
// the fields is derived from this table.
inline constexpr std::array kSaleFields = {
    field_row::integer(SaleField::issued, "issued", &Sale::issued),
    field_row::text(SaleField::machine, "machine", true, &Sale::machine),
    field_row::text(SaleField::name, "name", true, &Sale::name),
    field_row::text(SaleField::reference, "reference", true, &Sale::reference),
    field_row::text(SaleField::plan, "plan", true, &Sale::plan),
    field_row::optional_integer(SaleField::expires, "expires", &Sale::expires),
    field_row::integer(SaleField::amount_cents, "amount_cents", &Sale::amount_cents),
    field_row::optional_integer(SaleField::paid, "paid", &Sale::paid),
    field_row::flag(SaleField::test, "test", &Sale::test),
    field_row::text(SaleField::note, "note", false, &Sale::note),
};

inline constexpr std::size_t kSaleFieldCount = kSaleFields.size();

// The table and the enum name the same fields in the same order.
static_assert([] {
  for (std::size_t f = 0; f < kSaleFieldCount; ++f) {
    if (kSaleFields[f].field != static_cast<SaleField>(f)) return false;
  }
  return true;
}());

inline constexpr const FieldRow& field_row_of(SaleField field) {
  return kSaleFields[static_cast<std::size_t>(field)];
}

inline constexpr std::string_view field_name(SaleField field) {
  return field_row_of(field).name;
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
  return [&]<std::size_t... f>(std::index_sequence<f...>) {
    return std::array<MemberKey, kSaleFieldCount>{MemberKey(kSaleFields[f].name)...};
  }(std::make_index_sequence<kSaleFieldCount>());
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

// Whether the writer leaves the member out: a field not required that holds
// its default.
bool writer_omits(const Sale& sale, SaleField field);

// Appends the field's value as JSON text: texts with the writer's escapes
// (invalid UTF-8 as U+FFFD), null for an absent optional field.
void append_field_value(std::string& out, const Sale& sale, SaleField field);

// A record whose texts (every text field of the table) are not UTF-8 would
// be written with replacement characters: writers refuse it rather than
// store something else.
std::expected<void, IoError> check_writable(const Sale& sale);

// Why a line is not a record: the reader's message as parse_sale_line gives
// it, and the same in plain words for a seller ("amount_cents is not a
// whole number: \"abc\""), quoting at most 40 characters of the line.
struct LineFault {
  std::string message;
  std::string plain;
};

// A text longer than this, in a line that is no record, is not read whole
// to say why (the JSON library would copy it twice).
inline constexpr std::size_t kLongText = 64 * 1024;

// parse_sale_line, telling a refusal both ways. `long_text` is for tests.
std::expected<Sale, LineFault> read_sale_line(std::string_view line,
                                              std::size_t long_text = kLongText);

}  // namespace vendor_ledger
