// record-sale: records one licence key sold, the way the issuing side does,
// appending its line to keys-issued.jsonl in the current directory, and says
// in a sentence what it recorded.
//
//   record-sale <installation-no> "<customer name>" [--days N]
//   record-sale --help | --version
//
// Without --days the licence is perpetual. The exit status tells a script
// whether to try again: 0 the sale is in the ledger, 1 it could not be
// recorded and the ledger is as it was, 2 the command line was refused and
// nothing was written.
//
// issue-key.cmd runs it with a word of its own before the words typed to the
// script and another after them. It then reads those words from its own
// command line, split as cmd split them (issue_key_line.hpp): the script
// hands them on untouched, since quoting them anew in cmd changes some names.
#include <charconv>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "command_line.hpp"
#include "issue_key_line.hpp"
#include <vendor_ledger/vendor_ledger.hpp>

#include "console.hpp"

namespace {

namespace vl = vendor_ledger;
using record_sale::print;
using record_sale::Stream;

enum Exit { kRecorded = 0, kNotRecorded = 1, kRefused = 2 };

constexpr std::string_view kUsage =
    "usage: record-sale <installation-no> \"<customer name>\" [--days N]\n"
    "  e.g. record-sale H-5F20A4B1 \"Oak & Pine Joinery\" --days 366\n";

constexpr std::string_view kIssueKeyUsage =
    "usage: issue-key <installation-no> \"<customer name>\" [days]\n"
    "  e.g. issue-key H-5F20A4B1 \"Oak & Pine Joinery\" 366\n";

// Who ran it, for the name and usage in a refusal.
enum class Caller { record_sale, issue_key };

constexpr std::string_view kAbout =
    "record-sale records one licence key sold: it appends the sale to\n"
    "keys-issued.jsonl in the current folder and says what it recorded.\n";

constexpr std::string_view kHelp =
    "  <installation-no>  the installation number the key is issued against\n"
    "  <customer name>    the customer's business name, in quotes when it has spaces\n"
    "  --days N           a rental of N days; without it the licence is perpetual\n"
    "  --help, --version  this text, or the version, and nothing recorded\n"
    "\n"
    "What a sale costs:\n"
    "  no --days   perpetual   R5000.00\n"
    "  --days 366  yearly      R1500.00\n"
    "  --days 31   monthly     R150.00\n"
    "  --days 0    test        R0.00, a test key, left out of every total\n"
    "  --days N    N days      R0.00\n"
    "\n"
    "The exit status is 0 when the sale was recorded, 1 when it could not be\n"
    "(the ledger is then as it was), 2 when the command line was refused.\n";

// A refusal: the message, without the program's name, and whether the
// usage lines follow it.
struct Refusal {
  std::string text;
  bool with_usage = false;
};

struct Request {
  enum class Kind { record, help, version };
  Kind kind = Kind::record;
  std::string machine, name;
  std::optional<std::int64_t> term_secs;
  std::string days_typed;  // as typed, for a message about the term
};

// Typed text quoted back in a message, unless it would drive the terminal.
std::string quoted(std::string_view typed) {
  const std::string text = vl::replace_invalid_utf8(typed);
  return vl::has_control_character(text) ? "(a text with a control character)" : "\"" + text + "\"";
}

std::expected<std::int64_t, Refusal> parse_days(std::string_view typed) {
  const bool digits =
      !typed.empty() && typed.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digits) {
    return std::unexpected(
        Refusal{"--days " + quoted(typed) + ": not a whole number of days (0 or more)."});
  }
  std::int64_t days = 0;
  std::int64_t secs = 0;
  const auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), days);
  if (ec != std::errc{} || end != typed.data() + typed.size() ||
      __builtin_mul_overflow(days, std::int64_t{86400}, &secs)) {
    return std::unexpected(
        Refusal{"a licence of " + std::string(typed) + " days runs past the end of time."});
  }
  return secs;
}

