/*
 * Checks the page's colour pairs against the contrast minimums. luminance turns a "#rrggbb" colour
 * into relative luminance, and contrast forms the ratio of two of those. The first test confirms
 * the measure on known pairs; the others require 4.5 for each text-on-background pair and 3.0 for
 * each bar against the page.
 */
#include "page_colours.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace sales {
namespace {

// Relative luminance of an sRGB colour written "#rrggbb".
double luminance(std::string_view colour) {
  double channels[3];
  for (int i = 0; i < 3; ++i) {
    // The substring at 1 + 2i skips the '#' and takes two hex digits: red at 1, green at 3, blue
    // at 5. Each is scaled from 0..255 to 0..1.
    const double value =
        std::stoi(std::string(colour.substr(1 + 2 * static_cast<std::size_t>(i), 2)), nullptr, 16) / 255.0;
    // Linearises the sRGB channel: straight division below the 0.04045 knee, the 2.4 power curve
    // above it. A value of 1.0 stays 1.0.
    channels[i] = value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  }
  // The weights sum to 1, so white gives 1 and black gives 0.
  return 0.2126 * channels[0] + 0.7152 * channels[1] + 0.0722 * channels[2];
}

double contrast(std::string_view a, std::string_view b) {
  const double la = luminance(a), lb = luminance(b);
  // Lighter over darker makes the argument order irrelevant; the 0.05 offset keeps black finite.
  // For black and white, (1 + 0.05) / (0 + 0.05) = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(PageColours, ContrastOfTheMeasureItself) {
  EXPECT_NEAR(contrast("#000000", "#ffffff"), 21.0, 1e-9);
  // Mid grey lands just under 4.5, so it would fail the text test below.
  EXPECT_NEAR(contrast("#777777", "#ffffff"), 4.48, 0.01);
}

TEST(PageColours, TextIsReadableOnEveryBackgroundItStandsOn) {
  const struct {
    std::string_view text, background;
  } pairs[] = {
      {colours::kText, colours::kBackground},     {colours::kText, colours::kPanel},
      {colours::kText, colours::kOwingRow},       {colours::kMuted, colours::kBackground},
      {colours::kMuted, colours::kPanel},         {colours::kOwingText, colours::kOwingRow},
      {colours::kOwingText, colours::kPanel},     {colours::kOwingText, colours::kBackground},
  };
  for (const auto& pair : pairs) {
    EXPECT_GE(contrast(pair.text, pair.background), 4.5) << pair.text << " on " << pair.background;
  }
}

TEST(PageColours, BarsStandOutFromThePage) {
  std::vector<std::string_view> bars = {colours::kInvoiced, colours::kReceived};
  bars.insert(bars.end(), std::begin(colours::kAge), std::end(colours::kAge));
  // Bars are measured only against kBackground.
  for (const auto bar : bars) EXPECT_GE(contrast(bar, colours::kBackground), 3.0) << bar;
  // The two series side by side, told apart by more than their hue.
  EXPECT_GE(contrast(colours::kInvoiced, colours::kReceived), 1.3);
}

}  // namespace
}  // namespace sales
