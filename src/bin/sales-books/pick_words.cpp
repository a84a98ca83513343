/*
 * Reads the reference, --issued and --line for commands that pick one sale, along with each
 * command's extra options, and reports a usage error for anything amiss. say_not_picked gives the
 * message when a lookup found no sale or several.
 */
#include "pick_words.hpp"

#include <limits>
#include <vector>

#include "listing.hpp"
#include "sale_lookup.hpp"

namespace sales {

std::optional<PickedWords> read_pick_words(const Run& run, std::string_view command,
                                           std::initializer_list<OptionRule> rules) {
  // The shared options come first, followed by the caller's own rules.
  std::vector<OptionRule> all = {{"--issued", true}, {"--line", true}};
  all.insert(all.end(), rules.begin(), rules.end());
  auto parsed = parse_options(run.args, all);
  if (!parsed) {
    // Parser text is passed through replace_invalid_utf8 before it reaches the console.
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
  // The one word becomes typed and the selectors start empty. The parsed options are moved in, so
  // parsed is not read afterwards.
  PickedWords words{parsed->words[0], {}, std::move(*parsed)};
  if (words.options.has("--issued")) {
    const auto day = day_option(run, command, words.options, "--issued");
    if (!day) return std::nullopt;
    words.selectors.issued_day = *day;
  }
  if (words.options.has("--line")) {
    // The lower bound of 1 keeps a negative number out of the cast to unsigned below.
    const auto line = number_option(run, command, words.options, "--line", 0, 1,
                                    std::numeric_limits<std::int64_t>::max());
    if (!line) return std::nullopt;
    words.selectors.line = static_cast<std::uint64_t>(*line);
  }
  return words;
}

int say_not_picked(const Run& run, std::string_view command, const PickedWords& words,
                   std::span<const BookSale> matches, SaleChoice choice,
                   std::string_view not_found_more) {
  // No match gives the not-found line plus the caller's extra text. Any other outcome lists the
  // matches. Both return kUsage.
  if (choice.outcome == SaleChoice::Outcome::none) {
    run.console.write(Stream::err, not_found_line(words.typed) + std::string(not_found_more));
    return kUsage;
  }
  run.console.write(Stream::err,
                    several_matches_text(matches, command, words.typed, words.selectors, choice));
  return kUsage;
}

}  // namespace sales
