/*
 * Tests html_text: the five markup characters become references, control characters become U+FFFD,
 * and across all printable ASCII no markup character is left and every '&' starts one of the five
 * references.
 */
#include "html_text.hpp"

#include <gtest/gtest.h>

namespace sales {
namespace {

TEST(HtmlText, WritesMarkupCharactersAsReferences) {
  const struct {
    std::string_view stored;
    std::string_view written;
  } cases[] = {
      {"Oak & Pine Joinery", "Oak &amp; Pine Joinery"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"O'Brien's", "O&#39;Brien&#39;s"},
      {"&amp;", "&amp;amp;"},
      {"Émile — Möbelbau", "Émile — Möbelbau"},
      {"", ""},
  };
  // "&amp;" becomes "&amp;amp;": text that already looks like a reference is escaped again, never
  // kept as markup. Non-ASCII letters pass unchanged.
  for (const auto& c : cases) EXPECT_EQ(html_text(c.stored), c.written) << c.stored;
}

TEST(HtmlText, ShowsControlCharactersAsReplacementCharacters) {
  // Only the escape byte 0x1b is replaced; the "[2J" after it is ordinary text and stays.
  EXPECT_EQ(html_text("a\x1b[2Jb"), "a\uFFFD[2Jb");
  EXPECT_EQ(html_text(std::string_view("a\0b", 3)), "a\uFFFDb");
  EXPECT_EQ(html_text("line\nbreak\r"), "line\uFFFDbreak\uFFFD");
  // U+0085 is two bytes in UTF-8 but a single control character, so it becomes one U+FFFD, and the
  // '<' after it is still escaped.
  EXPECT_EQ(html_text("\u0085<"), "\uFFFD&lt;");
}

TEST(HtmlText, LeavesNoMarkupCharacterBehind) {
  std::string all;
  // Every printable ASCII character from space (0x20) to '~' (0x7e).
  for (int c = 0x20; c < 0x7f; ++c) all += static_cast<char>(c);
  const std::string written = html_text(all);
  for (const char c : {'<', '>', '"', '\''}) {
    EXPECT_EQ(written.find(c), std::string::npos) << c;
  }
  // Every & left starts one of the references written here.
  for (std::size_t at = written.find('&'); at != std::string::npos; at = written.find('&', at + 1)) {
    const std::string_view rest = std::string_view(written).substr(at);
    EXPECT_TRUE(rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
                rest.starts_with("&quot;") || rest.starts_with("&#39;"))
        << rest;
  }
}

}  // namespace
}  // namespace sales
