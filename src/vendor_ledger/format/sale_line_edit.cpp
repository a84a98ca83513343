#include "vendor_ledger/format/sale_line_edit.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "vendor_ledger/format/sale_fast_reader.hpp"
#include "vendor_ledger/format/sale_format.hpp"

namespace vendor_ledger {
namespace {

// Where one member of the line's object stands.
struct Member {
  std::string key;  // as the reader sees it, escapes undone
  std::size_t value_begin, value_end;
};

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the string that opens at `at`.
std::size_t string_end(std::string_view line, std::size_t at) {
  for (++at; at < line.size(); ++at) {
    if (line[at] == '\\') {
      ++at;
    } else if (line[at] == '"') {
      return at + 1;
    }
  }
  return line.size();
}

// The end of the value that starts at `at`: a string, an object or array
// (strings inside it skipped), or a number or literal.
std::size_t value_end(std::string_view line, std::size_t at) {
  if (line[at] == '"') return string_end(line, at);
  if (line[at] == '{' || line[at] == '[') {
    int depth = 0;
    while (at < line.size()) {
      const char c = line[at];
      if (c == '"') {
        at = string_end(line, at);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return at + 1;
      ++at;
    }
    return at;
  }
  while (at < line.size() && line[at] != ',' && line[at] != '}' && line[at] != ']' &&
         !is_json_white_space(line[at])) {
    ++at;
  }
  return at;
}

std::size_t skip_white_space(std::string_view line, std::size_t at) {
  while (at < line.size() && is_json_white_space(line[at])) ++at;
  return at;
}

// The members of the object `line` holds, in order. The line has already
// been read as a record, so it is well-formed JSON; anything unexpected
// gives nothing, and the caller refuses to edit.
std::optional<std::vector<Member>> members_of(std::string_view line) {
  std::vector<Member> members;
  std::size_t at = skip_white_space(line, 0);
  if (at >= line.size() || line[at] != '{') return std::nullopt;
  at = skip_white_space(line, at + 1);
  if (at < line.size() && line[at] == '}') return members;
  while (at < line.size() && line[at] == '"') {
    const std::size_t key_end = string_end(line, at);
    const auto key = nlohmann::json::parse(line.substr(at, key_end - at), nullptr, false);
    if (!key.is_string()) return std::nullopt;
    at = skip_white_space(line, key_end);
    if (at >= line.size() || line[at] != ':') return std::nullopt;
    at = skip_white_space(line, at + 1);
    if (at >= line.size()) return std::nullopt;
    const std::size_t end = value_end(line, at);
    members.push_back({key.get<std::string>(), at, end});
    at = skip_white_space(line, end);
    if (at < line.size() && line[at] == '}') return members;
    if (at >= line.size() || line[at] != ',') return std::nullopt;
    at = skip_white_space(line, at + 1);
  }
  return std::nullopt;
}

std::optional<std::string> edited(std::string_view line, const Sale& before, const Sale& after) {
  Sale scratch;
  if (fast_read_sale_line(line, scratch) == FastRead::canonical) return sale_json(after);
  if (line.substr(skip_white_space(line, 0)).starts_with('[')) return sale_json(after);

  const auto members = members_of(line);
  if (!members || members->empty()) return std::nullopt;
  std::string out;
  std::size_t copied = 0;
  const auto member_named = [&](std::string_view name) -> const Member* {
    for (const Member& member : *members) {
      if (member.key == name) return &member;
    }
    return nullptr;
  };
  // Values changed in place, in the order they stand in the line.
  for (const Member& member : *members) {
    for (std::size_t f = 0; f < kSaleFieldCount; ++f) {
      const auto field = static_cast<SaleField>(f);
      if (member.key != field_name(field) || same_field(before, after, field)) continue;
      out.append(line.substr(copied, member.value_begin - copied));
      append_field_value(out, after, field);
      copied = member.value_end;
    }
  }
  // Fields that had no member get one after the last member.
  const std::size_t last_end = members->back().value_end;
  out.append(line.substr(copied, last_end - copied));
  for (std::size_t f = 0; f < kSaleFieldCount; ++f) {
    const auto field = static_cast<SaleField>(f);
    if (same_field(before, after, field) || member_named(field_name(field)) != nullptr) continue;
    out += member_key(field).with_comma();
    append_field_value(out, after, field);
  }
  out.append(line.substr(last_end));
  return out;
}

}  // namespace

std::expected<std::string, std::string> edit_sale_line(std::string_view line, const Sale& before,
                                                       const Sale& after) {
  auto out = edited(line, before, after);
  // The reader is the judge: a line that would read as anything but the
  // changed record is never written.
  if (out) {
    const auto read = parse_sale_line(*out);
    if (read && *read == after) return std::move(*out);
  }
  return std::unexpected("the record's line could not be changed in place");
}

}  // namespace vendor_ledger
