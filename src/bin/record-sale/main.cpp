// record-sale: records one sale the way the issuing side does, appending its
// line to keys-issued.jsonl in the current directory.
//
//   record-sale <installation-no> <customer name> [--days N]
//
// Without --days the licence is perpetual.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vendor_ledger/command_line.hpp>
#include <vendor_ledger/vendor_ledger.hpp>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr const char* kUsage = "usage: record-sale <installation-no> <customer name> [--days N]";

int fail(const std::string& message, int status) {
  std::fprintf(stderr, "record-sale: %s\n", message.c_str());
  return status;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Line feeds only, as everywhere else: no CR added on the way out.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const std::vector<std::string> args = vendor_ledger::command_line_words(argc, argv);
  std::vector<std::string_view> words;
  std::optional<std::int64_t> term;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (word != "--days") {
      words.push_back(word);
      continue;
    }
    if (term || i + 1 == args.size()) return fail(kUsage, 2);
    const auto days = parse_integer(args[++i]);
    std::int64_t secs = 0;
    if (!days || __builtin_mul_overflow(*days, std::int64_t{86400}, &secs)) {
      return fail("--days needs a whole number of days, not \"" + args[i] + "\"", 2);
    }
    term = secs;
  }
  if (words.size() != 2) return fail(kUsage, 2);

  vendor_ledger::Sale sale;
  sale.issued = vendor_ledger::now_secs();
  sale.machine = words[0];
  sale.name = words[1];
  sale.reference = vendor_ledger::reference_for_installation(sale.machine);
  auto outcome = vendor_ledger::plan_for_term(term);
  sale.plan = std::move(outcome.plan);
  sale.amount_cents = outcome.amount_cents;
  sale.test = outcome.test;
  if (term) {
    std::int64_t expires = 0;
    if (__builtin_add_overflow(sale.issued, *term, &expires)) {
      return fail("the licence term runs past the end of time", 2);
    }
    sale.expires = expires;
  }

  if (auto appended = vendor_ledger::append_sale(sale); !appended) {
    return fail("could not record the sale: " + appended.error().text, 1);
  }
  const std::string line = vendor_ledger::sale_json(sale) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
