// What the listing commands share: reading their options (-O among them)
// with one set of messages, and the note on lines not counted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "command.hpp"
#include "options.hpp"
#include "output.hpp"

namespace sales {

struct ListingOptions {
  ParsedOptions parsed;
  Format format = Format::text;
};

// The command's options, -O included, and no other words; nothing after a
// usage error has been said (the command then returns kUsage).
std::optional<ListingOptions> read_listing_options(const Run& run, std::string_view command,
                                                   std::initializer_list<OptionRule> rules);

// A YYYY-MM-DD option's day (the clock's day when not given), a YYYY-MM
// option's month, a whole number's value within [least, most]; nothing
// after a usage error has been said.
std::optional<std::int64_t> day_option(const Run& run, std::string_view command,
                                       const ParsedOptions& parsed, std::string_view name);
std::optional<std::optional<std::int64_t>> month_option(const Run& run, std::string_view command,
                                                        const ParsedOptions& parsed,
                                                        std::string_view name);
std::optional<std::int64_t> number_option(const Run& run, std::string_view command,
                                          const ParsedOptions& parsed, std::string_view name,
                                          std::int64_t fallback, std::int64_t least,
                                          std::int64_t most);

}  // namespace sales
