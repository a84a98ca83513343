/*
 * Tests the chart drawing by reading the produced SVG back with regular expressions. bars_of pulls
 * each bar's y, width, height and title out of the markup, and count tallies occurrences of a
 * text. The tests check bar counts, titles, proportions, scale labels and escaping against
 * hand-worked figures. two_series wraps the groups a test supplies in a fixed two-series column
 * chart.
 */
#include "bar_chart.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace sales {
namespace {

struct Bar {
  double y, height, width;
  std::string title;
};

// The <rect class="bar"> elements of a drawing, in order.
std::vector<Bar> bars_of(const std::string& svg) {
  // This matches only bars whose title is the first child element. An x attribute, when present,
  // must sit directly before y, which covers both chart kinds.
  static const std::regex bar(
      R"re(<rect class="bar"[^>]*? (?:x="[^"]*" )?y="([^"]*)" width="([^"]*)" height="([^"]*)"[^>]*><title>([^<]*)</title></rect>)re");
  std::vector<Bar> bars;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bar); it != std::sregex_iterator(); ++it) {
    // Capture 3 is the height and capture 2 the width, placed in Bar's field order.
    bars.push_back({std::stod((*it)[1]), std::stod((*it)[3]), std::stod((*it)[2]), (*it)[4]});
  }
  return bars;
}

std::size_t count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  // Searching restarts one character past each hit, so overlapping occurrences are counted too.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

ColumnChart two_series(std::vector<ChartGroup> groups) {
  return {.id = "c",
          .title = "Per month",
          .description = "figures",
          .series = {{"invoiced", "#1f5fa8"}, {"received", "#b35a00"}},
          .groups = std::move(groups)};
}

