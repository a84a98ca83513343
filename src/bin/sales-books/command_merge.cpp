// `sales-books merge [FILE...]`: takes into the ledger what the copies a sync
// service left beside it hold and the ledger lacks, and says sale by sale
// what it took in. The library does the merge; this says what it did.
#include <string>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "change_messages.hpp"
#include "command_list.hpp"
#include "terminal_text.hpp"

namespace sales {
namespace {

namespace vl = vendor_ledger;

// One line naming a sale in the report. Each stored text field goes through terminal_text before
// it is joined, and the amount is formatted from its cents by money_text.
std::string about(const vl::Sale& sale) {
  return terminal_text(sale.reference) + " \u2014 " + terminal_text(sale.name) + " (" +
         terminal_text(sale.plan) + "), " + vl::money_text(sale.amount_cents);
}

// What was taken in from one copy, and what was not.
std::string merge_report(const std::string& file, const vl::Merged& merged) {
  const vl::CopyNews& taken = merged.taken;
  // The headline counts both kinds, each singular only at exactly one. For example, one sale and
  // three payments give "took in 1 sale and 3 payments."
  std::string text = terminal_name(file) + ": took in " + std::to_string(taken.sales.size()) +
                     (taken.sales.size() == 1 ? " sale and " : " sales and ") +
                     std::to_string(taken.payments.size()) +
                     (taken.payments.size() == 1 ? " payment.\n" : " payments.\n");
  // Sales the ledger lacked and now holds, each with its issue date and, when the copy had one,
  // its payment date.
  for (const vl::CopySale& sale : taken.sales) {
    text += "  sale      " + about(sale.sale) + ", issued " + vl::date_text(sale.sale.issued) +
            (sale.sale.paid ? ", paid " + vl::date_text(*sale.sale.paid) : "") + "\n";
  }
  // Sales the ledger already held unpaid that took the copy's payment, so only the payment date is
  // shown.
  for (const vl::CopySale& sale : taken.payments) {
    text += "  payment   " + about(sale.sale) + ", paid " + vl::date_text(*sale.sale.paid) + "\n";
  }
  // Sales paid at a different moment on each side. The ledger's payment is kept, so these are
  // listed as not taken.
  for (const vl::CopySale& sale : taken.other_stamps) {
    text += "  not taken " + about(sale.sale) + ": paid " + vl::date_text(*sale.sale.paid) +
            " in the copy, at another moment in the ledger, whose payment stands\n";
  }
  // Copy lines that are not records, with their line number and the reason. They are reported and
  // never copied.
  for (const vl::UnreadLine& line : taken.unread) {
    text += "  not taken line " + std::to_string(line.number) + " of the copy: " +
            terminal_text(line.reason) + "\n";
  }
  if (merged.renamed_to) text += "  the copy is now " + terminal_name(*merged.renamed_to) + "\n";
  return text;
}

// What was done, for standard error when the report cannot be shown.
std::string merge_done(const std::string& file, const vl::Merged& merged) {
  // The short account given to confirm_change beside the full report. It is built separately, so
  // it repeats the counts and any rename in one sentence.
  const std::string moved =
      merged.renamed_to ? "the copy is now " + terminal_name(*merged.renamed_to) : "";
  // When nothing was written, the rename of the copy may still have happened, so it is still
  // reported.
  if (!merged.written.changed) {
    return "Nothing was taken in from " + terminal_name(file) +
           (moved.empty() ? "" : " (" + moved + ")");
  }
  const std::size_t sales = merged.taken.sales.size(), payments = merged.taken.payments.size();
  return "The ledger was updated (took in " + std::to_string(sales) +
         (sales == 1 ? " sale and " : " sales and ") + std::to_string(payments) +
         (payments == 1 ? " payment" : " payments") + " from " + terminal_name(file) +
         (moved.empty() ? "" : "; " + moved) + ")";
}

}  // namespace

int run_merge(const Run& run) {
  std::vector<std::string> files;
  // Every argument is a file name unless it starts with '-'. There are no options, so any dash
  // word, "-" alone included, ends the run as a usage error before anything is merged.
  for (const std::string& word : run.args) {
    if (word.starts_with('-')) {
      return usage_error(run.console, "merge",
                         "no option \"" + vl::replace_invalid_utf8(word) + "\"");
    }
    files.push_back(word);
  }
  // With no files named, the copies a sync service left beside the ledger are looked for instead.
  // If that search fails, no copy is merged.
  if (files.empty()) {
    const auto copies = vl::list_conflict_copies();
    if (!copies) {
      run.console.write(Stream::err, "Could not look for copies of " +
                                         std::string(vl::kLedgerFile) + ": " +
                                         terminal_name(copies.error().text) + "\n");
      return kFailed;
    }
    for (const vl::ConflictCopy& copy : *copies) files.push_back(copy.path);
  }
  // Still no files means nothing to do, and that is not a failure.
  if (files.empty()) {
    run.console.write(Stream::out, "No copy of " + std::string(vl::kLedgerFile) +
                                       " made by a sync service is here: nothing to merge.\n");
    return kDone;
  }
  // A failure on one file sets the final status but does not stop the loop, so each remaining copy
  // is still tried.
  int status = kDone;
  for (const std::string& file : files) {
    const auto merged = vl::merge_copy(file);
    if (!merged) {
      run.console.write(Stream::err, "Could not merge " + terminal_name(file) + ": " +
                                         terminal_name(merged.error().text) + "\n");
      status = kFailed;
      continue;
    }
    confirm_change(run.console, merge_report(file, *merged), merge_done(file, *merged));
    // The ledger reached disk but a later step failed. This is reported without changing the
    // status, since the merge itself is done.
    if (merged->written.afterwards) {
      run.console.write(Stream::err, "The ledger was updated, but " +
                                         terminal_name(merged->written.afterwards->text) + "\n");
    }
    // Both branches fail the run when the copy keeps its name. They differ only in whether merging
    // again would take in more, which depends on whether the copy changed after it was read.
    if (merged->copy_changed && merged->not_renamed) {
      // The sync service wrote to it after it was read: what it holds now
      // may not be in the ledger yet.
      run.console.write(Stream::err, "The copy " + terminal_name(file) + " was not renamed: " +
                                         terminal_name(merged->not_renamed->text) +
                                         ". Merge it again to take in what it holds now.\n");
      status = kFailed;
    } else if (merged->not_renamed) {
      run.console.write(Stream::err, "The copy " + terminal_name(file) +
                                         " was not renamed, and merging it again takes in "
                                         "nothing more: " +
                                         terminal_name(merged->not_renamed->text) + "\n");
      status = kFailed;
    }
  }
  return status;
}

}  // namespace sales
