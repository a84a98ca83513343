#!/usr/bin/env python3
"""Kills `sales paid` with SIGKILL at random moments on a large ledger and
checks, after every kill, that the ledger holds every record it held before,
byte for byte, and that the sale being marked is either paid or not.

    crash_consistency.py BUILD_DIR [--records N] [--kills K] [--seed S]

Half the kills fall anywhere in the run; the other half fall after the
program has opened a file to write the new ledger into, while it writes,
forces to disk and renames, which is where a careless writer would leave a
broken ledger.
"""

import argparse
import os
import random
import signal
import subprocess
import sys
import time

from safety_common import (LEDGER, PAID_MEMBER, TEMP, UNREADABLE, Failures, fresh_folder, now,
                           programs, read_bytes, remove_folder, run, sale_fields, sale_line,
                           write_bytes)


class Ledger:
    """The ledger as the proof expects it: its lines, and which sales are
    paid, so that a mark seen after a kill can be checked exactly."""

    def __init__(self, records):
        self.lines = []
        self.index = {}  # record number -> line number
        self.paid = {}   # record number -> moment, for the sales paid so far
        for i in range(records):
            if i % 10_007 == 3:
                self.lines.append(UNREADABLE[i % len(UNREADABLE)])
            paid = 1_700_000_000 + i if i % 3 == 0 else None
            if paid:
                self.paid[i] = paid
            self.index[i] = len(self.lines)
            self.lines.append(sale_line(i, paid))

    def text(self):
        return b"\n".join(self.lines) + b"\n"

    def unpaid(self, rng):
        while True:
            i = rng.randrange(len(self.index))
            if i not in self.paid:
                return i

    def marked(self, text, i, started, ended):
        """The moment sale i was stamped with, if `text` is exactly this
        ledger with that one sale paid during the run; else None."""
        at = sum(len(line) + 1 for line in self.lines[:self.index[i]])
        end = at + len(self.lines[self.index[i]]) + 40
        found = PAID_MEMBER.search(text, at, end)
        if not found or not started <= int(found.group(1)) <= ended:
            return None
        stamped = int(found.group(1))
        lines = list(self.lines)
        lines[self.index[i]] = sale_line(i, stamped)
        return stamped if text == b"\n".join(lines) + b"\n" else None

    def mark(self, i, stamped):
        self.paid[i] = stamped
        self.lines[self.index[i]] = sale_line(i, stamped)


def writing_ledger(pid):
    """Whether process `pid` has the ledger or its temporary file open for
    writing: the new ledger is being written."""
    fds = "/proc/%d/fd" % pid
    try:
        for fd in os.listdir(fds):
            target = os.readlink(os.path.join(fds, fd))
            if not target.endswith(("/" + TEMP, "/" + LEDGER)):
                continue
            with open("/proc/%d/fdinfo/%s" % (pid, fd)) as info:
                flags = int(info.read().split("flags:")[1].split()[0], 8)
            if flags & os.O_ACCMODE != os.O_RDONLY:
                return True
    except (OSError, IndexError):  # gone, or a descriptor closed while we looked
        pass
    return False


def wait_for_rewrite(process, limit):
    """True once `process` writes the new ledger; False if it ended or
    `limit` seconds passed first."""
    deadline = time.monotonic() + limit
    while process.poll() is None and time.monotonic() < deadline:
        if writing_ledger(process.pid):
            return True
        time.sleep(0.0005)
    return False


def measure(sales, folder, ledger, rng):
    """A run to its end, timed: (seconds in all, seconds from the opening of
    the file the new ledger is written into to the end)."""
    i = ledger.unpaid(rng)
    started, clock = now(), time.monotonic()
    process = subprocess.Popen([sales, "paid", sale_fields(i)["reference"]], cwd=folder,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = wait_for_rewrite(process, 600)
    rewrite_clock = time.monotonic()
    process.wait()
    ended = time.monotonic()
    stamped = ledger.marked(read_bytes(os.path.join(folder, LEDGER)), i, started, now())
    if not seen or stamped is None:
        sys.exit("a run without a kill did not mark the sale; nothing to measure")
    ledger.mark(i, stamped)
    return ended - clock, ended - rewrite_clock


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--records", type=int, default=200_000)
    parser.add_argument("--kills", type=int, default=40)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    paths = programs(args.build_dir)
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("  seed %d (--seed %d repeats these kill points)" % (seed, seed))

    folder = fresh_folder("crash-")
    failures = Failures()
    try:
        ledger = Ledger(args.records)
        write_bytes(os.path.join(folder, LEDGER), ledger.text())
        whole, rewrite = measure(paths["sales"], folder, ledger, rng)
        print("  %d records; a run takes %.2f s, its rewrite the last %.3f s"
              % (args.records, whole, rewrite))

        kills = finished = marked = 0
        for attempt in range(args.kills):
            i = ledger.unpaid(rng)
            started = now()
            # One kill in four falls on sales-books paid, the same rewrite.
            program = paths["sales-books" if attempt % 4 == 3 else "sales"]
            process = subprocess.Popen([program, "paid", sale_fields(i)["reference"]],
                                       cwd=folder, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            if attempt % 2 == 0:
                time.sleep(rng.uniform(0, whole * 1.05))
            elif wait_for_rewrite(process, whole * 10):
                time.sleep(rng.uniform(0, rewrite))
            process.send_signal(signal.SIGKILL)
            if process.wait() == -signal.SIGKILL:
                kills += 1
            else:
                finished += 1
            text = read_bytes(os.path.join(folder, LEDGER))
            if text == ledger.text():
                continue
            stamped = ledger.marked(text or b"", i, started, now())
            if stamped is None:
                failures.add("kill %d: the ledger is neither the old one nor the old one with "
                             "%s paid (%s bytes, expected %d)"
                             % (attempt, sale_fields(i)["reference"],
                                "no" if text is None else len(text), len(ledger.text())))
                break  # what follows would only repeat it
            ledger.mark(i, stamped)
            marked += 1

        if not failures.items:
            check_report(paths["sales"], folder, ledger, failures)
        print("  %d runs: %d killed, %d finished first; %d sales marked paid"
              % (args.kills, kills, finished, marked))
        print("kills survived: %d" % (kills if not failures.items else 0))
    finally:
        remove_folder(folder)
    return failures.exit_status()


def check_report(sales, folder, ledger, failures):
    """The program itself loads every record and every payment."""
    status, out, _ = run([sales], folder, timeout=600)
    received = sum(sale_fields(i)["amount_cents"] for i in ledger.paid)
    wanted = [b"%d keys issued" % len(ledger.index),
              b"received  R%d.%02d" % (received // 100, received % 100)]
    for want in wanted:
        if status != 0 or want not in out:
            failures.add("the report does not say %r" % want.decode())


if __name__ == "__main__":
    sys.exit(main())
