#!/usr/bin/env python3
"""A sync service writes to a conflict copy while `sales-books merge` takes
it in: the copy stays at its name, holding what was written, and is never
renamed to its .merged name, which nothing reads. Merged again, it gives the
rest.

    merge_race.py BUILD_DIR

The fault shim finds the call to stop at in a first run: the open that makes
the ledger's temporary file when the copy brings something new, or the
forcing of the ledger to disk when it brings nothing; or the copy's rename
itself, after the merge last looked at the copy. A second run stops itself
there (SIGSTOP); while it is stopped the copy changes as a sync service
changes it, a line appended in place or a new file renamed over it; then it
goes on. No sleep decides the order.
"""

import os
import signal
import subprocess
import sys

from safety_common import (LEDGER, TEMP, Failures, fresh_folder, programs, read_bytes,
                           remove_folder, run, sale_line, write_bytes)

COPY = "keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl"


def lines(*numbers, paid=None):
    return b"".join(sale_line(i, paid=paid if i == 1 else None) + b"\n" for i in numbers)


OLD = lines(0, 1, 2)
# A copy with a payment and a sale the ledger lacks, and one with nothing new.
NEWS = (lines(0, 1, 2, 5, paid=1_700_000_111), lines(0, 1, 2, 5, paid=1_700_000_111))
NOTHING_NEW = (lines(0, 1, 2), OLD)
LATE = sale_line(9) + b"\n"  # the sale the sync service brings meanwhile


def stop_call(report, news, at_rename):
    """The call the merge is stopped before: the copy's rename, after the
    merge last looked at it; or, long before, the first call on the
    temporary file when it rewrites the ledger, else the first forcing of
    the ledger to disk."""
    for line in (read_bytes(report) or b"").decode().splitlines():
        word, number, name, what = line.split(" ", 3)
        if word != "call":
            continue
        if at_rename:
            if name.startswith("rename") and what == COPY + ".merged":
                return int(number)
        elif (news and what == TEMP) or \
                (not news and name.startswith("fsync") and what == LEDGER):
            return int(number)
    return None


def append_in_place(path, copy):
    with open(path, "ab") as f:
        f.write(LATE)


def replace_by_rename(path, copy):
    write_bytes(path + ".syncing", copy + LATE)
    os.rename(path + ".syncing", path)


def case(paths, title, copy_and_merged, change, at_rename, failures):
    copy, merged = copy_and_merged
    folder = fresh_folder("merge-race-")
    try:
        ledger_path, copy_path = os.path.join(folder, LEDGER), os.path.join(folder, COPY)
        report = os.path.join(folder, "report")
        write_bytes(ledger_path, OLD)
        write_bytes(copy_path, copy)
        env = dict(os.environ, LD_PRELOAD=paths["shim"], FAULT_REPORT=report, FAULT_DIRS=folder)
        # Learn the path: a run that breaks nothing, then the folder as it was.
        learn = subprocess.run([paths["sales-books"], "merge"], cwd=folder, env=env,
                               capture_output=True)
        at = stop_call(report, copy != OLD, at_rename)
        if learn.returncode != 0 or at is None:
            failures.add("%s: no call to stop at (%r)" % (title, learn.stderr))
            return
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        write_bytes(ledger_path, OLD)
        write_bytes(copy_path, copy)

        env.update(FAULT_AT=str(at), FAULT_KIND="stop")
        child = subprocess.Popen([paths["sales-books"], "merge"], cwd=folder, env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        _, status = os.waitpid(child.pid, os.WUNTRACED)
        if not os.WIFSTOPPED(status):
            failures.add("%s: the merge did not stop at call %d" % (title, at))
            child.communicate(timeout=60)
            return
        change(copy_path, copy)
        os.kill(child.pid, signal.SIGCONT)
        out, err = child.communicate(timeout=60)

        problems = []
        if child.returncode != 1:
            problems.append("exit status %d" % child.returncode)
        if b"changed while it was merged" not in err:
            problems.append("said %r / %r" % (out, err))
        if read_bytes(ledger_path) != merged:
            problems.append("the ledger is not the one merged from the copy as it was read")
        if read_bytes(copy_path) != copy + LATE:
            problems.append("the copy is not at its name as the sync service left it")
        if os.path.lexists(copy_path + ".merged"):
            problems.append("a .merged copy was made")
        # Merged again, the copy gives the sale it was read without.
        status, out, err = run([paths["sales-books"], "merge"], folder)
        if status != 0 or read_bytes(ledger_path) != merged + LATE or \
                read_bytes(copy_path + ".merged") != copy + LATE:
            problems.append("merged again: exit %d, said %r / %r" % (status, out, err))
        for problem in problems:
            failures.add("%s: %s" % (title, problem))
        print("  %-60s %s" % (title, "stopped at call %d" % at))
    finally:
        remove_folder(folder)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    paths = programs(sys.argv[1])
    failures = Failures()
    for copy_title, copy_and_merged in (("a copy with news", NEWS),
                                        ("a copy with nothing new", NOTHING_NEW)):
        for change_title, change in (("a line appended in place", append_in_place),
                                     ("a new file renamed over it", replace_by_rename)):
            for when, at_rename in (("during the merge", False),
                                    ("just before its rename", True)):
                case(paths, "%s, %s %s" % (copy_title, change_title, when), copy_and_merged,
                     change, at_rename, failures)
    return failures.exit_status()


if __name__ == "__main__":
    sys.exit(main())