TEST(RandsOf, ReadsMoneyTexts) {
  // A text without the R, with stray letters, or empty reads as 0. A figure too long for an exact
  // double still reads, to the nearest double.
  const struct {
    std::string_view text;
    double rands;
  } cases[] = {{"R1500.00", 1500}, {"R0.05", 0.05},  {"R-0.50", -0.5}, {"R0.00", 0},
               {"1500.00", 0},     {"R15a.00", 0},   {"", 0},          {"R123456789012345678901.23", 1.2345678901234568e20}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(rands_of(c.text), c.rands) << c.text;
}

TEST(ColumnChart, OneBarPerSeriesAndGroupEachTitledWithItsExactFigure) {
  const std::string svg = column_chart_svg(
      two_series({{"2025-03", {"R1500.00", "R750.00"}}, {"2025-04", {"R0.00", "R1500.00"}}, {"2025-05", {"R0.01", "R0.00"}}}));
  const auto bars = bars_of(svg);
  ASSERT_EQ(bars.size(), 6u);
  const char* titles[] = {"2025-03 invoiced: R1500.00", "2025-03 received: R750.00", "2025-04 invoiced: R0.00",
                          "2025-04 received: R1500.00", "2025-05 invoiced: R0.01",   "2025-05 received: R0.00"};
  for (std::size_t i = 0; i < bars.size(); ++i) EXPECT_EQ(bars[i].title, titles[i]);
  // Heights in proportion to the figures, all from one zero line.
  EXPECT_NEAR(bars[0].height, 2 * bars[1].height, 0.15);
  EXPECT_NEAR(bars[0].height, bars[3].height, 0.05);
  EXPECT_EQ(bars[2].height, 0);
  // Bars in one group share a bottom edge, which is the zero line.
  EXPECT_NEAR(bars[0].y + bars[0].height, bars[1].y + bars[1].height, 0.05);
  // Only the outer svg element carries role img; the bars inside it are not separate images.
  EXPECT_EQ(count(svg, "role=\"img\""), 1u);
  EXPECT_NE(svg.find("<title id=\"c-title\">Per month</title><desc id=\"c-desc\">figures</desc>"), std::string::npos);
  EXPECT_NE(svg.find("aria-labelledby=\"c-title c-desc\""), std::string::npos);
}

TEST(ColumnChart, ScaleInRandsInRoundStepsCoveringEveryFigure) {
  // Worked cases for round_step. R1600 gives step 500 and top 2000. R-400 with R900 gives a scale
  // from -500 to 1000. All zeros give cent labels, and R0.40 gives raw 0.1 and so step 0.1. The
  // huge figure gives step 5e16 and top 1e17.
  const struct {
    std::vector<std::string> figures;
    std::vector<std::string> labels;
  } cases[] = {
      {{"R1500.00", "R750.00"}, {">R0<", ">R500<", ">R1000<", ">R1500<"}},
      {{"R1600.00", "R0.00"}, {">R0<", ">R500<", ">R2000<"}},
      {{"R-400.00", "R900.00"}, {">R-500<", ">R0<", ">R1000<"}},
      {{"R0.00", "R0.00"}, {">R0.00<", ">R0.50<", ">R1.00<"}},
      {{"R0.40", "R0.00"}, {">R0.00<", ">R0.10<", ">R0.40<"}},
      {{"R92233720368547758.07", "R0.00"}, {">R0<", ">R100000000000000000<"}},
  };
  // This catches a NaN or infinity written into an attribute or a text, such as log10 of a zero
  // span would produce.
  const std::regex not_a_number("[\">]R?-?(nan|inf)");
  for (const auto& c : cases) {
    const std::string svg = column_chart_svg(two_series({{"m", c.figures}}));
    for (const auto& label : c.labels) EXPECT_NE(svg.find(label), std::string::npos) << label << " in " << svg;
    EXPECT_FALSE(std::regex_search(svg, not_a_number)) << svg;
    // This checks the snap-to-zero in scale_label.
    EXPECT_EQ(svg.find(">R-0<"), std::string::npos);
  }
}

TEST(ColumnChart, NegativeFigureHangsBelowTheZeroLine) {
  const std::string svg = column_chart_svg(two_series({{"m", {"R-500.00", "R1000.00"}}}));
  const auto bars = bars_of(svg);
  ASSERT_EQ(bars.size(), 2u);
  // The received bar ends at the zero line, where the negative one starts.
  EXPECT_NEAR(bars[1].y + bars[1].height, bars[0].y, 0.05);
  EXPECT_NEAR(bars[1].height, 2 * bars[0].height, 0.15);
}

TEST(ColumnChart, TextsGoInAsCharactersOnly) {
  // Markup in a group label, the title and the description must all come out as escaped
  // characters.
  ColumnChart chart = two_series({{"<script>alert(1)</script>", {"R1.00", "R2.00"}}});
  chart.title = "\"><img src=x onerror=alert(1)>";
  chart.description = "a & b";
  const std::string svg = column_chart_svg(chart);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("<img"), std::string::npos);
  EXPECT_NE(svg.find("&lt;script&gt;alert(1)&lt;/script&gt; invoiced: R1.00"), std::string::npos);
  EXPECT_NE(svg.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(svg.find("a &amp; b"), std::string::npos);
}

TEST(StackedBar, SegmentsShareTheLengthByTheirFigures) {
  const BarSegment segments[] = {{"0–30 days", "R300.00", "1 sale", "#111111"},
                                 {"31–60 days", "R0.00", "0 sales", "#222222"},
                                 {"61–90 days", "R100.00", "2 sales", "#333333"},
                                 {"over 90 days", "R200.00", "1 sale", "#444444"}};
  const std::string svg = stacked_bar_svg("s", "Owing by age", segments);
  const auto bars = bars_of(svg);
  ASSERT_EQ(bars.size(), 4u);
  // The figures total R600, which matches the width of 600, so each segment's length equals its
  // rands.
  EXPECT_NEAR(bars[0].width + 2, 300, 0.1);  // half of 600, less the gap after it
  EXPECT_EQ(bars[1].width, 0);
  EXPECT_NEAR(bars[2].width + 2, 100, 0.1);
  EXPECT_NEAR(bars[3].width + 2, 200, 0.1);
  EXPECT_EQ(bars[2].title, "61–90 days: R100.00 (2 sales)");
  EXPECT_NE(svg.find("<desc id=\"s-desc\">0–30 days R300.00 (1 sale); 31–60 days R0.00 (0 sales); "),
            std::string::npos);
  // No outline is drawn when there is something to share.
  EXPECT_EQ(svg.find("fill=\"none\""), std::string::npos);
}

TEST(StackedBar, NothingOwingDrawsAnEmptyOutline) {
  const BarSegment segments[] = {{"0–30 days", "R0.00", "0 sales", "#111111"},
                                 {"over 90 days", "R-5.00", "1 sale", "#444444"}};
  const std::string svg = stacked_bar_svg("s", "Owing by age", segments);
  const auto bars = bars_of(svg);
  ASSERT_EQ(bars.size(), 2u);
  // R-5.00 counts as nothing, so the whole is zero and both widths stay zero without any division.
  EXPECT_EQ(bars[0].width, 0);
  EXPECT_EQ(bars[1].width, 0);
  EXPECT_NE(svg.find("fill=\"none\""), std::string::npos);
  EXPECT_FALSE(std::regex_search(svg, std::regex("[\">]-?(nan|inf)")));
}

}  // namespace
}  // namespace sales
