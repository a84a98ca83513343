// Temporary files removed when SIGINT, SIGTERM or SIGHUP ends the process
// (Ctrl-C, a closed terminal, a shutdown) in the middle of a rewrite: a
// rewrite of a large ledger would otherwise leave a temporary file as large
// as the ledger behind. Everything the handler touches is set up beforehand
// in fixed slots, so that it calls only unlink, sigaction and raise, which
// are async-signal-safe.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

#include "vendor_ledger/platform/platform.hpp"

namespace vendor_ledger::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// One temporary file to remove: `armed` is set only once `path` is whole.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<bool> armed{false};
  char path[PATH_MAX];
};
// Rewrites at once in one process are few (a receipt beside a rewrite, say).
Slot slots[16];

void remove_and_die(int signal_number) {
  const int saved = errno;
  for (Slot& slot : slots) {
    if (slot.armed.load(std::memory_order_acquire)) (void)::unlink(slot.path);
  }
  errno = saved;
  // Die by the same signal, as the process would have without the handler:
  // whoever started it sees how it ended.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
}

// Installed once, and only for a signal the program left at its default: a
// program that handles or ignores one (nohup) keeps its choice.
void install_handlers() {
  for (const int signal_number : kSignals) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction handler {};
    handler.sa_handler = remove_and_die;
    sigemptyset(&handler.sa_mask);
    for (const int other : kSignals) sigaddset(&handler.sa_mask, other);
    handler.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &handler, nullptr);
  }
}

}  // namespace

int remove_on_signal(const char* path) {
  static std::once_flag installed;
  std::call_once(installed, install_handlers);
  const std::size_t length = std::strlen(path);
  if (length >= PATH_MAX) return -1;
  for (int k = 0; k < static_cast<int>(std::size(slots)); ++k) {
    Slot& slot = slots[k];
    if (slot.taken.exchange(true, std::memory_order_acq_rel)) continue;
    std::memcpy(slot.path, path, length + 1);
    slot.armed.store(true, std::memory_order_release);
    return k;
  }
  return -1;  // all in use: this file is only left behind, as before
}

void keep_on_signal(int slot) {
  if (slot < 0 || slot >= static_cast<int>(std::size(slots))) return;
  slots[slot].armed.store(false, std::memory_order_release);
  slots[slot].taken.store(false, std::memory_order_release);
}

}  // namespace vendor_ledger::platform
