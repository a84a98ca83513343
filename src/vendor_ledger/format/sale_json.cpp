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

void append_integer(std::string& out, std::int64_t value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// Writes the text with the writer's escapes (see WriterEscape).
void append_escaped_valid(std::string& out, std::string_view text) {
  static constexpr auto kEscapes = [] {
    std::array<WriterEscape, 0x80> escapes = {WriterEscape(0)};
    for (char32_t c = 0; c < 0x80; ++c) escapes[c] = WriterEscape(c);
    return escapes;
  }();
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(copied, i - copied));
    copied = i + 1;
    out += kEscapes[c].text();
  }
  out.append(text.substr(copied));
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  if (is_valid_utf8(text)) {
    append_escaped_valid(out, text);
  } else {
    append_escaped_valid(out, replace_invalid_utf8(text));
  }
  out += '"';
}

}  // namespace

bool same_field(const Sale& a, const Sale& b, SaleField field) {
  switch (field) {
    case SaleField::issued: return a.issued == b.issued;
    case SaleField::machine: return a.machine == b.machine;
    case SaleField::name: return a.name == b.name;
    case SaleField::reference: return a.reference == b.reference;
    case SaleField::plan: return a.plan == b.plan;
    case SaleField::expires: return a.expires == b.expires;
    case SaleField::amount_cents: return a.amount_cents == b.amount_cents;
    case SaleField::paid: return a.paid == b.paid;
    case SaleField::test: return a.test == b.test;
    case SaleField::note: return a.note == b.note;
  }
  return false;
}

bool writer_omits(const Sale& sale, SaleField field) {
  switch (field) {
    case SaleField::expires: return !sale.expires;
    case SaleField::paid: return !sale.paid;
    case SaleField::test: return !sale.test;
    case SaleField::note: return sale.note.empty();
    default: return false;
  }
}

void append_field_value(std::string& out, const Sale& sale, SaleField field) {
  const auto optional = [&out](const std::optional<std::int64_t>& value) {
    if (value) {
      append_integer(out, *value);
    } else {
      out += "null";
    }
  };
  switch (field) {
    case SaleField::issued: append_integer(out, sale.issued); break;
    case SaleField::machine: append_string(out, sale.machine); break;
    case SaleField::name: append_string(out, sale.name); break;
    case SaleField::reference: append_string(out, sale.reference); break;
    case SaleField::plan: append_string(out, sale.plan); break;
    case SaleField::expires: optional(sale.expires); break;
    case SaleField::amount_cents: append_integer(out, sale.amount_cents); break;
    case SaleField::paid: optional(sale.paid); break;
    case SaleField::test: out += sale.test ? "true" : "false"; break;
    case SaleField::note: append_string(out, sale.note); break;
  }
}

std::string sale_json(const Sale& sale) {
  std::string out;
  out.reserve(128 + sale.machine.size() + sale.name.size() + sale.reference.size() +
              sale.plan.size() + sale.note.size());
  bool first = true;
  for (std::size_t f = 0; f < kSaleFieldCount; ++f) {
    const auto field = static_cast<SaleField>(f);
    if (writer_omits(sale, field)) continue;
    out += first ? '{' : ',';
    out.append(member_key(field).key());
    append_field_value(out, sale, field);
    first = false;
  }
  out += '}';
  return out;
}

std::expected<void, IoError> check_writable(const Sale& sale) {
  const std::pair<const char*, const std::string*> texts[] = {{"machine", &sale.machine},
                                                              {"name", &sale.name},
                                                              {"reference", &sale.reference},
                                                              {"plan", &sale.plan},
                                                              {"note", &sale.note}};
  for (const auto& [field, text] : texts) {
    if (!is_valid_utf8(*text)) {
      return std::unexpected(IoError{IoErrorKind::invalid_data,
                                     std::string("invalid UTF-8 in field `") + field + "`"});
    }
  }
  return {};
}

}  // namespace vendor_ledger
