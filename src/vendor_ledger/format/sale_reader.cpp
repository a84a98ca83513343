// Reads one ledger line as a record.
//
// nlohmann-json checks the JSON syntax (strict RFC 8259: no comments, no
// trailing commas, valid UTF-8, paired surrogates) and reports the values in
// order through its SAX interface. The record rules are checked here, event by
// event, because the library's defaults differ from them: it keeps the last of
// two equal keys, reads -0 as the integer 0, skips a byte-order mark, and
// would read 1.0 where an integer is asked for. Stopping at the first event
// that breaks a rule makes the message name the leftmost fault.
//
// JSON sets no range on numbers, but the library refuses a whole text that
// holds one beyond a double's. Such a line is read a second time with each
// of those numbers written as a 0 of the same length, and the reader told
// which numbers they were: they are thrown away where no field is named and
// refused where one is, and every message reads as for the line itself.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "vendor_ledger/format/sale_format.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {
namespace {

using Json = nlohmann::json;

// The fields are numbered as the line format's table has them
// (sale_format.hpp): an array holds them in this order. A member of an
// object with any other name is passed over.
constexpr std::size_t kFieldCount = kSaleFieldCount;
constexpr std::size_t kUnknownField = kFieldCount;

std::size_t field_named(std::string_view key) {
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (kSaleFields[f].name == key) return f;
  }
  return kUnknownField;
}

// The first required field at or after `from`, or kFieldCount.
constexpr std::size_t first_required_from(std::size_t from) {
  while (from < kFieldCount && !kSaleFields[from].required) ++from;
  return from;
}
// An array may stop once it holds every required field.
constexpr std::size_t kShortestArray = [] {
  std::size_t last = 0;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (kSaleFields[f].required) last = f + 1;
  }
  return last;
}();

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A floating-point value as an error message shows it: the shortest digits
// that read back, laid out without an exponent (zeros fill up to the decimal
// point), always with a decimal point: 1e3 is 1000.0, 2^64 is
// 18446744073709552000.0.
std::string float_text(double value) {
  char scientific[64];
  const auto [end, ec] = std::to_chars(scientific, scientific + sizeof scientific, value,
                                       std::chars_format::scientific);
  const std::string_view text(scientific, ec == std::errc{} ? end : scientific);
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) return std::string(text);  // inf or nan

  std::string out;
  std::string_view mantissa = text.substr(0, e);
  if (mantissa.starts_with('-')) {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = text.substr(e + 1);
  if (exponent_text.starts_with('+')) exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
  }
  return out;
}

// A string as an error message quotes it, kept on one line.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u{";
          out += std::to_string(static_cast<unsigned>(c));
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// The first kQuotedCharacters characters of `text` (valid UTF-8), with "…"
// when there were more: a message quotes a line, and a line may be long.
constexpr std::size_t kQuotedCharacters = 40;
std::string cut_text(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == kQuotedCharacters) return std::string(text.substr(0, i)) + "\u2026";
  }
  return std::string(text);
}

// Which character of `line` (counting from 1) holds byte `at`.
std::size_t character_number(std::string_view line, std::size_t at) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i <= at && i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++characters;
  }
  return characters;
}

// One value as the SAX interface reports it: enough to store it in a field
// or to name it in a message.
struct Value {
  enum Kind { null, boolean, negative, unsigned_integer, floating, string, sequence, map };
  Kind kind;
  bool flag = false;
  std::int64_t negative_value = 0;
  std::uint64_t unsigned_value = 0;
  double float_value = 0;
  std::string* text = nullptr;

  std::string found() const {
    switch (kind) {
      case null: return "null";
      case boolean: return flag ? "boolean `true`" : "boolean `false`";
      case negative:
        // The library reports every number written with a minus sign here,
        // so 0 can only have been written as -0, which is not an integer.
        if (negative_value == 0) return "floating point `-0.0`";
        return "integer `" + std::to_string(negative_value) + "`";
      case unsigned_integer: return "integer `" + std::to_string(unsigned_value) + "`";
      case floating: return "floating point `" + float_text(float_value) + "`";
      case string: return "string " + quoted_text(*text);
      case sequence: return "sequence";
      case map: return "map";
    }
    return {};
  }

