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

std::optional<std::size_t> find_sale(std::span<const vendor_ledger::Sale> sales,
                                     std::string_view typed) {
  // Text that is not UTF-8 has no upper case; it cannot be anyone's reference.
  if (!vendor_ledger::is_valid_utf8(typed)) return std::nullopt;
  const std::string key = vendor_ledger::to_upper(vendor_ledger::trim_white_space(typed));
  for (std::size_t i = 0; i < sales.size(); ++i) {
    if (vendor_ledger::to_upper(sales[i].reference) == key) return i;
    if (vendor_ledger::to_upper(sales[i].machine) == key) return i;
  }
  return std::nullopt;
}

std::string not_found_line(std::string_view typed) {
  return "No key issued against " + quoted(typed) + ".\n";
}

}  // namespace sales
