#!/usr/bin/env python3
"""Runs every kind of writer and reader on one ledger at once and checks
that nothing was lost.

    concurrency.py BUILD_DIR [--appends N] [--marks N] [--foreign N] [--seed S]

At the same time:
- three `record-sale` loops, each recording its own sales;
- two `sales paid` loops, each marking its own share of the sales;
- two readers, `sales` and `sales owing`, `sales` checking that it shows
  every sale recorded before it began, and both that they name the
  unreadable lines, by number, as lines they did not count;
- a bash loop appending records with a plain `>>`, without any lock.

Then, where there is no ledger yet, a whole-ledger save (save_ledger, by
save_sales) races `record-sale`, started once the save's temporary file is
there: a sale record-sale said it recorded must be in the ledger the save
leaves.

Unreadable lines are planted in the ledger beforehand. At the end every line
appended (by record-sale or by bash) is there exactly once, every sale that
`sales paid` said it marked is paid, every sale it was not asked to mark is
as it was, and the planted lines are there, verbatim and in order.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import threading
import time

from safety_common import (LEDGER, PAID_MEMBER, UNREADABLE, Failures, fresh_folder, now,
                           programs, read_bytes, remove_folder, run, sale_fields, sale_line,
                           write_bytes)

RECORDERS = 3
MARKERS = 2
RECORDS = 2_000


# A record as another program would append it with `>>`; %d is its number.
FOREIGN_FORMAT = ('{"issued":1700000000,"machine":"F-%d","name":"Shell append %d",'
                  '"reference":"CM-F%d","plan":"perpetual","amount_cents":500000}')


def initially_paid(i):
    return 1_650_000_000 if i % 5 == 0 else None


def foreign_line(n):
    return FOREIGN_FORMAT % (n, n, n)


class Outcome:
    """What the workers did, gathered under one lock."""

    def __init__(self):
        self.lock = threading.Lock()
        self.recorded = []        # (installation, worker) record-sale said it recorded
        self.refused = []         # installations record-sale said it could not record
        self.marked = {}          # record number -> (earliest, latest) moment of the mark
        self.mark_failures = []
        self.reads = 0
        self.failures = Failures()

    def fail(self, text):
        with self.lock:
            self.failures.add(text)


def recorded_line(machine, worker):
    """The line record-sale appends for a sale of the loops below; only the
    moment of issue varies."""
    return re.compile(rb'\{"issued":\d+,"machine":"%s","name":"Recorder %d",'
                      rb'"reference":"CM-H%s","plan":"perpetual","amount_cents":500000\}'
                      % (machine.encode(), worker, machine[-4:].encode()))


def record_loop(paths, folder, worker, count, outcome):
    for k in range(count):
        machine = "H-W%dK%04d" % (worker, k)
        status, out, err = run([paths["record-sale"], machine, "Recorder %d" % worker], folder)
        said = "Recorded CM-H%04d \u2014 Recorder %d (perpetual), R5000.00.\n" % (k, worker)
        with outcome.lock:
            if status == 0 and out == said.encode() and not err:
                outcome.recorded.append((machine, worker))
            else:
                outcome.refused.append((machine, err))


def mark_loop(paths, folder, targets, outcome):
    # Every other sale is marked by sales-books, whose paid is the same
    # rewrite reached through another program.
    for n, i in enumerate(targets):
        fields = sale_fields(i)
        program = "sales" if n % 2 == 0 else "sales-books"
        started = now()
        status, out, err = run([paths[program], "paid", fields["reference"]], folder)
        ended = now()
        if status == 0 and out.startswith(b"Marked paid: " + fields["reference"].encode()):
            with outcome.lock:
                outcome.marked[i] = (started, ended)
        else:
            outcome.fail("%s paid %s: status %d, %r %r" % (program, fields["reference"], status,
                                                          out, err))


NOTE_HEAD = re.compile(rb"(\d+) lines? of keys-issued.jsonl could not be read and (?:is|are) "
                       rb"not counted:\n")
NOTE_LINE = re.compile(rb"  line (\d+): [^\n]+\n")


def note_is_of(err, planted_numbers, first_appended):
    """Whether a reader's note names the planted lines, by the numbers they
    have had from the start (every writer keeps each line in its place), and
    at most one more: an appended line caught while it was being written."""
    head = NOTE_HEAD.match(err)
    if not head:
        return False
    numbers, at = [], head.end()
    while at < len(err):
        line = NOTE_LINE.match(err, at)
        if not line:
            return False
        numbers.append(int(line.group(1)))
        at = line.end()
    if numbers == planted_numbers:
        return int(head.group(1)) == len(numbers)
    return (numbers[:-1] == planted_numbers and numbers[-1] >= first_appended
            and int(head.group(1)) == len(numbers))


def read_loop(paths, folder, words, done, planted_numbers, first_appended, outcome):
    """`sales` never waits for the writers, and shows every sale that
    record-sale had said it recorded before the read began. (A line added
    with `>>` may be missing for a moment: one that lands in the ledger
    being replaced is carried into the new one just after the rename.) On
    standard error both readers name the planted lines and nothing else."""
    while not done.is_set():
        with outcome.lock:
            floor = RECORDS + len(outcome.recorded)
        status, out, err = run([paths["sales"]] + words, folder)
        found = re.search(rb"\n(\d+) keys? issued", out)
        if not note_is_of(err, planted_numbers, first_appended):
            outcome.fail("sales %s: status %d, %r" % (" ".join(words), status, err))
        if words:  # `sales owing` counts only what is owing; it must still run
            if status != 0:
                outcome.fail("sales %s: status %d, %r" % (" ".join(words), status, err))
        elif status != 0 or not found or int(found.group(1)) < floor:
            outcome.fail("sales: status %d, saw %s sales, %d at least were recorded"
                         % (status, found.group(1).decode() if found else "no", floor))
        with outcome.lock:
            outcome.reads += 1


# Appends without a lock, as a shell user would; a short pause now and then
# lets the other writers in between.
FOREIGN_SCRIPT = r'''
for ((n = 1; n <= $1; n++)); do
  printf -v line "$2" "$n" "$n" "$n"
  echo "$line" >> keys-issued.jsonl
  if ((n % 20 == 0)); then sleep 0.01; fi
done
'''


SAVE_RACE_ROUNDS = 4
SAVE_RACE_RECORDS = 100_000


def save_race(paths, failures):
    """save_ledger of many records into a folder with no ledger, and
    record-sale meanwhile. The save makes and locks the ledger before
    anything else, so record-sale waits for it and appends to the ledger
    the save left; a save without the lock would rename its file over the
    one record-sale made, and the sale it recorded would be lost."""
    recorded = lost = 0
    for round_number in range(SAVE_RACE_ROUNDS):
        folder = fresh_folder("save-race-")
        try:
            save = subprocess.Popen([paths["save_sales"], str(SAVE_RACE_RECORDS)], cwd=folder,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            temp = os.path.join(folder, LEDGER + ".tmp")
            give_up = time.monotonic() + 60
            while not os.path.exists(temp) and save.poll() is None \
                    and time.monotonic() < give_up:
                time.sleep(0.001)
            status, out, err = run([paths["record-sale"], "Z-%04d" % round_number,
                                    "Lost Sale Ltd"], folder, timeout=120)
            save_err = save.communicate(timeout=120)[1]
            if save.returncode != 0:
                failures.add("save_sales ended with status %d: %r" % (save.returncode, save_err))
                continue
            text = read_bytes(os.path.join(folder, LEDGER))
            lines = text.split(b"\n")[:-1]
            ours = [line for line in lines if b'"name":"Lost Sale Ltd"' in line]
            saved = [line for line in lines if b'"name":"Saved ' in line]
            if len(saved) != SAVE_RACE_RECORDS:
                failures.add("the save left %d of its %d records" % (len(saved),
                                                                     SAVE_RACE_RECORDS))
            if status == 0:
                recorded += 1
                if len(ours) != 1:
                    lost += 1
                    failures.add("record-sale said %r during a save, and its sale is there "
                                 "%d times" % (out, len(ours)))
            elif ours:
                failures.add("record-sale failed (%r) yet its sale is there" % err)
        finally:
            remove_folder(folder)
    print("  save where no ledger was: %d of %d sales recorded during it, lost: %d"
          % (recorded, SAVE_RACE_ROUNDS, lost))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--appends", type=int, default=120, help="per record-sale loop")
    parser.add_argument("--marks", type=int, default=80, help="per sales paid loop")
    parser.add_argument("--foreign", type=int, default=2_000, help="lines bash appends")
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    paths = programs(args.build_dir)
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("  seed %d" % seed)

    # The ledger: records, some already paid, with unreadable lines among them.
    lines, planted = [], []
    for i in range(RECORDS):
        if i % 250 == 7:
            planted.append(UNREADABLE[len(planted) % len(UNREADABLE)] + b" #%d" % i)
            lines.append(planted[-1])
        lines.append(sale_line(i, initially_paid(i)))
    unpaid = [i for i in range(RECORDS) if initially_paid(i) is None]
    targets = rng.sample(unpaid, MARKERS * args.marks)

    folder = fresh_folder("concurrent-")
    outcome = Outcome()
    try:
        write_bytes(os.path.join(folder, LEDGER), b"\n".join(lines) + b"\n")
        done = threading.Event()
        writers = [threading.Thread(target=record_loop, args=(paths, folder, w, args.appends,
                                                               outcome))
                   for w in range(RECORDERS)]
        writers += [threading.Thread(target=mark_loop,
                                     args=(paths, folder, targets[m::MARKERS], outcome))
                    for m in range(MARKERS)]
        planted_numbers = [n + 1 for n, line in enumerate(lines) if line in planted]
        readers = [threading.Thread(target=read_loop,
                                    args=(paths, folder, words, done, planted_numbers,
                                          len(lines) + 1, outcome))
                   for words in ([], ["owing"])]
        foreign = subprocess.Popen(["bash", "-c", FOREIGN_SCRIPT, "bash", str(args.foreign),
                                    FOREIGN_FORMAT], cwd=folder)
        for thread in writers + readers:
            thread.start()
        for thread in writers:
            thread.join()
        foreign_status = foreign.wait()
        done.set()
        for thread in readers:
            thread.join()
        if foreign_status != 0:
            outcome.fail("the bash appender ended with status %d" % foreign_status)

        text = read_bytes(os.path.join(folder, LEDGER))
        check(text, lines, planted, args.foreign, outcome)
    finally:
        remove_folder(folder)
    save_race(paths, outcome.failures)
    return outcome.failures.exit_status()


def check(text, lines, planted, foreign_count, outcome):
    if not text.endswith(b"\n"):
        outcome.fail("the ledger does not end in a line feed")
    found = text.split(b"\n")[:-1]
    counts = {}
    for line in found:
        counts[line] = counts.get(line, 0) + 1

    # record-sale's lines are known by their installation numbers, each
    # recorded once by one loop.
    by_machine = {}
    for line in found:
        m = re.search(rb'"machine":"(H-W\d+K\d{4})"', line)
        if m:
            by_machine.setdefault(m.group(1).decode(), []).append(line)
    lost, doubled = [], []
    for machine, worker in outcome.recorded:
        got = by_machine.get(machine, [])
        if len(got) != 1:
            (lost if not got else doubled).append(machine)
            outcome.fail("record-sale's sale for %s found %d times" % (machine, len(got)))
        elif not recorded_line(machine, worker).fullmatch(got[0]):
            outcome.fail("record-sale's line for %s is not as written: %r" % (machine, got[0]))
    foreign = [foreign_line(n).encode() for n in range(1, foreign_count + 1)]
    lost += [line for line in foreign if counts.get(line, 0) == 0]
    doubled += [line for line in foreign if counts.get(line, 0) > 1]
    for line in [line for line in foreign if counts.get(line, 0) != 1][:5]:
        outcome.fail("appended line found %d times: %s" % (counts.get(line, 0), line.decode()))
    appended = outcome.recorded + foreign
    for machine, err in outcome.refused:
        outcome.fail("record-sale %s said: %r" % (machine, err))

    # The records that were there before: each once, marked as said.
    by_reference = {}
    for line in found:
        m = re.search(rb'"reference":"(CM-S\d{6})"', line)
        if m:
            by_reference.setdefault(m.group(1).decode(), []).append(line)
    stood = 0
    for i in range(RECORDS):
        got = by_reference.get(sale_fields(i)["reference"], [])
        if i in outcome.marked:
            paid = PAID_MEMBER.search(got[0]) if len(got) == 1 else None
            earliest, latest = outcome.marked[i]
            if paid and earliest <= int(paid.group(1)) <= latest \
                    and got[0] == sale_line(i, int(paid.group(1))):
                stood += 1
                continue
            outcome.fail("the mark of %s did not stand: %r" % (sale_fields(i)["reference"], got))
        elif got != [sale_line(i, initially_paid(i))]:
            outcome.fail("%s changed or was lost: %r" % (sale_fields(i)["reference"], got))

    planted_set = set(planted)
    in_order = [line for line in found if line in planted_set]
    if in_order != planted:
        outcome.fail("the planted lines are not all there, once each and in order: %r"
                     % in_order)

    expected_total = len(lines) + len(appended)
    if len(found) != expected_total:
        outcome.fail("the ledger has %d lines, not %d" % (len(found), expected_total))

    print("  %d record-sale, %d `>>` appends; %d marks, %d stood; %d reads"
          % (len(outcome.recorded), foreign_count, len(outcome.marked), stood, outcome.reads))
    print("lines written concurrently: %d, lost: %d, doubled: %d"
          % (len(appended), len(lost), len(doubled)))


if __name__ == "__main__":
    sys.exit(main())
