/*
 * Finds or makes a generated ledger of a given size in a cache folder, and gives benchmarks
 * pointers into caches kept for the whole process. The caches hold the ledger's text, its loaded
 * records and the records written out again. record_lines builds on loaded_ledger, which builds on
 * ledger_folder. Each cache is a static map keyed by record count, and these three always use the
 * ledger that is not clean.
 */
#include "bench_ledgers.hpp"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace bench {
namespace fs = std::filesystem;
namespace {

fs::path cache_root() {
  if (const char* dir = std::getenv("SALES_BENCH_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / "sales-bench-ledgers";
}

// A file made by an older generator may hold other lines than the current
// one writes; a stale ledger would make numbers that cannot be repeated.
bool up_to_date(const fs::path& ledger) {
  std::error_code ec;
  const auto made = fs::last_write_time(ledger, ec);
  if (ec) return false;
  const auto generator = fs::last_write_time(SALES_GEN_LEDGER, ec);
  // If the generator's own time cannot be read, the ledger that exists is kept and not made again.
  return ec || made >= generator;
}

std::string quoted(const fs::path& path) {
  std::string out = "'";
  for (const char c : path.string()) {
    if (c == '\'') {
      // Each single quote becomes '\'', which closes the quote, adds an escaped quote and opens it
      // again, so the path reaches the shell as one word.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::expected<fs::path, std::string> ledger_folder(std::size_t records, bool clean) {
  // For example, 10000 records with clean gives <root>/10000-clean, and without clean gives
  // <root>/10000.
  const fs::path folder = cache_root() / (std::to_string(records) + (clean ? "-clean" : ""));
  const fs::path ledger = folder / vendor_ledger::kLedgerFile;
  if (up_to_date(ledger)) return folder;

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("cannot make " + folder.string() + ": " + ec.message());
  // Written aside and renamed, so an interrupted run leaves no half ledger.
  const fs::path part = folder / "keys-issued.jsonl.part";
  const std::string command = "python3 " + quoted(SALES_GEN_LEDGER) + " " +
                              std::to_string(records) + " --seed 1" + (clean ? " --clean" : "") +
                              " --out " + quoted(part) +
                              " 2>/dev/null";
  // Any nonzero status is an error. The generator's stderr is thrown away, so the message names
  // only the command.
  if (std::system(command.c_str()) != 0) return std::unexpected("failed: " + command);
  fs::rename(part, ledger, ec);
  if (ec) return std::unexpected("cannot rename " + part.string() + ": " + ec.message());
  return folder;
}

std::expected<const std::string*, std::string> ledger_text(std::size_t records) {
  static std::map<std::size_t, std::string> texts;
  // Nothing is ever erased from the map, so a pointer handed out stays valid for the rest of the
  // process.
  if (auto found = texts.find(records); found != texts.end()) return &found->second;
  const auto folder = ledger_folder(records);
  if (!folder) return std::unexpected(folder.error());
  std::ifstream in(*folder / vendor_ledger::kLedgerFile, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that could not be opened leaves in failed, so this catches it after the copy.
  if (!in) return std::unexpected("cannot read the ledger in " + folder->string());
  return &(texts[records] = std::move(text).str());
}

std::expected<const std::vector<vendor_ledger::Sale>*, std::string> loaded_ledger(
    std::size_t records) {
  static std::map<std::size_t, std::vector<vendor_ledger::Sale>> ledgers;
  if (auto found = ledgers.find(records); found != ledgers.end()) return &found->second;
  const auto folder = ledger_folder(records);
  if (!folder) return std::unexpected(folder.error());
  // load_ledger reads the ledger of the current folder.
  std::error_code ec;
  // load_ledger reads from the working folder, so the folder is switched for the call and switched
  // back afterwards, whatever the count turns out to be.
  const fs::path was = fs::current_path(ec);
  if (!ec) fs::current_path(*folder, ec);
  if (ec) return std::unexpected("cannot enter " + folder->string() + ": " + ec.message());
  std::vector<vendor_ledger::Sale> sales = vendor_ledger::load_ledger();
  fs::current_path(was, ec);
  // Any other count means the file held fewer or more readable records than were generated, and
  // nothing is cached.
  if (sales.size() != records) {
    return std::unexpected("loaded " + std::to_string(sales.size()) + " records, not " +
                           std::to_string(records));
  }
  return &(ledgers[records] = std::move(sales));
}

std::expected<const std::vector<std::string>*, std::string> record_lines(std::size_t records) {
  static std::map<std::size_t, std::vector<std::string>> lines;
  if (auto found = lines.find(records); found != lines.end()) return &found->second;
  const auto ledger = loaded_ledger(records);
  if (!ledger) return std::unexpected(ledger.error());
  std::vector<std::string> out;
  out.reserve((*ledger)->size());
  // Each line comes from sale_json, so it is in the writer's form, not the file's bytes.
  for (const vendor_ledger::Sale& sale : **ledger) out.push_back(vendor_ledger::sale_json(sale));
  return &(lines[records] = std::move(out));
}

}  // namespace bench
