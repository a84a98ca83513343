// The table of commands and the words before a command's own.
#include <algorithm>
#include <array>
#include <vendor_ledger/vendor_ledger.hpp>

#include "command.hpp"
#include "command_list.hpp"

namespace sales {
namespace {

// One row per command; a new command is its file and its row here.
constexpr std::array kCommands = {
    Command{"months", "months [--from YYYY-MM] [--to YYYY-MM] [-O FORMAT]",
            "totals per calendar month",
            "One row per UTC month, from the first month with a sale or payment to the\n"
            "last (or --from to --to), empty months included, then a total row:\n"
            "  keys      non-test sales issued in the month\n"
            "  invoiced  their amounts\n"
            "  received  amounts of non-test sales paid in the month\n"
            "  owing     what was issued and not paid at the month's last second\n"
            "The total's owing is that of the last month.\n",
            run_months},
    Command{"years", "years [--start MM] [--from YYYY-MM] [--to YYYY-MM] [-O FORMAT]",
            "totals per year, or per tax year",
            "As months, one row per year. --start 03 makes years run from 1 March to\n"
            "the end of February; a row is named by its first month (2025-03).\n"
            "--from and --to name a month of the first and last year listed.\n",
            run_years},
    Command{"owing", "owing [--as-of YYYY-MM-DD] [--by-customer] [-O FORMAT]",
            "what is owed, and for how long",
            "Every non-test sale issued by the end of the day (today by default) and not\n"
            "paid by then, with its age in days, grouped 0-30, 31-60, 61-90 and over 90\n"
            "days, each group with its total. --by-customer gives one row per\n"
            "installation number: its name, sales owing, the sum and the oldest age.\n",
            run_owing},
    Command{"renewals", "renewals [--days N] [--as-of YYYY-MM-DD] [-O FORMAT]",
            "rentals that run out soon, or ran out lately",
            "Non-test sales with an expiry and no later sale for the same installation\n"
            "number: due when they run out on the day or up to N days after (30 by\n"
            "default), lapsed when they ran out up to N days before; with the days left.\n",
            run_renewals},
    Command{"paid", "paid REF [--issued YYYY-MM-DD] [--line N] [--on YYYY-MM-DD]",
            "marks one sale paid",
            "REF is a reference or an installation number, in any letter case. When it\n"
            "names several sales (a renewal keeps its reference), --issued picks the one\n"
            "issued that day, and --line the one on that line of the ledger (as export\n"
            "and check number them), which is always one; without them, the one unpaid\n"
            "non-test sale among them, if there is exactly one; otherwise they are\n"
            "listed, each with its line, and nothing changes.\n"
            "--on records a payment that came in on an earlier day (at its first second,\n"
            "UTC); not a day after today, nor before the sale was issued.\n"
            "Only that sale's line of the ledger is written anew.\n",
            run_paid},
    Command{"receipt", "receipt REF [--issued YYYY-MM-DD] [--line N]",
            "writes the receipt of one sale",
            "The sale is picked as paid picks it. The receipt is shown and written to\n"
            "receipt-{reference}.txt, or, for a sale that is not the first of its\n"
            "reference, to receipt-{reference}-{YYYY-MM-DD}-{HHMMSS}.txt, the moment\n"
            "it was issued (UTC).\n",
            run_receipt},
    Command{"export", "export [--from YYYY-MM-DD] [--to YYYY-MM-DD] [-O FORMAT]",
            "every record, for the accountant or a spreadsheet",
            "Every record in file order, test keys included and marked, only those\n"
            "issued from --from to --to when given, each with its line number.\n",
            run_export},
    Command{"check", "check [-O FORMAT]", "lines not counted, and sales that look doubled",
            "Every line that is not a record, with its number and why, and every line\n"
            "with the same issued moment, installation number and reference as an\n"
            "earlier one, and every copy a sync service made of the ledger that holds\n"
            "sales or payments it lacks (see merge). Exit status 0 when there is none,\n"
            "1 when there is.\n",
            run_check},
    Command{"merge", "merge [FILE...]", "take in the copies a sync service made of the ledger",
            "When two computers change a synced ledger before they hear from each other,\n"
            "the sync service renames one version (keys-issued.sync-conflict-*.jsonl,\n"
            "keys-issued (... conflicted copy ...).jsonl, keys-issued-COMPUTER.jsonl).\n"
            "merge takes in every such copy beside the ledger, or the FILEs named: the\n"
            "copy's sales the ledger lacks are appended in the copy's order, and a sale\n"
            "unpaid in the ledger but paid in the copy gets the copy's payment. Two\n"
            "records are the same sale when every field but paid is equal. Nothing else\n"
            "changes; a sale paid at another moment on each side keeps the ledger's, and\n"
            "lines of the copy that are not records are shown, never copied. Once the\n"
            "merged ledger is on disk the copy is renamed to NAME.merged. It says what it\n"
            "took in, sale by sale. Exit status 1 when a copy could not be merged or\n"
            "renamed.\n",
            run_merge},
    Command{"html", "html [--out FILE] [--as-of YYYY-MM-DD]", "the books as one page, with charts",
            "Writes books.html (or FILE), a page that any browser opens from disk, with\n"
            "no script and nothing fetched: the totals, invoiced and received per month\n"
            "for the 24 months to the day's, what is owed by age with the oldest debts,\n"
            "renewals due and lapsed within 30 days of the day (today by default), and\n"
            "the sales, newest first (the newest 1000 of a larger ledger). The file is\n"
            "replaced whole, never written through a link at its name.\n",
            run_html},
    Command{"help", "help [COMMAND]", "what the commands do, or what one does",
            "With no command, the list of commands; with one, its options.\n", run_help},
};

// The head of the program's help. program_help appends one line per command after it, then
// kProgramHelpEnd.
constexpr std::string_view kProgramHelp =
    "sales-books: the books of the licence keys sold, from keys-issued.jsonl in\n"
    "this folder: periods, what is owed and for how long, renewals, exports.\n"
    "\n"
    "Usage: sales-books [COMMAND [OPTIONS]]\n"
    "       sales-books --help | --version\n"
    "\n"
    "With no command, a short summary of the books.\n"
    "\n"
    "Commands:\n";

constexpr std::string_view kProgramHelpEnd =
    "\n"
    "Listings take -O text|csv|json (text by default).\n"
    "Exit status: 0 done; 1 the ledger could not be read or written, check\n"
    "found problems, or standard output took not all of the output; 2 a usage\n"
    "error, or a REF that names no one sale.\n";

}  // namespace

// The whole table, in its declared order, which is also the order of the help listing.
std::span<const Command> commands() { return kCommands; }

// A linear, exact and case-sensitive search by name. It returns null when no command has that
// name.
const Command* find_command(std::string_view name) {
  const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const Command& c) { return c.name == name; });
  return found == kCommands.end() ? nullptr : &*found;
}