// The installation number and the name are shown on every report and
// receipt: the library's rule for a new sale's texts says what they may not
// be (blank, not UTF-8, or holding what a terminal would obey).
std::optional<Refusal> check_text(std::string_view what, const std::string& text) {
  const auto fault = vl::new_sale_text_fault(text);
  if (!fault) return std::nullopt;
  const std::string the = "the " + std::string(what);
  switch (*fault) {
    case vl::NewTextFault::empty:
      return Refusal{the + " is empty."};
    case vl::NewTextFault::not_utf8:
      return Refusal{the + " is not UTF-8 text; type it in a terminal set to UTF-8."};
    case vl::NewTextFault::control_character:
      return Refusal{the +
                     " holds a control character (a tab, a line break, an escape or the like);"
                     " type it without one."};
  }
  return std::nullopt;
}

// The installation number and name typed, trimmed and checked.
std::expected<Request, Refusal> with_texts(Request request, std::string_view machine,
                                           std::string_view name) {
  // Pasted text often brings white space with it; it belongs to neither.
  // Bytes that are not UTF-8 are refused, not recorded as U+FFFD.
  request.machine = vl::trim_white_space(machine);
  request.name = vl::trim_white_space(name);
  if (auto refused = check_text("installation number", request.machine)) {
    return std::unexpected(*refused);
  }
  if (auto refused = check_text("customer name", request.name)) return std::unexpected(*refused);
  return request;
}

std::expected<Request, Refusal> read_command_line(const std::vector<std::string>& args) {
  // Asked for help or the version, it records nothing, whatever else was
  // typed.
  Request request;
  for (const std::string& word : args) {
    if (word == "--help" || word == "--version") {
      request.kind = word == "--help" ? Request::Kind::help : Request::Kind::version;
      return request;
    }
  }
  std::vector<std::string_view> words;
  bool days_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (!word.starts_with("--")) {
      words.push_back(word);
      continue;
    }
    std::string_view days;
    if (word.starts_with("--days=")) {
      days = word.substr(7);
    } else if (word == "--days") {
      if (i + 1 == args.size()) {
        return std::unexpected(Refusal{"--days needs a number of days after it.", true});
      }
      days = args[++i];
    } else {
      return std::unexpected(Refusal{"unknown option " + quoted(word) + ".", true});
    }
    if (days_given) return std::unexpected(Refusal{"--days given twice.", true});
    days_given = true;
    const auto secs = parse_days(days);
    if (!secs) return std::unexpected(secs.error());
    request.term_secs = *secs;
    request.days_typed = days;
  }
  if (words.size() < 2) {
    return std::unexpected(Refusal{"an installation number and a customer name are needed.", true});
  }
  if (words.size() > 2) {
    return std::unexpected(Refusal{"too many words; a name with spaces goes in quotes.", true});
  }
  return with_texts(std::move(request), words[0], words[1]);
}

// What issue-key.cmd's words are, by their place.
std::string issue_key_word(std::size_t place) {
  switch (place) {
    case 0:
      return "the installation number";
    case 1:
      return "the customer name";
    case 2:
      return "the number of days";
    default:
      return "a word";
  }
}

// issue-key.cmd's words, from the whole command line it ran: the
// installation number, the name and perhaps the days, with nothing of
// record-sale's own options. What cmd may have changed on the way is
// refused, never guessed at.
std::expected<Request, Refusal> read_issue_key_line(std::string_view line) {
  const auto read = sales::issue_key_words(line);
  if (!read) {
    const std::string what = issue_key_word(read.error().word);
    switch (read.error().fault) {
      case sales::IssueKeyLineFault::cut_short:
        return std::unexpected(
            Refusal{"the words reached issue-key cut short: outside double quotes, cmd reads "
                    "& | < > ^ as its own, and % as the start of a variable. Put the customer "
                    "name in double quotes, and record a name with % with record-sale.exe."});
      case sales::IssueKeyLineFault::not_from_script:
        return std::unexpected(Refusal{"was not run as issue-key.cmd runs it.", true});
      case sales::IssueKeyLineFault::unclosed_quote:
        return std::unexpected(Refusal{what + " opens a double quote that nothing closes.", true});
      case sales::IssueKeyLineFault::quote_inside_word:
        return std::unexpected(
            Refusal{what + " holds a double quote inside it, which cmd cannot hand on: put the "
                           "whole of it in one pair of double quotes, with none inside."});
      case sales::IssueKeyLineFault::percent:
        return std::unexpected(
            Refusal{what + " holds a %, which cmd may have read as part of a variable on the way,"
                           " so what reached issue-key may not be what was typed. Record this"
                           " sale with record-sale.exe."});
    }
  }
  const std::vector<std::string>& words = *read;
  if (words.size() < 2) {
    return std::unexpected(Refusal{"an installation number and a customer name are needed.", true});
  }
  if (words.size() > 3) {
    return std::unexpected(
        Refusal{"too many words; a name with spaces goes in double quotes.", true});
  }
  Request request;
  if (words.size() == 3) {
    const auto secs = parse_days(words[2]);
    if (!secs) return std::unexpected(secs.error());
    request.term_secs = *secs;
    request.days_typed = words[2];
  }
  return with_texts(std::move(request), words[0], words[1]);
}

