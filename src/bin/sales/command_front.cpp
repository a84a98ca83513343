#include "command_front.hpp"

#include "mark_paid.hpp"
#include "receipt.hpp"
#include "sales_report.hpp"

namespace sales {
namespace {

std::string quoted(std::string_view typed) {
  return '"' + vendor_ledger::replace_invalid_utf8(typed) + '"';
}

void say_dont_know(std::string_view word, Console& console) {
  console.write(Stream::err, "Don't know " + quoted(word) +
                                 ".\n"
                                 "\n"
                                 "  sales                  every key issued\n"
                                 "  sales owing            only the unpaid ones\n"
                                 "  sales paid <REF>       mark one as paid\n"
                                 "  sales receipt <REF>    write a receipt\n");
}

// Whether `text` upper-cased is `key`. The upper case of ASCII text is
// ASCII letter for letter, so the usual reference is compared in place;
// only other text pays for the full mapping.
bool upper_case_equals(std::string_view text, std::string_view key) {
  const auto is_ascii = [](std::string_view t) {
    for (const char c : t) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  };
  if (!is_ascii(text)) return vendor_ledger::to_upper(text) == key;
  if (text.size() != key.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != key[i]) return false;
  }
  return true;
}

}  // namespace

void run_command(std::span<const std::string> args, Console& console) {
  if (args.empty()) return list_sales(/*owing_only=*/false, console);

  // Command words match whole and case-sensitively; words after the ones a
  // command reads are ignored.
  const std::string& word = args[0];
  if (word == "all") return list_sales(/*owing_only=*/false, console);
  if (word == "owing") return list_sales(/*owing_only=*/true, console);
  if (word == "paid") {
    if (args.size() < 2) {
      return console.write(Stream::err, "Which one? e.g.  sales paid CM-HA4B1\n");
    }
    return mark_paid(args[1], console);
  }
  if (word == "receipt") {
    if (args.size() < 2) {
      return console.write(Stream::err, "Which one? e.g.  sales receipt CM-HA4B1\n");
    }
    return write_receipt(args[1], console);
  }
  say_dont_know(word, console);
}

std::optional<std::string> typed_key(std::string_view typed) {
  // Text that is not UTF-8 has no upper case; it cannot be anyone's reference.
  if (!vendor_ledger::is_valid_utf8(typed)) return std::nullopt;
  return vendor_ledger::to_upper(vendor_ledger::trim_white_space(typed));
}

bool names_key(std::string_view machine, std::string_view reference, std::string_view key) {
  return upper_case_equals(reference, key) || upper_case_equals(machine, key);
}

bool sale_matches(const vendor_ledger::Sale& sale, std::string_view key) {
  return names_key(sale.machine, sale.reference, key);
}

std::optional<std::size_t> find_sale(std::span<const vendor_ledger::Sale> sales,
                                     std::string_view typed) {
  const auto key = typed_key(typed);
  if (!key) return std::nullopt;
  for (std::size_t i = 0; i < sales.size(); ++i) {
    if (sale_matches(sales[i], *key)) return i;
  }
  return std::nullopt;
}

std::string not_found_line(std::string_view typed) {
  return "No key issued against " + quoted(typed) + ".\n";
}

}  // namespace sales
