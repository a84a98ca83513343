// A fresh directory per test, holding whatever ledger and files the test
// lays out, in which the `sales` program is run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sales_process.hpp"

namespace sales_test {

inline constexpr const char* kLedger = "keys-issued.jsonl";

class SalesDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void write(const std::string& name, std::string_view bytes) const;
  // The file's bytes, or none when there is no file of that name.
  std::optional<std::string> read(const std::string& name) const;
  // Every name in the directory, sorted, with "/" after directories.
  std::vector<std::string> names() const;

  Outcome sales(const std::vector<std::string>& args, Streams streams = {}) const {
    return run_sales(dir_, args, streams);
  }

  std::filesystem::path dir_;
};

// Whole seconds since 1970 by the real-time clock, as the program reads it.
std::int64_t clock_secs();

// The UTC day of a moment, as YYYY-MM-DD.
std::string date_of(std::int64_t secs);

#ifdef _WIN32
// "{the system's text} (os error N)": how the program passes on a refusal.
std::string windows_error(unsigned long code);
#endif

// Makes `link` a symbolic link to `target`; false where the system makes
// none (Windows without the privilege for it; Wine, which makes a plain
// file instead).
bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link);
bool is_symbolic_link(const std::filesystem::path& path);

// The first "paid" value of the ledger's text, or none.
std::optional<std::int64_t> first_paid_stamp(const std::string& ledger);

}  // namespace sales_test