  // The value as a seller is told of it: short, a long text cut.
  std::string brief() const {
    switch (kind) {
      case null: return "null";
      case boolean: return flag ? "true" : "false";
      case negative: return negative_value == 0 ? "-0" : std::to_string(negative_value);
      case unsigned_integer: return std::to_string(unsigned_value);
      case floating: return float_text(float_value);
      case string: return '"' + cut_text(*text) + '"';
      case sequence: return "a list";
      case map: return "an object";
    }
    return {};
  }
};

// ---- Numbers beyond a double's range ---------------------------------------

// A number that a double cannot hold: the how-manieth number of the text it
// is (counting from 0, as the library reports them) and its sign.
struct Overflow {
  std::size_t ordinal;
  bool negative;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the JSON number that starts at `at`, or `at` when none does:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
std::size_t number_end(std::string_view text, std::size_t at) {
  std::size_t i = at;
  const auto digits = [&] {
    const std::size_t first = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i > first;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return at;
  }
  if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
    ++i;
    digits();
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    const std::size_t mark = i;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) i = mark;  // no exponent: the library refuses what follows
  }
  return i;
}

// `text` with every number a double cannot hold written as "0" and spaces,
// which keeps every other byte where it was; which numbers they were goes
// to `overflows`. Strings are passed over, so a number is met where the
// library meets one, in the same order, as far as the text is JSON.
std::string without_overflows(std::string_view text, std::vector<Overflow>& overflows) {
  std::string out(text);
  std::size_t ordinal = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    const std::size_t end = c == '-' || is_digit(c) ? number_end(text, i) : i;
    if (end == i) {
      ++i;
      continue;
    }
    const std::string number(text.substr(i, end - i));
    if (std::isinf(std::strtod(number.c_str(), nullptr))) {
      overflows.push_back({ordinal, c == '-'});
      out.replace(i, end - i, "0" + std::string(end - i - 1, ' '));
    }
    ++ordinal;
    i = end;
  }
  return out;
}

// What the library shows of the bytes it read last in a message: control
// characters as <U+00XX>.
std::string token_text(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) <= 0x1F) {
      char code[9];
      std::snprintf(code, sizeof code, "<U+%.4X>", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

// ---- Long texts -----------------------------------------------------------------
//
// The library keeps two copies of a text it reads (the text itself, and the
// bytes as read, for its messages), so a damaged line holding a gigabyte of
// text would cost three times its size. A line with texts longer than
// kLongText is first read with each of them cut short. Whether a line is a
// record does not hang on what a text holds, only on its being valid JSON,
// and that is checked here as the text is cut; a text that is not valid is
// cut only up to its fault, which the library then meets as in the line. Only
// a line that reads as a record so is read again whole, for its values. (A
// key is a text too, but one that long names no field, cut or not.)

// Bytes taken out of a line: `at` is where, in the shortened line.
struct Cut {
  std::size_t at;
  std::size_t removed;
};

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The code of the \u escape whose four digits start at `at`, or -1.
long escape_code(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long code = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    if (!is_hex(text[i])) return -1;
    code = code * 16 + (is_digit(text[i]) ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10);
  }
  return code;
}

// Walks the JSON string whose text starts at `from` (after its opening
// quote), one character or escape at a time. Returns where it stops: at the
// closing quote, or at the start of the first fault (a raw control
// character, an escape the RFC does not have, a lone surrogate, the end of
// the line), with `valid` saying which. `cut` is the first place between two
// characters at least `long_text` bytes in.
std::size_t walk_string(std::string_view text, std::size_t from, std::size_t long_text, bool& valid,
                        std::size_t& cut) {
  cut = std::string_view::npos;
  valid = false;
  std::size_t i = from;
  while (i < text.size()) {
    if (cut == std::string_view::npos && i - from >= long_text &&
        (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      cut = i;
    }
    const char c = text[i];
    if (c == '"') {
      valid = true;
      return i;
    }
    if (static_cast<unsigned char>(c) < 0x20) return i;
    if (c != '\\') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return i;
    const char e = text[i + 1];
    if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
        e == 't') {
      i += 2;
      continue;
    }
    if (e != 'u') return i;
    const long code = escape_code(text, i + 2);
    if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return i;
    if (code >= 0xD800 && code <= 0xDBFF) {
      const long low = i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u'
                           ? escape_code(text, i + 8)
                           : -1;
      if (low < 0xDC00 || low > 0xDFFF) return i;
      i += 12;
    } else {
      i += 6;
    }
  }
  return i;
}

// `text` (UTF-8) with the middle of every text longer than `long_text`
// taken out, which `cuts` records; empty when there is none. The line is
// walked as the library reads it: outside a text, a quote always opens one.
std::string without_long_texts(std::string_view text, std::size_t long_text,
                               std::vector<Cut>& cuts) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    bool valid = false;
    std::size_t cut = 0;
    const std::size_t end = walk_string(text, i + 1, long_text, valid, cut);
    if (cut != std::string_view::npos && cut < end) {
      out.append(text.substr(copied, cut - copied));
      cuts.push_back({out.size(), end - cut});
      copied = end;
    }
    if (!valid) break;  // the library stops at the fault
    i = end;
  }
  if (cuts.empty()) return {};
  out.append(text.substr(copied));
  return out;
}

