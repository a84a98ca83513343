// The one-line form of a record. Written by hand rather than through a JSON
// library's serializer: the member order, the omitted defaults and the exact
// escape set are part of the file format, and equal records must always give
// byte-identical lines.
#include <array>
#include <charconv>

#include "vendor_ledger/format/sale_format.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {
namespace {

// A 24-byte buffer holds any int64 in decimal, since the longest, INT64_MIN, is 20 characters, so
// to_chars always has room.
void append_integer(std::string& out, std::int64_t value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// Writes the text with the writer's escapes (see WriterEscape).
void append_escaped_valid(std::string& out, std::string_view text) {
  // Built once and indexed by byte value below 0x80; bytes the writer keeps as they are map to an
  // empty escape.
  static constexpr auto kEscapes = [] {
    std::array<WriterEscape, 0x80> escapes = {WriterEscape(0)};
    for (char32_t c = 0; c < 0x80; ++c) escapes[c] = WriterEscape(c);
    return escapes;
  }();
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x20 up, other than quote and backslash, stay in the pending run. UTF-8 lead and
    // continuation bytes are all at least 0x80, so they pass through too. For "a\nb" the run "a"
    // is copied, then \n, then "b" after the loop.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(copied, i - copied));
    copied = i + 1;
    out += kEscapes[c].text();
  }
  out.append(text.substr(copied));
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  // Invalid text is first turned into UTF-8 with U+FFFD in place of bad bytes, so the line stays
  // readable; check_writable is what stops writers from storing such a record.
  if (is_valid_utf8(text)) {
    append_escaped_valid(out, text);
  } else {
    append_escaped_valid(out, replace_invalid_utf8(text));
  }
  out += '"';
}

}  // namespace

bool same_field(const Sale& a, const Sale& b, SaleField field) {
  const FieldRow& rule = field_row_of(field);
  switch (rule.kind) {
    case FieldKind::integer: return a.*rule.integer == b.*rule.integer;
    case FieldKind::optional_integer: return a.*rule.optional_integer == b.*rule.optional_integer;
    case FieldKind::text: return a.*rule.text == b.*rule.text;
    case FieldKind::flag: return a.*rule.flag == b.*rule.flag;
  }
  return false;
}

bool writer_omits(const Sale& sale, SaleField field) {
  const FieldRow& rule = field_row_of(field);
  // Required fields are always written, and every integer field is required, so the integer case
  // also gives false.
  if (rule.required) return false;
  switch (rule.kind) {
    case FieldKind::integer: return false;
    case FieldKind::optional_integer: return !(sale.*rule.optional_integer).has_value();
    case FieldKind::text: return (sale.*rule.text).empty();
    case FieldKind::flag: return !(sale.*rule.flag);
  }
  return false;
}

void append_field_value(std::string& out, const Sale& sale, SaleField field) {
  const FieldRow& rule = field_row_of(field);
  switch (rule.kind) {
    case FieldKind::integer: append_integer(out, sale.*rule.integer); break;
    case FieldKind::optional_integer:
      if (const auto& value = sale.*rule.optional_integer) {
        append_integer(out, *value);
      } else {
        out += "null";
      }
      break;
    case FieldKind::text: append_string(out, sale.*rule.text); break;
    case FieldKind::flag: out += sale.*rule.flag ? "true" : "false"; break;
  }
}

std::string sale_json(const Sale& sale) {
  std::string out;
  // 128 covers the keys and integers. Escapes can make a line longer, and the string then grows.
  out.reserve(128 + sale.machine.size() + sale.name.size() + sale.reference.size() +
              sale.plan.size() + sale.note.size());
  bool first = true;
  for (std::size_t f = 0; f < kSaleFieldCount; ++f) {
    const auto field = static_cast<SaleField>(f);
    if (writer_omits(sale, field)) continue;
    // Members follow table order: the first opens the object and each later one starts with a
    // comma.
    out += first ? '{' : ',';
    out.append(member_key(field).key());
    append_field_value(out, sale, field);
    first = false;
  }
  out += '}';
  return out;
}

std::expected<void, IoError> check_writable(const Sale& sale) {
  for (const FieldRow& rule : kSaleFields) {
    // Reports the first text field in table order that is not UTF-8.
    if (rule.kind == FieldKind::text && !is_valid_utf8(sale.*rule.text)) {
      return std::unexpected(IoError{IoErrorKind::invalid_data,
                                     "invalid UTF-8 in field `" + std::string(rule.name) + "`"});
    }
  }
  return {};
}

}  // namespace vendor_ledger
