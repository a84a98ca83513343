// Filling "{}" in a pattern, in order, with texts and whole numbers: the
// little of std::format the page needs, which this compiler lacks.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace sales {

namespace format_detail {

inline void append_value(std::string& out, std::string_view text) { out.append(text); }
inline void append_value(std::string& out, const std::string& text) { out.append(text); }
inline void append_value(std::string& out, const char* text) { out.append(text); }
template <std::integral T>
  requires(!std::same_as<T, char> && !std::same_as<T, bool>)
void append_value(std::string& out, T number) {
  out.append(std::to_string(number));
}

}  // namespace format_detail

// Each "{}" of `pattern` takes the next argument; a pattern with more "{}"
// than arguments keeps the rest as they are.
template <typename... Args>
std::string format_text(std::string_view pattern, const Args&... args) {
  std::string out;
  out.reserve(pattern.size() + 16 * sizeof...(args));
  const auto next = [&](const auto& value) {
    const std::size_t at = pattern.find("{}");
    if (at == std::string_view::npos) return;
    out.append(pattern.substr(0, at));
    format_detail::append_value(out, value);
    pattern.remove_prefix(at + 2);
  };
  (next(args), ...);
  out.append(pattern);
  return out;
}

// `value` with exactly `decimals` digits after the point ("12.5" for 12.5
// and 1), no exponent, "-" only for a value that shows as other than zero.
std::string fixed_decimal(double value, int decimals);

}  // namespace sales