// issue-key.cmd's words when it was the caller, else record-sale's own.
std::expected<Request, Refusal> read_request(const std::vector<std::string>& args, Caller caller) {
  if (caller == Caller::record_sale) return read_command_line(args);
  const std::optional<std::string> line = sales::whole_command_line();
  if (!line) {
    return std::unexpected(Refusal{"issue-key.cmd's words are read on Windows only.", true});
  }
  return read_issue_key_line(*line);
}

std::expected<vl::Sale, Refusal> new_sale(const Request& request) {
  vl::Sale sale;
  sale.issued = vl::now_secs();
  sale.machine = request.machine;
  sale.name = request.name;
  sale.reference = vl::reference_for_installation(sale.machine);
  vl::PlanOutcome plan = vl::plan_for_term(request.term_secs);
  sale.plan = std::move(plan.plan);
  sale.amount_cents = plan.amount_cents;
  sale.test = plan.test;
  if (request.term_secs) {
    std::int64_t expires = 0;
    if (__builtin_add_overflow(sale.issued, *request.term_secs, &expires)) {
      return std::unexpected(
          Refusal{"a licence of " + request.days_typed + " days runs past the end of time."});
    }
    sale.expires = expires;
  }
  return sale;
}

std::string confirmation(const vl::Sale& sale) {
  std::string text = "Recorded " + sale.reference + " \u2014 " + sale.name + " (" + sale.plan +
                     "), " + vl::money_text(sale.amount_cents);
  if (sale.expires) text += ", runs to " + vl::date_text(*sale.expires);
  return text + ".\n";
}

int refuse(Caller caller, const Refusal& refusal) {
  const bool script = caller == Caller::issue_key;
  std::string text = (script ? "issue-key: " : "record-sale: ") + refusal.text + "\n";
  if (refusal.with_usage) text += script ? kIssueKeyUsage : kUsage;
  print(Stream::err, text);
  return kRefused;
}

}  // namespace

static int record(int argc, char** argv) {
  const std::vector<std::string> args = sales::command_line_words(argc, argv);
  const Caller caller = !args.empty() && args.front() == sales::kIssueKeyFirst
                            ? Caller::issue_key
                            : Caller::record_sale;
  const auto request = read_request(args, caller);
  if (!request) return refuse(caller, request.error());
  switch (request->kind) {
    case Request::Kind::help: {
      const std::string help =
          std::string(kAbout) + "\n" + std::string(kUsage) + "\n" + std::string(kHelp);
      return print(Stream::out, help) ? kRecorded : kNotRecorded;
    }
    case Request::Kind::version:
      return print(Stream::out, "record-sale " SALES_VERSION "\n") ? kRecorded : kNotRecorded;
    case Request::Kind::record:
      break;
  }
  const auto sale = new_sale(*request);
  if (!sale) return refuse(caller, sale.error());

  const auto appended = vl::append_sale(*sale);
  if (!appended) {
    print(Stream::err, "record-sale: could not record the sale: " + appended.error().text + "\n");
    return kNotRecorded;
  }
  // The sale is in the ledger for good: from here on the exit status says
  // so, whatever becomes of the sentence. A script that saw a failure would
  // record the sale a second time.
  if (!print(Stream::out, confirmation(*sale))) {
    print(Stream::err, "record-sale: " + sale->reference +
                           " was recorded, but its confirmation could not be printed.\n");
  }
  if (appended->afterwards) {
    print(Stream::err, "record-sale: the sale was recorded, but " + appended->afterwards->text +
                           "\n");
  }
  return kRecorded;
}

int main(int argc, char** argv) {
  sales::set_up_standard_streams();
  return sales::run_program("record-sale", kNotRecorded, [&] { return record(argc, argv); });
}
