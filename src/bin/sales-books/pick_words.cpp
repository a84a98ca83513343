#include "pick_words.hpp"

#include "books.hpp"
#include "listing.hpp"
#include "sale_lookup.hpp"

namespace sales {

std::optional<PickedWords> read_pick_words(const Run& run, std::string_view command,
                                           std::initializer_list<OptionRule> rules) {
  auto parsed = parse_options(run.args, rules);
  if (!parsed) {
    usage_error(run.console, command, vendor_ledger::replace_invalid_utf8(parsed.error()));
    return std::nullopt;
  }
  if (parsed->words.empty()) {
    usage_error(run.console, command, "which sale? e.g.  sales-books " + std::string(command) + " CM-HA4B1");
    return std::nullopt;
  }
  if (parsed->words.size() > 1) {
    usage_error(run.console, command,
                "one reference only, not also \"" +
                    vendor_ledger::replace_invalid_utf8(parsed->words[1]) + "\"");
    return std::nullopt;
  }
  PickedWords words{parsed->words[0], std::nullopt, std::move(*parsed)};
  if (words.options.has("--issued")) {
    const auto day = day_option(run, command, words.options, "--issued");
    if (!day) return std::nullopt;
    words.issued_day = *day;
  }
  return words;
}

int say_not_picked(const Run& run, std::string_view command, const PickedWords& words,
                   std::span<const vendor_ledger::Sale* const> matches, SaleChoice choice,
                   std::string_view not_found_more) {
  if (choice.outcome == SaleChoice::Outcome::none) {
    // No match in a ledger that could not be read is not "no such sale".
    const auto check = vendor_ledger::check_ledger(0);
    if (check.unreadable || check.not_utf8_line) {
      run.console.write(Stream::err, unreadable_books(check));
      return kFailed;
    }
    run.console.write(Stream::err, not_found_line(words.typed) + std::string(not_found_more));
    return kUsage;
  }
  run.console.write(Stream::err,
                    several_matches_text(matches, command, words.typed,
                                         choice.outcome == SaleChoice::Outcome::none_that_day
                                             ? words.issued_day
                                             : std::nullopt));
  return kUsage;
}

}  // namespace sales
