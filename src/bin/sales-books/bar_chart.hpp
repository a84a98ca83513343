// Bar charts as inline SVG: no script, no font and no file from elsewhere,
// so that the page draws them opened from disk with every request refused.
// Each bar carries its exact figure as a <title> (shown on hover, read by
// screen readers); the chart as a whole has a title and a description as
// its text alternative. Every text that goes in is escaped here.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sales {

// The value of a money text ("R1500.00", "R-0.50") in rands, near enough to
// draw it; 0 for a text that is not one.
double rands_of(std::string_view money);

struct ChartSeries {
  std::string_view name;    // "invoiced"
  std::string_view colour;  // "#1f5fa8"
};

// One place on the axis (a month), with one figure per series, each a
// money text as the page shows it.
struct ChartGroup {
  std::string label;
  std::vector<std::string> figures;
};

struct ColumnChart {
  std::string id;  // unique in the page; names the title and description
  std::string title;
  std::string description;
  std::vector<ChartSeries> series;
  std::vector<ChartGroup> groups;
};

// Side-by-side columns per group, a scale in rands on the left (round
// steps, from zero or below it when a figure is negative), group labels
// underneath. Every group gets one <rect class="bar"> per series, an empty
// one included, so the bars can be counted.
std::string column_chart_svg(const ColumnChart& chart);

struct BarSegment {
  std::string label;   // "0–30 days"
  std::string figure;  // money text
  std::string detail;  // "2 sales"
  std::string_view colour;
};

// One horizontal bar cut into segments by their share of the whole (those
// of nothing or less take no room but keep their <rect>).
std::string stacked_bar_svg(std::string_view id, std::string_view title,
                            std::span<const BarSegment> segments);

}  // namespace sales