// Where byte `at` of the shortened line stood in the line itself.
std::size_t before_cuts(std::span<const Cut> cuts, std::size_t at) {
  std::size_t removed = 0;
  for (const Cut& cut : cuts) {
    if (cut.at > at) break;
    removed += cut.removed;
  }
  return at + removed;
}

// The library's message on a shortened line, its column counted in the
// line itself.
std::string column_in_line(std::string message, std::span<const Cut> cuts) {
  constexpr std::string_view kColumn = "column ";
  const std::size_t at = message.find(kColumn);
  if (at == std::string::npos) return message;
  const std::size_t digits = at + kColumn.size();
  std::size_t column = 0;
  const auto [end, ec] = std::from_chars(message.data() + digits, message.data() + message.size(), column);
  if (ec != std::errc{} || column == 0) return message;
  const std::size_t in_line = before_cuts(cuts, column - 1) + 1;
  return message.replace(digits, static_cast<std::size_t>(end - (message.data() + digits)),
                         std::to_string(in_line));
}

// ---- Messages ----------------------------------------------------------------

constexpr const char* kNotRecord = "not a record: it does not start with { or [";

std::string invalid_type(const Value& value, std::string_view expected) {
  return "invalid type: " + value.found() + ", expected " + std::string(expected);
}

class SaleReader final : public nlohmann::json_sax<Json> {
 public:
  // `original` is the line as written when `line` has numbers beyond range
  // written as 0, which `overflows` names.
  explicit SaleReader(std::string_view line, std::string_view original = {},
                      std::span<const Overflow> overflows = {})
      : line_(line), original_(original), overflows_(overflows) {}

  // The library refused a number beyond a double's range.
  bool overflowed() const { return overflowed_; }

  // The text read is `whole` with `cuts` taken out: places in the plain
  // messages are told in `whole`.
  void tell_cuts(std::string_view whole, std::span<const Cut> cuts) {
    whole_ = whole;
    cuts_ = cuts;
  }

  std::expected<Sale, LineFault> finish(bool parsed) {
    if (!parsed || !error_.message.empty()) {
      if (error_.message.empty()) return std::unexpected(LineFault{"syntax error", "not JSON"});
      return std::unexpected(std::move(error_));
    }
    return std::move(sale_);
  }

