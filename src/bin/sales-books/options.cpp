/*
 * Parses a command's words against a set of rules in one pass. Option values go into a map keyed
 * by name, and every other word goes into a list in order. The first fault (an unknown option, one
 * given twice, a flag given a value, a value missing) ends the parse with its message.
 */
#include "options.hpp"

#include <algorithm>

namespace sales {

// Returns a copy of the value; a flag's value is the empty string.
std::optional<std::string> ParsedOptions::value(std::string_view name) const {
  const auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

std::expected<ParsedOptions, std::string> parse_options(std::span<const std::string> args,
                                                        std::span<const OptionRule> rules) {
  ParsedOptions parsed;
  bool options_over = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A word shorter than two characters or not starting with '-' is a plain word, so a lone "-"
    // is one. After "--" every word is.
    if (options_over || word.size() < 2 || word[0] != '-') {
      parsed.words.push_back(word);
      continue;
    }
    if (word == "--") {
      options_over = true;
      continue;
    }
    // "--name=value", and for a one-letter option "-Xvalue".
    std::string name = word, value;
    bool joined = false;
    if (word.starts_with("--")) {
      if (const auto eq = word.find('='); eq != std::string::npos) {
        name = word.substr(0, eq);
        value = word.substr(eq + 1);
        joined = true;
      }
    } else if (word.size() > 2) {
      name = word.substr(0, 2);
      value = word.substr(2);
      joined = true;
    }
    const auto rule = std::find_if(rules.begin(), rules.end(),
                                   [&](const OptionRule& s) { return s.name == name; });
    if (rule == rules.end()) return std::unexpected("unknown option \"" + name + "\"");
    // Duplicates are found by name, so "--from=a --from b" is refused even though the two are
    // spelled differently.
    if (parsed.values.contains(name)) return std::unexpected(name + " is given twice");
    if (!rule->takes_value) {
      // A joined value on a flag is refused: "--by-customer=yes", or "-vx", which reads as "-v"
      // with value "x".
      if (joined) return std::unexpected(name + " takes no value");
    } else if (!joined) {
      if (i + 1 == args.size()) return std::unexpected(name + " needs a value");
      // The next word is taken as the value as it stands, even if it starts with '-'.
      value = args[++i];
    }
    parsed.values.emplace(name, value);
  }
  return parsed;
}

}  // namespace sales