// Pads each name to the longest one plus three spaces. For example, with "renewals" (8 letters) as
// the longest, "paid" gets 8 - 4 + 3 = 7 spaces before its summary.
std::string program_help() {
  std::string text(kProgramHelp);
  std::size_t width = 0;
  for (const Command& c : kCommands) width = std::max(width, c.name.size());
  for (const Command& c : kCommands) {
    text += "  ";
    text += c.name;
    text.append(width - c.name.size() + 3, ' ');
    text += c.summary;
    text += '\n';
  }
  text += kProgramHelpEnd;
  return text;
}

std::string command_help(const Command& command) {
  std::string summary(command.summary);
  // An ASCII lower-case first letter is made upper case; for example, "totals per calendar month"
  // becomes "Totals per calendar month.".
  if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z') summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
  return "Usage: sales-books " + std::string(command.usage) + "\n\n" + summary + ".\n\n" +
         std::string(command.help);
}

// Returns kUsage, so callers can return its result directly. With no command it points to the
// program's help instead.
int usage_error(Console& console, std::string_view command, std::string_view message) {
  const std::string where = command.empty() ? "sales-books --help" : "sales-books help " + std::string(command);
  // A message may quote what was typed, which need not be UTF-8.
  console.write(Stream::err, "sales-books: " + vendor_ledger::replace_invalid_utf8(message) +
                                 "\nSee `" + where + "`.\n");
  return kUsage;
}

namespace {

// The console as the commands see it, noting whether standard output
// refused text: then what the seller or a script got is cut short, and the
// run must not end as if all was well (`sales-books export > f.csv || alert`).
class WatchedConsole final : public Console {
 public:
  explicit WatchedConsole(Console& console) : console_(console) {}
  // Every write is passed on unchanged. Only a refusal on standard output is noted, while one on
  // standard error is not.
  bool write(Stream stream, std::string_view text) override {
    const bool taken = console_.write(stream, text);
    if (!taken && stream == Stream::out) out_refused_ = true;
    return taken;
  }
  // A command that has itself said its output was lost sets this, so run_books adds no message of
  // its own.
  void lost_output_told() override { lost_output_told_ = true; }
  // Standard output refused text that no command has accounted for.
  bool out_refused() const { return out_refused_ && !lost_output_told_; }

 private:
  Console& console_;
  bool out_refused_ = false;
  bool lost_output_told_ = false;
};

int run_command(std::span<const std::string> args, Console& console, std::int64_t now) {
  // With no words at all, the summary runs with the empty argument list.
  if (args.empty()) return run_summary(Run{args, console, now});
  const std::string& word = args[0];
  // Only the first word is checked for the program-wide flags here.
  if (word == "--help" || word == "-h") {
    console.write(Stream::out, program_help());
    return kDone;
  }
  if (word == "--version") {
    console.write(Stream::out, std::string("sales-books ") + SALES_VERSION + "\n");
    return kDone;
  }
  const Command* command = find_command(word);
  if (command == nullptr) {
    return usage_error(console, {}, "no command \"" + vendor_ledger::replace_invalid_utf8(word) + "\"");
  }
  const auto rest = args.subspan(1);
  // Every command answers --help with its own help.
  if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
    console.write(Stream::out, command_help(*command));
    return kDone;
  }
  return command->run(Run{rest, console, now});
}

}  // namespace

// Wraps the console so that a refused standard output is noticed after any command, whatever that
// command returns.
int run_books(std::span<const std::string> args, Console& console, std::int64_t now) {
  WatchedConsole watched(console);
  const int status = run_command(args, watched, now);
  if (!watched.out_refused()) return status;
  // Whatever the command did to its files stands, and has been said; this
  // says the rest.
  console.write(Stream::err,
                "sales-books: could not write to standard output, so what it shows is "
                "incomplete.\n");
  // A run that was otherwise done becomes kFailed. A usage status, or check's own failure, is
  // returned as it was.
  return status == kDone ? kFailed : status;
}

}  // namespace sales