  bool null() override { return value({Value::null}); }
  bool boolean(bool v) override { return value({Value::boolean, v}); }
  bool number_integer(number_integer_t v) override {
    return number({Value::negative, false, v});
  }
  bool number_unsigned(number_unsigned_t v) override {
    return number({Value::unsigned_integer, false, 0, v});
  }
  // `flag` tells a number written as an integer, beyond i64's range.
  bool number_float(number_float_t v, const string_t& written) override {
    const bool whole = written.find_first_of(".eE") == string_t::npos;
    return number({Value::floating, whole, 0, 0, v});
  }
  bool string(string_t& v) override {
    return value({Value::string, false, 0, 0, 0, &v});
  }
  bool binary(binary_t&) override { return fail("binary values are not JSON", "not JSON"); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      form_ = Form::object;
      ++depth_;
      return true;
    }
    return start_nested({Value::map});
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      form_ = Form::array;
      ++depth_;
      return true;
    }
    return start_nested({Value::sequence});
  }

  bool key(string_t& key) override {
    if (depth_ != 1) return true;
    field_ = field_named(key);
    if (field_ == kUnknownField) return true;
    const auto bit = 1u << field_;
    if (seen_ & bit) {
      const std::string name(kSaleFields[field_].name);
      return fail("duplicate field `" + name + "`", name + " is given twice");
    }
    seen_ |= bit;
    return true;
  }

  bool end_object() override { return --depth_ == 0 ? close_object() : true; }
  bool end_array() override { return --depth_ == 0 ? close_array() : true; }

  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) override {
    if (closes_after_comma(position)) {
      return fail("trailing comma", "a comma stands just before a closing bracket");
    }
    if (closed_) {
      return fail("trailing characters",
                  "something follows the record: " + near(stop(position)));
    }
    if (form_ == Form::array && depth_ == 1 && elements_ == kFieldCount) {
      return fail("trailing characters", kTooManyValues);
    }
    if (ex.id == kNumberOverflow) overflowed_ = true;
    std::string message = ex.what();
    if (const std::size_t end_of_tag = message.find("] "); end_of_tag != std::string::npos) {
      message.erase(0, end_of_tag + 2);
    }
    std::string plain = syntax_fault(message, position);
    return fail(as_in_original(std::move(message), position, last_token), std::move(plain));
  }

 private:
  enum class Form { none, object, array };

  // The library's code for a number beyond a double's range.
  static constexpr int kNumberOverflow = 406;

  static constexpr const char* kTooManyValues = "the list holds more than 10 values";

  bool fail(std::string message, std::string plain) {
    if (error_.message.empty()) error_ = {std::move(message), std::move(plain)};
    return false;
  }

  // The line as written (where numbers beyond range were not yet made 0).
  std::string_view written() const { return original_.empty() ? line_ : original_; }

  // The line itself, which the plain messages quote and count in: the
  // line read, or the line whose long texts were cut out of it.
  std::string_view shown() const { return cuts_.empty() ? written() : whole_; }

  // The byte at which the library stopped (the last it read), in shown().
  std::size_t stop(std::size_t position) const {
    const std::size_t at = std::min(position, line_.size()) - (position == 0 ? 0 : 1);
    return cuts_.empty() ? at : before_cuts(cuts_, at);
  }

  // shown() from byte `at` on, quoted and cut short.
  std::string near(std::size_t at) const {
    return '"' + cut_text(shown().substr(std::min(at, shown().size()))) + '"';
  }

  // A syntax fault as a seller is told of it.
  std::string syntax_fault(std::string_view message, std::size_t position) const {
    // Only the library's words, not the bytes it quotes after them.
    message = message.substr(0, message.find("; last read:"));
    if (message.find("end of input") != std::string_view::npos ||
        message.find("missing closing quote") != std::string_view::npos) {
      return "the line is cut off";
    }
    const auto where = [&](std::size_t at) {
      return " at character " + std::to_string(character_number(shown(), at));
    };
    std::size_t at = stop(position);
    if (message.find("control character") != std::string_view::npos) {
      return "a text holds a control character that is not written as an escape" + where(at);
    }
    // A word the library could not read (tru, 12x) is quoted from its
    // start; a text it did not expect, from its closing quote.
    const auto in_word = [](char c) {
      return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
             c == '-' || c == '.';
    };
    const std::string_view line = shown();
    if (at < line.size() && line[at] != '"') {
      while (at > 0 && in_word(line[at - 1])) --at;
    }
    return "not JSON" + where(at) + ": " + near(at);
  }

  // A number stands in for the next value when it is one beyond range.
  bool number(const Value& v) {
    const std::size_t ordinal = numbers_++;
    if (next_overflow_ < overflows_.size() && overflows_[next_overflow_].ordinal == ordinal) {
      const bool negative = overflows_[next_overflow_++].negative;
      constexpr double kInfinity = std::numeric_limits<double>::infinity();
      return value({Value::floating, false, 0, 0, negative ? -kInfinity : kInfinity});
    }
    return value(v);
  }

  // The message with the bytes the library read last shown as the line
  // itself has them, where a number beyond range was written as 0. Both
  // texts are of one length, so that bytes end at `position` in both.
  std::string as_in_original(std::string message, std::size_t position,
                             const std::string& last_token) const {
    if (original_.empty() || position > line_.size()) return message;
    std::size_t begin = position, shown = 0;
    while (begin > 0 && shown < last_token.size()) {
      shown += token_text(line_.substr(begin - 1, 1)).size();
      --begin;
    }
    const std::string quoted = "last read: '" + last_token + "'";
    const std::size_t at = message.find(quoted);
    if (shown != last_token.size() || at == std::string::npos) return message;
    const std::string range(original_.substr(begin, position - begin));
    return message.replace(at, quoted.size(), "last read: '" + token_text(range) + "'");
  }

  // Did the token that broke the syntax close a bracket right after a comma?
  bool closes_after_comma(std::size_t position) const {
    if (position == 0 || position > line_.size()) return false;
    const char closer = line_[position - 1];
    if (closer != ']' && closer != '}') return false;
    std::size_t i = position - 1;
    while (i > 0 && is_json_white_space(line_[i - 1])) --i;
    return i > 0 && line_[i - 1] == ',';
  }

  bool start_nested(const Value& v) {
    if (!value(v)) return false;
    ++depth_;
    return true;
  }

  // A value at any depth; only those at depth 1 are fields.
  bool value(const Value& v) {
    if (depth_ == 0) return fail(invalid_type(v, "struct Sale"), kNotRecord);
    if (depth_ > 1) return true;
    if (form_ == Form::array) {
      if (elements_ == kFieldCount) return fail("trailing characters", kTooManyValues);
      return store(elements_++, v);
    }
    return field_ == kUnknownField ? true : store(field_, v);
  }

  bool store(std::size_t field, const Value& v) {
    if (field >= kFieldCount) return true;
    const FieldRow& rule = kSaleFields[field];
    const std::string_view name = rule.name;
    switch (rule.kind) {
      case FieldKind::integer: return store_integer(sale_.*rule.integer, v, name);
      case FieldKind::optional_integer:
        return store_optional_integer(sale_.*rule.optional_integer, v, name);
      case FieldKind::text: return store_text(sale_.*rule.text, v, name);
      case FieldKind::flag:
        if (v.kind != Value::boolean) {
          return fail(invalid_type(v, "a boolean"),
                      std::string(name) + " is not true or false: " + v.brief());
        }
        sale_.*rule.flag = v.flag;
        return true;
    }
    return true;
  }

  bool store_integer(std::int64_t& out, const Value& v, std::string_view name) {
    if (v.kind == Value::negative && v.negative_value != 0) {
      out = v.negative_value;
      return true;
    }
    if (v.kind == Value::unsigned_integer) {
      if (v.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fail("invalid value: " + v.found() + ", expected i64",
                    std::string(name) + " is too large: " + v.brief());
      }
      out = static_cast<std::int64_t>(v.unsigned_value);
      return true;
    }
    // An integer beyond i64's range, or any number beyond a double's, is
    // out of range; 1.0 and 1e3 are whole but not written as integers.
    const bool beyond = v.kind == Value::floating && (v.flag || std::isinf(v.float_value));
    return fail(invalid_type(v, "i64"), std::string(name) + (beyond ? " is out of range"
                                                                    : " is not a whole number: " +
                                                                          v.brief()));
  }

  bool store_optional_integer(std::optional<std::int64_t>& out, const Value& v,
                              std::string_view name) {
    if (v.kind == Value::null) {
      out.reset();
      return true;
    }
    std::int64_t n = 0;
    if (!store_integer(n, v, name)) return false;
    out = n;
    return true;
  }

  bool store_text(std::string& out, const Value& v, std::string_view name) {
    if (v.kind != Value::string) {
      return fail(invalid_type(v, "a string"),
                  std::string(name) + " is not a text in double quotes: " + v.brief());
    }
    out = std::move(*v.text);
    return true;
  }

  bool close_object() {
    closed_ = true;
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      if (kSaleFields[f].required && !(seen_ & (1u << f))) {
        const std::string name(kSaleFields[f].name);
        return fail("missing field `" + name + "`", name + " is missing");
      }
    }
    return true;
  }

  // The array may stop once it holds every required element (after
  // `amount_cents`, the seventh); before that, the first missing required
  // element is named: `expires` is optional, so five or six elements both
  // report position 6.
  bool close_array() {
    closed_ = true;
    if (elements_ >= kShortestArray) return true;
    const std::size_t missing = first_required_from(elements_);
    return fail("invalid length " + std::to_string(missing) + ", expected struct Sale with " +
                    std::to_string(kFieldCount) + " elements",
                std::string(kSaleFields[missing].name) + " is missing: the list ends after " +
                    std::to_string(elements_) + (elements_ == 1 ? " value" : " values"));
  }

  std::string_view line_;
  std::string_view original_;
  std::span<const Overflow> overflows_;
  std::string_view whole_;
  std::span<const Cut> cuts_;
  std::size_t numbers_ = 0, next_overflow_ = 0;
  bool overflowed_ = false;
  Form form_ = Form::none;
  std::size_t depth_ = 0;
  bool closed_ = false;
  std::size_t field_ = kUnknownField;
  std::size_t elements_ = 0;
  unsigned seen_ = 0;
  Sale sale_;
  LineFault error_;
};

}  // namespace

