// The one-line form of a record. Written by hand rather than through a JSON
// library's serializer: the member order, the omitted defaults and the exact
// escape set are part of the file format, and equal records must always give
// byte-identical lines.
#include <charconv>

#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {
namespace {

void append_integer(std::string& out, std::int64_t value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// Escapes exactly ", \, the five short control escapes and \u00xx for the
// other C0 controls; everything else, "/" and U+007F included, is copied.
void append_escaped_valid(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(copied, i - copied));
    copied = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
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

std::string sale_json(const Sale& sale) {
  std::string out;
  out.reserve(128 + sale.machine.size() + sale.name.size() + sale.reference.size() +
              sale.plan.size() + sale.note.size());
  out += "{\"issued\":";
  append_integer(out, sale.issued);
  out += ",\"machine\":";
  append_string(out, sale.machine);
  out += ",\"name\":";
  append_string(out, sale.name);
  out += ",\"reference\":";
  append_string(out, sale.reference);
  out += ",\"plan\":";
  append_string(out, sale.plan);
  if (sale.expires) {
    out += ",\"expires\":";
    append_integer(out, *sale.expires);
  }
  out += ",\"amount_cents\":";
  append_integer(out, sale.amount_cents);
  if (sale.paid) {
    out += ",\"paid\":";
    append_integer(out, *sale.paid);
  }
  if (sale.test) out += ",\"test\":true";
  if (!sale.note.empty()) {
    out += ",\"note\":";
    append_string(out, sale.note);
  }
  out += '}';
  return out;
}

}  // namespace vendor_ledger
