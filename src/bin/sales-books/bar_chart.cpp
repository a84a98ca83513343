/*
 * Draws the ledger's money figures as inline SVG text. rands_of turns each money text into a
 * number. column_chart_svg fits a round-step scale around the lowest and highest figure and zero,
 * then lays out one slot per group with one bar per series. stacked_bar_svg divides a fixed-width
 * bar among segments by their positive share. Both append to a single string, pass every caller
 * text through the html_text helpers, and write coordinates through number().
 */
#include "bar_chart.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include "format_text.hpp"

#include "html_text.hpp"
#include "page_colours.hpp"

namespace sales {
namespace {

// The drawing's own units; the page scales the whole to its width.
constexpr double kLeft = 84;    // room for the scale's labels
constexpr double kRight = 12;
constexpr double kTop = 16;
constexpr double kPlot = 220;   // height of the plot
constexpr double kBottom = 64;  // room for the slanted group labels
constexpr double kSlot = 34;    // width of one group

// Every coordinate and size in the markup goes through here, so all of them carry one decimal
// place.
std::string number(double value) { return fixed_decimal(value, 1); }

// A step for about four lines of scale: 1, 2 or 5 times a power of ten.
double round_step(double span) {
  const double raw = span / 4;
  // This is the power of ten at or below raw. A span of 1500 gives raw 375 and power 100, so the
  // loop rejects 100 and 200 and settles on 500.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double times : {1.0, 2.0, 5.0}) {
    // The 1e-9 slack lets a multiple that equals raw, computed a hair low, still be chosen instead
    // of jumping to the next step.
    if (times * power >= raw * (1 - 1e-9)) return times * power;
  }
  // This is reached when raw lies above five times the power; raw 600 takes 1000.
  return 10 * power;
}

std::string scale_label(double rands, double step) {
  // Adding step again and again can leave the zero tick at a tiny nonzero value. Snapping anything
  // under half a step to zero keeps it from printing as R-0.
  if (std::abs(rands) < step / 2) rands = 0.0;
  // Steps of a rand or more print whole rands. Smaller steps, such as 0.5 for a chart of all
  // zeros, print cents.
  return "R" + fixed_decimal(rands, step >= 1 ? 0 : 2);
}

void append_title(std::string& out, std::string_view text) {
  out += "<title>";
  append_html_text(out, text);
  out += "</title>";
}

}  // namespace

// The text needs a leading R and a number filling the rest of it. A missing R, trailing
// characters, an empty text or a number out of a double's range all give 0.
double rands_of(std::string_view money) {
  if (!money.starts_with('R')) return 0;
  money.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(money.data(), money.data() + money.size(), value);
  if (error != std::errc{} || end != money.data() + money.size()) return 0;
  return value;
}

