/*
 * Tests both conversions against fixed byte strings and by a round trip of every scalar value.
 * Unpaired or reversed surrogates must each become one U+FFFD in UTF-8. Bad UTF-8 must become one
 * U+FFFD for each sequence that decode cuts.
 */
#include "vendor_ledger/text/utf16.hpp"

#include <gtest/gtest.h>

#include <string>

#include "vendor_ledger/text/utf8.hpp"

namespace vendor_ledger::utf16 {
namespace {

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  // In the last case the first high unit is followed by another high, so only it is replaced and
  // the pair after it still decodes.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", ""},
      {u"cm-ha4b1", "cm-ha4b1"},
      {u"\u00E9t\u00E9 \u2014 \u00D7", "\xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xC3\x97"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {std::u16string{0xD800}, "\xEF\xBF\xBD"},                      // high alone
      {std::u16string{0xDC00, u'x'}, "\xEF\xBF\xBDx"},               // low alone
      {std::u16string{u'a', 0xD83D}, "a\xEF\xBF\xBD"},               // high at the end
      {std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // the wrong way round
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& [wide, narrow] : cases) EXPECT_EQ(to_utf8(wide), narrow) << narrow;
}

TEST(Utf16, BadUtf8BecomesOneReplacementCharacterPerSequence) {
  // ED allows second bytes only up to 9F, so ED, A0 and 80 are cut one byte each, giving three
  // replacements, while the truncated F0 9F 98 is one cut sequence.
  const std::pair<std::string, std::u16string> cases[] = {
      {"\xFF", u"\uFFFD"},
      {"a\xE2\x80", u"a\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xF0\x9F\x98", u"\uFFFD"},
  };
  for (const auto& [narrow, wide] : cases) EXPECT_EQ(from_utf8(narrow), wide) << narrow;
}

TEST(Utf16, EveryScalarValueGoesThereAndBack) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Jumps over the surrogate block, which append must not be given.
    if (c == 0xD800) c = 0xE000;
    std::string narrow;
    utf8::append(narrow, c);
    const std::u16string wide = from_utf8(narrow);
    // One unit below 0x10000 and two from there on.
    ASSERT_EQ(wide.size(), c < 0x10000 ? 1u : 2u) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(to_utf8(wide), narrow) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace vendor_ledger::utf16
