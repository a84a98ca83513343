// Renewals due and lapsed on a day: a non-test sale with an expiry and no
// later non-test sale for the same installation number (its stored text,
// exactly), both as known by the end of that day. Due when it runs out on
// that day or up to N days after; lapsed when it ran out up to N days
// before. Plain numbers for any form of output.
//
// Read in two passes, so that nothing is kept per installation number of
// the whole ledger: the first keeps the sales that run out near the day
// (few), the second looks only for later sales of their installations.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {

struct RenewalSale {
  std::string reference, name, machine, plan;
  std::int64_t issued = 0;
  std::int64_t expires_day = 0;
  std::uint64_t line = 0;  // within its part until numbered through the file
};

// The first pass over one part: sales that could be listed.
class alignas(64) RenewalCandidates {
 public:
  RenewalCandidates(std::int64_t as_of_day, std::int64_t days) : as_of_day_(as_of_day), days_(days) {}
  void add(const vendor_ledger::Sale& sale, std::uint64_t line);
  std::vector<RenewalSale>& sales() { return sales_; }

 private:
  std::int64_t as_of_day_, days_;
  std::vector<RenewalSale> sales_;
};

// The second pass over one part: the latest moment a non-test sale was
// issued by the end of the day, for each of the installation numbers asked.
class alignas(64) LatestIssued {
 public:
  LatestIssued(std::int64_t as_of_day, const std::unordered_set<std::string>& machines)
      : as_of_day_(as_of_day), machines_(&machines) {}
  void add(const vendor_ledger::Sale& sale, std::uint64_t line);
  void merge(const LatestIssued& other);
  const std::unordered_map<std::string, std::int64_t>& latest() const { return latest_; }

 private:
  std::int64_t as_of_day_;
  const std::unordered_set<std::string>* machines_;
  std::unordered_map<std::string, std::int64_t> latest_;
};

struct Renewal {
  RenewalSale sale;
  std::int64_t days = 0;  // the expiry day less the as-of day; negative once past
  bool due = false;       // else lapsed
};

// The candidates (lines numbered through the file) that no later sale
// renewed: the soonest to run out first (the longest lapsed before them),
// then in file order.
std::vector<Renewal> renewals_within(std::vector<RenewalSale> candidates,
                                     const std::unordered_map<std::string, std::int64_t>& latest,
                                     std::int64_t as_of_day);

// The candidates of all parts, numbered through the file.
std::vector<RenewalSale> joined_candidates(std::span<RenewalCandidates> parts,
                                           std::span<const std::uint64_t> lines_before);

// The second pass over the ledger for these candidates, and the renewals;
// a message when the ledger cannot be read.
std::expected<std::vector<Renewal>, std::string> renewals_of(
    std::vector<RenewalSale> candidates, std::int64_t as_of_day,
    vendor_ledger::LedgerCheck& check);

}  // namespace sales
