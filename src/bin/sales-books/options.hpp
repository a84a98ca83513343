// The words after a command's name: options (--from 2025-03, --from=2025-03,
// -O csv, -Ocsv) and the words that are not options.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sales {

struct OptionRule {
  std::string_view name;  // "--from", "-O", "--by-customer"
  bool takes_value;
};

struct ParsedOptions {
  std::map<std::string, std::string, std::less<>> values;  // a flag's value is ""
  std::vector<std::string> words;

  bool has(std::string_view name) const { return values.contains(name); }
  std::optional<std::string> value(std::string_view name) const;
};

// The words read by the rules; a message naming the fault otherwise (an
// option not known, one given twice, a value missing). "--" ends options.
std::expected<ParsedOptions, std::string> parse_options(std::span<const std::string> args,
                                                        std::span<const OptionRule> rules);

}  // namespace sales
