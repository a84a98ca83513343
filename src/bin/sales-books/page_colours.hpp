// The page's colours, in one place so that a test can hold every pair that
// is read against each other to the contrast that low vision needs: 4.5:1
// for text, 3:1 for the bars and marks that carry a figure.
#pragma once

#include <string_view>

namespace sales::colours {

inline constexpr std::string_view kBackground = "#ffffff";
inline constexpr std::string_view kPanel = "#f3f5f7";  // behind the totals and table heads
inline constexpr std::string_view kText = "#1b1f24";
inline constexpr std::string_view kMuted = "#4d5560";  // captions, axis labels
inline constexpr std::string_view kGrid = "#d5d9de";   // guide lines only: they carry no figure
inline constexpr std::string_view kOwingRow = "#fcefed";
inline constexpr std::string_view kOwingText = "#a8201a";

inline constexpr std::string_view kInvoiced = "#1f5fa8";
inline constexpr std::string_view kReceived = "#b35a00";

// The four groups of debts by age, youngest first.
inline constexpr std::string_view kAge[4] = {"#2e7d32", "#86620a", "#c0392b", "#6a1b9a"};

}  // namespace sales::colours
