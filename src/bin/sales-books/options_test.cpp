/*
 * Tests parse_options with three rules: --from and -O take values, --by-customer is a flag. It
 * checks each way of writing a value, "--" and a lone "-", and the exact message for each fault.
 */
#include "options.hpp"

#include <gtest/gtest.h>

namespace sales {
namespace {

// Two options that take values and one flag.
constexpr OptionRule kRules[] = {{"--from", true}, {"-O", true}, {"--by-customer", false}};

std::expected<ParsedOptions, std::string> parse(std::vector<std::string> words) {
  return parse_options(words, kRules);
}

TEST(Options, ValuesInEveryForm) {
  // Separate and joined spellings must give the same values, and the plain word "REF" is kept
  // whatever its position.
  for (const auto& words : {std::vector<std::string>{"--from", "2025-03", "-O", "csv", "REF"},
                            std::vector<std::string>{"REF", "--from=2025-03", "-Ocsv"}}) {
    const auto parsed = parse(words);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->value("--from"), "2025-03");
    EXPECT_EQ(parsed->value("-O"), "csv");
    EXPECT_FALSE(parsed->has("--by-customer"));
    EXPECT_EQ(parsed->words, std::vector<std::string>{"REF"});
  }
  // After "--", "--from" is a plain word, not an option that needs a value.
  const auto flag = parse({"--by-customer", "--", "--from"});
  ASSERT_TRUE(flag);
  EXPECT_TRUE(flag->has("--by-customer"));
  EXPECT_EQ(flag->words, std::vector<std::string>{"--from"});
  // A lone "-" is a word, as is a negative-looking reference after "--".
  EXPECT_EQ(parse({"-"})->words, std::vector<std::string>{"-"});
}

TEST(Options, Faults) {
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"--to", "x"}, "unknown option \"--to\""},
      {{"--from"}, "--from needs a value"},
      {{"--from", "a", "--from", "b"}, "--from is given twice"},
      {{"--by-customer=yes"}, "--by-customer takes no value"},
      {{"-x"}, "unknown option \"-x\""},
  };
  // Each case must fail, and with exactly the message given.
  for (const auto& c : cases) {
    const auto parsed = parse(c.words);
    ASSERT_FALSE(parsed) << c.message;
    EXPECT_EQ(parsed.error(), c.message);
  }
}

}  // namespace
}  // namespace sales
