// Renewals due and lapsed on a day: a non-test sale with an expiry and no
// later non-test sale for the same installation number (its stored text,
// exactly), both as known by the end of that day. Due when it runs out on
// that day or up to N days after; lapsed when it ran out up to N days
// before. Plain numbers for any form of output.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {

struct RenewalSale {
  std::string reference, name, machine, plan;
  std::int64_t expires_day = 0;
  std::uint64_t line = 0;  // within the part until merged
};

// One part of the ledger's latest sales per installation number.
class RenewalTally {
 public:
  explicit RenewalTally(std::int64_t as_of_day) : as_of_day_(as_of_day) {}
  void add(const vendor_ledger::Sale& sale, std::uint64_t line);
  // The tally of the part after this one in the file; its lines are
  // numbered within it, after `lines_before` lines of the file.
  void merge(RenewalTally&& later, std::uint64_t lines_before);
  // This part's lines become the file's.
  void number_from(std::uint64_t lines_before);

  struct Latest {
    std::int64_t issued = 0;
    std::vector<RenewalSale> expiring;  // of the sales issued then, those with an expiry
  };
  const std::unordered_map<std::string, Latest>& latest() const { return latest_; }

 private:
  std::int64_t as_of_day_;
  std::unordered_map<std::string, Latest> latest_;
};

struct Renewal {
  RenewalSale sale;
  std::int64_t days = 0;  // the expiry day less the as-of day; negative once past
  bool due = false;       // else lapsed
};

// Those within `days` of the as-of day either way, the soonest to run out
// first (the longest lapsed before them), then in file order.
std::vector<Renewal> renewals_within(const RenewalTally& tally, std::int64_t as_of_day,
                                     std::int64_t days);

}  // namespace sales