std::expected<Sale, LineFault> read_sale_line(std::string_view line, std::size_t long_text) {
  // The library skips a leading byte-order mark; a ledger line must not.
  if (line.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(LineFault{"syntax error: a byte-order mark is not JSON",
                                     "not a record: it starts with a byte-order mark"});
  }
  // The library also takes a NUL byte for the end of the input, and would
  // accept a record with anything after a NUL. A raw NUL is never JSON: the
  // text up to it is read, and when that holds a whole record the NUL is
  // what trails it.
  const std::size_t nul = line.find('\0');
  const std::string_view text = line.substr(0, nul);
  const auto parse = [](SaleReader& reader, std::string_view json) {
    return reader.finish(Json::sax_parse(json.begin(), json.end(), &reader,
                                         Json::input_format_t::json, /*strict=*/true,
                                         /*ignore_comments=*/false));
  };
  // Read once, and again with numbers beyond range made 0 if there are any.
  const auto read = [&](std::string_view json, std::string_view whole, std::span<const Cut> cuts) {
    SaleReader reader(json);
    reader.tell_cuts(whole, cuts);
    auto sale = parse(reader, json);
    if (!sale && reader.overflowed()) {
      std::vector<Overflow> overflows;
      const std::string rewritten = without_overflows(json, overflows);
      SaleReader again(rewritten, json, overflows);
      again.tell_cuts(whole, cuts);
      sale = parse(again, rewritten);
    }
    return sale;
  };
  // A text cut short keeps more than the longest field name, so that a key
  // naming no field still names none.
  long_text = std::max<std::size_t>(long_text, 16);
  try {
    std::vector<Cut> cuts;
    const std::string shortened =
        text.size() > long_text && is_valid_utf8(text) ? without_long_texts(text, long_text, cuts)
                                                       : "";
    auto sale = cuts.empty() ? read(text, {}, {}) : read(shortened, text, cuts);
    if (!cuts.empty()) {
      if (sale) {
        sale = read(text, {}, {});  // a record: read whole, for its texts
      } else {
        sale.error().message = column_in_line(std::move(sale.error().message), cuts);
      }
    }
    if (sale && nul != std::string_view::npos) {
      return std::unexpected(LineFault{"trailing characters", "it holds a NUL byte"});
    }
    // Whatever the parser met first, a line that opens with neither brace
    // nor bracket is told of as that.
    const std::size_t first = line.find_first_not_of(" \t\n\r");
    if (!sale && first != std::string_view::npos && line[first] != '{' && line[first] != '[') {
      sale.error().plain = kNotRecord;
    }
    return sale;
  } catch (const std::exception& ex) {
    // Only allocation can throw here; the line is then not read.
    return std::unexpected(LineFault{std::string("could not read the line: ") + ex.what(),
                                     "there was not enough memory to read it"});
  }
}

std::expected<Sale, std::string> parse_sale_line(std::string_view line) {
  auto sale = read_sale_line(line);
  if (!sale) return std::unexpected(std::move(sale.error().message));
  return std::move(*sale);
}

}  // namespace vendor_ledger
