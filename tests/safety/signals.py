#!/usr/bin/env python3
"""SIGINT, SIGTERM or SIGHUP in the middle of a rewrite: the temporary file
is removed, the ledger stays as it was, and the program dies by that same
signal, as whoever started it expects.

    signals.py BUILD_DIR

The fault shim finds the first write into the temporary file, then stops
the program (SIGSTOP) just before it in a second run; the signal is sent
while it is stopped and delivered when it goes on. No sleep decides when.
"""

import os
import signal
import subprocess
import sys

from safety_common import (LEDGER, TEMP, Failures, fresh_folder, programs, read_bytes,
                           remove_folder, sale_line, write_bytes)

SALES = 2000  # enough for a temporary file worth leaving behind


def first_write_into_temp(report):
    with open(report) as f:
        for line in f:
            parts = line.split()
            if parts[:1] == ["call"] and parts[2].startswith("write") and parts[3] == TEMP:
                return int(parts[1])
    return None


def case(paths, cases, signal_number, failures):
    name = signal.Signals(signal_number).name
    folder = fresh_folder("signals-")
    try:
        ledger = b"".join(sale_line(i) + b"\n" for i in range(SALES))
        target = "CM-S%06d" % (SALES - 1)
        write_bytes(os.path.join(folder, LEDGER), ledger)
        report = os.path.join(folder, "report")
        env = dict(os.environ, LD_PRELOAD=paths["shim"], FAULT_REPORT=report,
                   FAULT_DIRS=folder)
        # Learn the path: a run on a copy that breaks nothing.
        learn = subprocess.run([paths["sales"], "paid", target], cwd=folder, env=env,
                               capture_output=True)
        at = first_write_into_temp(report)
        write_bytes(os.path.join(folder, LEDGER), ledger)
        if learn.returncode != 0 or at is None:
            failures.add("%s: no write into %s to stop at" % (name, TEMP))
            return
        os.remove(report)
        env.update(FAULT_AT=str(at), FAULT_KIND="stop")
        # Run under nohup, the program would inherit SIGHUP ignored and rightly
        # go on: it is given the signal's default, as a terminal's program has.
        child = subprocess.Popen([paths["sales"], "paid", target], cwd=folder, env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 preexec_fn=lambda: signal.signal(signal_number, signal.SIG_DFL))
        pid, status = os.waitpid(child.pid, os.WUNTRACED)
        if not os.WIFSTOPPED(status):
            failures.add("%s: the program did not stop at call %d" % (name, at))
            return
        if not os.path.exists(os.path.join(folder, TEMP)):
            failures.add("%s: no %s while the rewrite is stopped" % (name, TEMP))
        os.kill(pid, signal_number)
        os.kill(pid, signal.SIGCONT)
        _, status = os.waitpid(pid, 0)
        child.returncode = 0  # reaped here, not by Popen
        if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != signal_number:
            failures.add("%s: the program ended with status %#x, not by the signal"
                         % (name, status))
        if os.path.lexists(os.path.join(folder, TEMP)):
            size = os.path.getsize(os.path.join(folder, TEMP))
            failures.add("%s: %s left behind (%d bytes)" % (name, TEMP, size))
        if read_bytes(os.path.join(folder, LEDGER)) != ledger:
            failures.add("%s: the ledger changed" % name)
        cases.append(name)
    finally:
        remove_folder(folder)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    paths = programs(sys.argv[1])
    failures = Failures()
    cases = []
    for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        case(paths, cases, signal_number, failures)
    print("signals sent during a rewrite: %s" % ", ".join(cases))
    return failures.exit_status()


if __name__ == "__main__":
    sys.exit(main())
