/*
 * Reads the options that listing commands share. Each reader that meets a bad word reports a usage
 * error on run.console and returns an empty optional, so the caller only has to stop.
 * read_listing_options parses the command's words, with -O added to its rules, before anything
 * else. The other readers then take one named option from the ParsedOptions it produced and turn
 * its text into a day, month or number.
 */
#include "listing.hpp"

#include <charconv>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "days.hpp"

namespace sales {
namespace {

// Typed words are quoted in messages after invalid UTF-8 in them is replaced.
std::string quoted(std::string_view typed) {
  return "\"" + vendor_ledger::replace_invalid_utf8(typed) + "\"";
}

}  // namespace

std::optional<ListingOptions> read_listing_options(const Run& run, std::string_view command,
                                                   std::initializer_list<OptionRule> rules) {
  // The command's own rules are copied so that -O can be added to every listing command.
  std::vector<OptionRule> all(rules);
  all.push_back({"-O", true});
  auto parsed = parse_options(run.args, all);
  if (!parsed) {
    usage_error(run.console, command, vendor_ledger::replace_invalid_utf8(parsed.error()));
    return std::nullopt;
  }
  // Any plain word is an error; only the first is named in the message.
  if (!parsed->words.empty()) {
    usage_error(run.console, command, "unexpected word " + quoted(parsed->words.front()));
    return std::nullopt;
  }
  ListingOptions listing{std::move(*parsed), Format::text};
  if (const auto word = listing.parsed.value("-O")) {
    const auto format = parse_format(*word);
    if (!format) {
      usage_error(run.console, command, "-O takes text, csv or json, not " + quoted(*word));
      return std::nullopt;
    }
    listing.format = *format;
  }
  return listing;
}

std::optional<std::int64_t> day_option(const Run& run, std::string_view command,
                                       const ParsedOptions& parsed, std::string_view name) {
  const auto typed = parsed.value(name);
  // A day option that is not given falls back to the current day derived from run.now.
  if (!typed) return day_of(run.now);
  const auto day = parse_day(*typed);
  // On a bad day the error is reported and `day`, which is then empty, is returned.
  if (!day) {
    usage_error(run.console, command,
                std::string(name) + " takes a day as YYYY-MM-DD, not " + quoted(*typed));
  }
  return day;
}

// The outer optional is empty after a usage error; the inner one is empty when the option was not
// given, for example when no --from was typed.
std::optional<std::optional<std::int64_t>> month_option(const Run& run, std::string_view command,
                                                        const ParsedOptions& parsed,
                                                        std::string_view name) {
  const auto typed = parsed.value(name);
  if (!typed) return std::optional<std::int64_t>{};
  const auto month = parse_month(*typed);
  if (!month) {
    usage_error(run.console, command,
                std::string(name) + " takes a month as YYYY-MM, not " + quoted(*typed));
    return std::nullopt;
  }
  return month;
}

std::optional<std::int64_t> number_option(const Run& run, std::string_view command,
                                          const ParsedOptions& parsed, std::string_view name,
                                          std::int64_t fallback, std::int64_t least,
                                          std::int64_t most) {
  const auto typed = parsed.value(name);
  if (!typed) return fallback;
  std::int64_t value = 0;
  // The whole text must be a number: "7x" stops from_chars at 'x' and is refused. A value too
  // large for int64 gives an error code, and a value outside [least, most] is refused too. The
  // message states the range.
  const auto [end, error] = std::from_chars(typed->data(), typed->data() + typed->size(), value);
  if (error != std::errc{} || end != typed->data() + typed->size() || typed->empty() ||
      (*typed)[0] == '+' || value < least || value > most) {
    usage_error(run.console, command,
                std::string(name) + " takes a whole number from " + std::to_string(least) +
                    " to " + std::to_string(most) + ", not " + quoted(*typed));
    return std::nullopt;
  }
  return value;
}

}  // namespace sales
