/*
 * Turns the words after the program's name into one command: listing every sale, listing only the
 * owing ones, marking one paid, or writing a receipt. A missing reference or an unknown word is
 * answered with a message on standard error, and nothing else runs.
 */
#include "command_front.hpp"

#include "mark_paid.hpp"
#include "receipt.hpp"
#include "sales_report.hpp"

namespace sales {
namespace {

void say_dont_know(std::string_view word, Console& console) {
  // The unknown word is repaired to valid UTF-8 before it is quoted back, followed by the list of
  // commands.
  console.write(Stream::err, "Don't know \"" + vendor_ledger::replace_invalid_utf8(word) + "\"" +
                                 ".\n"
                                 "\n"
                                 "  sales                  every key issued\n"
                                 "  sales owing            only the unpaid ones\n"
                                 "  sales paid <REF>       mark one as paid\n"
                                 "  sales receipt <REF>    write a receipt\n");
}

}  // namespace

void run_command(std::span<const std::string> args, Console& console) {
  // No words at all does what "all" does.
  if (args.empty()) return list_sales(/*owing_only=*/false, console);

  // Command words match whole and case-sensitively; words after the ones a
  // command reads are ignored.
  const std::string& word = args[0];
  if (word == "all") return list_sales(/*owing_only=*/false, console);
  if (word == "owing") return list_sales(/*owing_only=*/true, console);
  if (word == "paid") {
    // paid and receipt both need the reference as the second word; without it, an example is
    // written and neither command is called.
    if (args.size() < 2) {
      console.write(Stream::err, "Which one? e.g.  sales paid CM-HA4B1\n");
      return;
    }
    return mark_paid(args[1], console);
  }
  if (word == "receipt") {
    if (args.size() < 2) {
      console.write(Stream::err, "Which one? e.g.  sales receipt CM-HA4B1\n");
      return;
    }
    return write_receipt(args[1], console);
  }
  say_dont_know(word, console);
}

}  // namespace sales