std::string column_chart_svg(const ColumnChart& chart) {
  // Both bounds start at zero, so the scale always includes the zero line, even when every figure
  // has the same sign.
  double low = 0, high = 0;
  for (const auto& group : chart.groups) {
    for (const auto& figure : group.figures) {
      low = std::min(low, rands_of(figure));
      high = std::max(high, rands_of(figure));
    }
  }
  // With every figure zero, or no figures at all, the span would be zero and round_step would take
  // log10 of zero. Widening it to one rand gives R0.00 to R1.00 in steps of 0.50.
  if (high - low <= 0) high = low + 1;
  const double step = round_step(high - low);
  // The bounds are rounded outward to whole steps. Figures -400 and 900 give step 500, bottom -500
  // and top 1000.
  const double bottom = std::floor(low / step) * step;
  const double top = std::ceil(high / step) * step;
  // Top maps to kTop and bottom to kTop + kPlot. On a 0 to 1500 scale, R750 lands at 16 + 110 =
  // 126.
  const auto y_of = [&](double rands) { return kTop + (top - rands) / (top - bottom) * kPlot; };

  // The chart is at least one slot wide, so a chart with no groups still has room to draw. Three
  // groups give 84 + 102 + 12 = 198.
  const double width = kLeft + kSlot * static_cast<double>(std::max<std::size_t>(chart.groups.size(), 1)) + kRight;
  const double height = kTop + kPlot + kBottom;
  std::string out;
  out.reserve(4096 + chart.groups.size() * chart.series.size() * 160);
  out += format_text(
      "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {} {}\" role=\"img\" "
      "aria-labelledby=\"{}-title {}-desc\">",
      number(width), number(height), chart.id, chart.id);
  out += format_text("<title id=\"{}-title\">", chart.id);
  append_html_text(out, chart.title);
  out += format_text("</title><desc id=\"{}-desc\">", chart.id);
  append_html_text(out, chart.description);
  out += "</desc>";

  out += format_text("<g class=\"scale\" font-size=\"12\" fill=\"{}\">", colours::kMuted);
  // The half-step slack keeps the top line even when repeated additions of step drift slightly
  // past top.
  for (double at = bottom; at <= top + step / 2; at += step) {
    const std::string y = number(y_of(at));
    out += format_text("<line x1=\"{}\" x2=\"{}\" y1=\"{}\" y2=\"{}\" stroke=\"{}\"/>", number(kLeft),
                       number(width - kRight), y, y, colours::kGrid);
    out += format_text("<text x=\"{}\" y=\"{}\" text-anchor=\"end\" dominant-baseline=\"middle\">{}</text>",
                       number(kLeft - 6), y, scale_label(at, step));
  }
  out += "</g>";

  const double gap = 6;
  // The series share the slot less the gap, so two series get 14 units each. The max guards the
  // division when there are no series.
  const double bar_width =
      (kSlot - gap) / static_cast<double>(std::max<std::size_t>(chart.series.size(), 1));
  // Every bar starts at this line: positive figures rise from it and negative ones hang below it.
  const double zero = y_of(0);
  out += "<g class=\"bars\">";
  for (std::size_t g = 0; g < chart.groups.size(); ++g) {
    const auto& group = chart.groups[g];
    const double slot_x = kLeft + kSlot * static_cast<double>(g) + gap / 2;
    for (std::size_t s = 0; s < chart.series.size(); ++s) {
      // A group short of figures still gets one bar per series, drawn as zero, so the number of
      // bars is always groups times series.
      const std::string_view figure =
          s < group.figures.size() ? std::string_view(group.figures[s]) : std::string_view("R0.00");
      const double y = y_of(rands_of(figure));
      // The rect's top is the higher of the bar's two ends, and its height is the distance between
      // them, which works for both signs.
      out += format_text(
          "<rect class=\"bar\" data-series=\"{}\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\">",
          html_text(chart.series[s].name), number(slot_x + bar_width * static_cast<double>(s)),
          number(std::min(y, zero)), number(bar_width), number(std::abs(zero - y)), chart.series[s].colour);
      // The hover title repeats the figure text exactly as given, not the parsed number.
      append_title(out, format_text("{} {}: {}", group.label, chart.series[s].name, figure));
      out += "</rect>";
    }
  }
  out += format_text("</g><line class=\"zero\" x1=\"{}\" x2=\"{}\" y1=\"{}\" y2=\"{}\" stroke=\"{}\"/>",
                     number(kLeft), number(width - kRight), number(zero), number(zero), colours::kText);

  out += format_text("<g class=\"labels\" font-size=\"12\" fill=\"{}\">", colours::kMuted);
  for (std::size_t g = 0; g < chart.groups.size(); ++g) {
    // Each label is anchored at the middle of its slot, 10 units below the plot. It is turned -50
    // degrees about that point, with its end at the anchor, so long labels fit the narrow slot.
    const double x = kLeft + kSlot * (static_cast<double>(g) + 0.5);
    const double y = kTop + kPlot + 10;
    out += format_text("<text x=\"{}\" y=\"{}\" text-anchor=\"end\" transform=\"rotate(-50 {} {})\">",
                       number(x), number(y), number(x), number(y));
    append_html_text(out, chart.groups[g].label);
    out += "</text>";
  }
  out += "</g></svg>";
  return out;
}

std::string stacked_bar_svg(std::string_view id, std::string_view title,
                            std::span<const BarSegment> segments) {
  constexpr double kWidth = 600, kHeight = 36, kGap = 2;
  double whole = 0;
  // Only positive figures count toward the whole, so a negative segment takes no length.
  for (const auto& segment : segments) whole += std::max(0.0, rands_of(segment.figure));
  std::string description;
  for (const auto& segment : segments) {
    if (!description.empty()) description += "; ";
    description += format_text("{} {} ({})", segment.label, segment.figure, segment.detail);
  }

  std::string out = format_text(
      "<svg class=\"stacked\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {} {}\" role=\"img\" "
      "aria-labelledby=\"{}-title {}-desc\">",
      number(kWidth), number(kHeight), id, id);
  out += format_text("<title id=\"{}-title\">", id);
  append_html_text(out, title);
  out += format_text("</title><desc id=\"{}-desc\">", id);
  append_html_text(out, description);
  out += "</desc>";
  // When there is nothing positive to share out, an outline marks the empty bar, and every segment
  // below gets zero width without any division.
  if (whole <= 0) {
    out += format_text("<rect x=\"0.5\" y=\"0.5\" width=\"{}\" height=\"{}\" fill=\"none\" stroke=\"{}\"/>",
                       number(kWidth - 1), number(kHeight - 1), colours::kMuted);
  }
  double x = 0;
  for (const auto& segment : segments) {
    const double share = whole > 0 ? std::max(0.0, rands_of(segment.figure)) / whole : 0;
    const double length = share * kWidth;
    // Segments longer than 4 lose a 2-unit gap that separates them. x still advances by the full
    // length, so positions stay true: R300 of R600 spans 300 and draws 298.
    const double drawn = std::max(0.0, length - (length > kGap * 2 ? kGap : 0));
    out += format_text("<rect class=\"bar\" x=\"{}\" y=\"0\" width=\"{}\" height=\"{}\" fill=\"{}\">",
                       number(x), number(drawn), number(kHeight), segment.colour);
    append_title(out, format_text("{}: {} ({})", segment.label, segment.figure, segment.detail));
    out += "</rect>";
    x += length;
  }
  out += "</svg>";
  return out;
}

}  // namespace sales
