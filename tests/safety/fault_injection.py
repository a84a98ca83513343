#!/usr/bin/env python3
"""Breaks, one at a time, every file-system call that `sales paid`,
`sales-books paid`, `sales-books merge`, `record-sale` and `sales receipt` make on the ledger,
a conflict copy and the receipt, in every way that call can fail, and checks what each run
leaves behind.

    fault_injection.py BUILD_DIR [TITLE_PART]

(TITLE_PART: only the cases whose title holds it, as when a change to one
writer is tried.)

The calls are learnt from a run without faults (the preloaded library lists
them, in the working folder and, where the ledger is a link into another
folder, in that one); then call N is broken with each fault that fits it.
After every run:

- the ledger is byte for byte the old one or the complete new one;
- a run that says it succeeded left the new one, and one that says it failed
  left the old one and no temporary file;
- a call that fails after the change was made for good (from the rename of
  a rewrite; from the close that ends an append, once the line is on disk)
  is told after the success, as "The ledger was updated, but ..." or
  "record-sale: the sale was recorded, but ...", never as a failure;
- `sales paid` exits 0 and, on failure, writes exactly one line,
  "Could not update the ledger: ... (os error N)" with N the injected error,
  to standard error and nothing to standard output; `sales-books paid` the
  same, but exits 1 on failure;
- a receipt is the old one or the whole new one, never a part of either;
- `sales-books merge` leaves the old ledger and the copy at its name, or the
  merged ledger; the copy is gone from its name only to its .merged name,
  whole, and only beside the merged ledger; a failure exits 1 and says so;
  the copy is looked at again before it is renamed, and a copy with nothing
  new is renamed only once the ledger is forced to disk (each a call broken
  in turn, which must leave the copy at its name);
- an interrupted call (EINTR) or a short read or write is survived.

Then a ledger with an access control list and an extended attribute, on a
file system that refuses to give them to the new ledger: `sales paid` fails,
naming what it could not keep, and leaves the ledger as it was.
"""

import json
import os
import re
import sys

from safety_common import (ACL_NOBODY_MAY_WRITE, LEDGER, TEMP, UNREADABLE, Failures, fresh_folder, now, programs,
                           read_bytes, remove_folder, run, sale_fields, sale_line, write_bytes)

ERRNO = {"eio": 5, "enospc": 28, "enolck": 37, "full": 28, "enotsup": 95}
SURVIVABLE = ("eintr", "short")


# Calls on names, and changes of owner: POSIX gives them no EINTR.
NOT_INTERRUPTED = ("rename", "unlink", "remove", "rmdir", "link", "symlink", "mkdir", "readlink",
                   "realpath", "fchown", "chown", "lchown")
WRITES = ("write", "pwrite", "writev", "pwritev", "copy_file_range", "sendfile")


def kinds_for(call):
    """The faults call `call` can meet. Only reads and writes can be short;
    only flock runs out of locks."""
    kinds = ["eio", "enospc"]
    if not call.startswith(NOT_INTERRUPTED):
        kinds.append("eintr")
    if call == "flock":
        kinds.append("enolck")
    if call in WRITES + ("read", "pread"):
        kinds.append("short")
    if call in WRITES:
        kinds.append("full")
    if call == "write":
        kinds.append("zero")
    return kinds


def parse_report(path):
    calls, faults = [], []
    for line in (read_bytes(path) or b"").decode().splitlines():
        word, number, name, what = line.split(" ", 3)
        (calls if word == "call" else faults).append((int(number), name, what))
    return calls, faults


# ---- The ledgers the programs run on ----------------------------------------

def spaced(line):
    """The same record with spaces between tokens and ASCII escapes, which a
    rewrite must put back into the writer's form."""
    return json.dumps(json.loads(line), separators=(", ", ": ")).encode()


class PaidLedger:
    """A ledger as items (record number, how it is written) that knows its
    bytes before a mark and the bytes a rewrite must give after it."""

    def __init__(self, records, target, unfinished=None):
        self.items = []
        for i in range(records):
            if i % 97 == 5:
                self.items.append(("unreadable", UNREADABLE[i % len(UNREADABLE)]))
            if i % 211 == 7:
                self.items.append(("blank", b"   \t"))
            paid = 1_700_000_000 + i if i % 4 == 1 else None
            form = "crlf" if i % 53 == 3 else "spaced" if i % 61 == 4 else "plain"
            self.items.append((form, (i, paid)))
        self.target = target
        self.unfinished = unfinished
        assert (target, None) in [value for _, value in self.items], "the target must be unpaid"
        fields = sale_fields(target)
        self.reference = fields["reference"]
        amount = fields["amount_cents"]
        self.success = ("Marked paid: %s \u2014 %s (%s), R%d.%02d\n" % (
            fields["reference"], fields["name"], fields["plan"], amount // 100,
            amount % 100)).encode()

    def old(self):
        out = []
        for form, value in self.items:
            if form in ("unreadable", "blank"):
                out.append(value + b"\n")
            else:
                line = sale_line(*value)
                out.append(spaced(line) + b"\n" if form == "spaced" else
                           line + (b"\r\n" if form == "crlf" else b"\n"))
        if self.unfinished is not None:
            out.append(self.unfinished)
        return b"".join(out)

    def new(self, paid_at):
        """The ledger after the mark: every line as it was, blank, CRLF and
        spaced ones too, but for the target's, which gains its payment, and
        an unfinished last line, which gains its line feed."""
        out = []
        for form, value in self.items:
            if form in ("unreadable", "blank"):
                out.append(value + b"\n")
                continue
            i, paid = value
            if i != self.target:
                line = sale_line(i, paid)
                out.append(spaced(line) + b"\n" if form == "spaced" else
                           line + (b"\r\n" if form == "crlf" else b"\n"))
                continue
            assert form != "spaced", "the target is laid out as the writer lays it out"
            out.append(sale_line(i, paid_at) + (b"\r\n" if form == "crlf" else b"\n"))
        if self.unfinished is not None:
            out.append(self.unfinished + b"\n")
        return b"".join(out)


def paid_time(ledger, text, started, ended):
    """The moment a complete new ledger stamped, or None when `text` is not
    one."""
    line = sale_line(ledger.target, 0)
    head = line[:line.index(b',"paid":0')]
    at = text.find(head + b',"paid":')
    if at < 0:
        return None
    match = re.match(rb'\d+', text[at + len(head) + 8:])
    if not match or not started <= int(match.group()) <= ended:
        return None
    stamped = int(match.group())
    return stamped if text == ledger.new(stamped) else None


# ---- One case: learn the path, then break each call on it --------------------

class Case:
    def __init__(self, title, setup, args, judge):
        self.title, self.setup, self.args, self.judge = title, setup, args, judge


def run_once(paths, case, fault):
    folder = fresh_folder("fault-")
    try:
        # A setup that lays out more than one folder says which one the
        # program runs in, and which ones hold the ledger's files.
        work, watched = case.setup(folder) or (folder, [folder])
        report = os.path.join(folder, "fault-report")
        env = {"LD_PRELOAD": paths["shim"], "FAULT_REPORT": report,
               "FAULT_DIRS": ":".join(watched)}
        if fault:
            env.update(FAULT_AT=str(fault[0]), FAULT_KIND=fault[1])
        started = now()
        status, out, err = run([paths[case.args[0]]] + case.args[1:], work, env)
        ended = now()
        calls, faults = parse_report(report)
        receipts = [name for name in os.listdir(work) if name.startswith("receipt-")]
        return dict(status=status, out=out, err=err, started=started, ended=ended,
                    ledger=read_bytes(os.path.join(work, LEDGER)),
                    receipt=read_bytes(os.path.join(work, RECEIPT)),
                    receipts=sorted(receipts),
                    copy=read_bytes(os.path.join(work, MERGE_COPY)),
                    merged_copy=read_bytes(os.path.join(work, MERGE_COPY + ".merged")),
                    temp_left=any(os.path.lexists(os.path.join(d, TEMP)) for d in watched),
                    calls=calls, faults=faults)
    finally:
        remove_folder(folder)


def judge_paid(ledger, no_return, failed_status=0):
    """Checks one run of `sales paid` (or `sales-books paid`, which exits
    with `failed_status` when the ledger could not be written); `no_return`
    is the call (the rename) after which the new ledger is already in place."""
    old = ledger.old()

    def judge(result, fault):
        kind = fault[1] if fault else None
        new_stamp = paid_time(ledger, result["ledger"] or b"", result["started"], result["ended"])
        is_old = result["ledger"] == old
        failed = result["err"] != b"" and not result["err"].startswith(b"The ledger was updated")
        if result["status"] != (failed_status if failed else 0):
            return "exit status %d" % result["status"]
        # Past the rename the change is made: a failure after it is told as
        # what it is, after the success.
        late = re.fullmatch(rb"The ledger was updated, but [^\n]+ \(os error (\d+)\)\n",
                            result["err"])
        if late:
            if result["out"] != ledger.success or new_stamp is None:
                return "said %r / %r" % (result["out"], result["err"])
            if not kind or fault[0] < no_return:
                return "told of a late failure for a fault before the rename"
            if int(late.group(1)) != ERRNO.get(kind, -1):
                return "reported os error %s for an injected %s" % (late.group(1).decode(), kind)
            if result["temp_left"]:
                return "left the temporary file after a success"
            return None
        if result["err"] == b"":
            if result["out"] != ledger.success:
                return "said %r" % result["out"]
            if new_stamp is None:
                return "said it marked the sale but the ledger is not the new one"
            if result["temp_left"]:
                return "left the temporary file after a success"
            if kind and kind not in SURVIVABLE and not harmless(result, fault):
                return "the fault was swallowed: success reported"
            return None
        if kind in SURVIVABLE or kind is None:
            return "did not survive: %r" % result["err"]
        if result["out"] != b"":
            return "wrote %r to standard output on failure" % result["out"]
        if kind == "zero":
            expected = b"Could not update the ledger: failed to write whole buffer\n"
            if result["err"] != expected:
                return "said %r" % result["err"]
        else:
            m = re.fullmatch(rb"Could not update the ledger: [^\n]+ \(os error (\d+)\)\n",
                             result["err"])
            if not m:
                return "said %r" % result["err"]
            if int(m.group(1)) != ERRNO[kind]:
                return "reported os error %s for an injected %s" % (m.group(1).decode(), kind)
        if result["temp_left"]:
            return "left the temporary file after a failure"
        if is_old:
            return None
        if new_stamp is not None:
            return "said it failed but left the new ledger: the seller would mark it again"
        return "failed and left a ledger that is neither the old one nor the new one"
    return judge


def harmless(result, fault):
    """Failures that may pass unreported. `sales paid` only reads through its
    descriptor of the ledger, which it holds for the lock: closing it cannot
    lose anything. sync_file_range only starts writing back; the fsync after
    it is what counts."""
    return any(n == fault[0] and (name == "close" and is_ledger(what) or
                                  name == "sync_file_range")
               for n, name, what in result["calls"])


def is_ledger(target):
    """A report names the ledger by its path when it is not in the working
    folder (a link resolved into another one)."""
    return os.path.basename(target) == LEDGER


# The line record-sale writes for its sale; only the moment varies.
RECORDED = re.compile(rb'\{"issued":\d+,"machine":"H-F00D","name":"Fault Tester",'
                      rb'"reference":"CM-HF00D","plan":"perpetual","amount_cents":500000\}\n')
# And the sentence in which it says so.
CONFIRMED = "Recorded CM-HF00D \u2014 Fault Tester (perpetual), R5000.00.\n".encode()


def judge_record(old, no_return_call):
    """Checks one run of `record-sale`; `no_return_call(result)` gives the
    call from which a failure may leave the new line in place: the close of
    the ledger, which ends the lock, after the line was forced to disk."""
    before = old or b""
    # A last line without its line feed gets one before the new record.
    head = before + (b"\n" if before and not before.endswith(b"\n") else b"")

    def judge(result, fault):
        kind = fault[1] if fault else None
        ledger = result["ledger"]
        grown = (ledger is not None and ledger.startswith(head)
                 and RECORDED.fullmatch(ledger[len(head):]) is not None)
        # An absent ledger and an empty one hold the same records.
        unchanged = ledger == old or (old is None and ledger == b"")
        if result["status"] == 0:
            # Once the line is forced to disk the sale is recorded: a failure
            # after that is told as what it is, after the confirmation.
            late = re.fullmatch(rb"record-sale: the sale was recorded, but [^\n]+ "
                                rb"\(os error (\d+)\)\n", result["err"])
            if result["out"] != CONFIRMED or (result["err"] != b"" and not late):
                return "said %r / %r" % (result["out"], result["err"])
            if not grown:
                return "said it recorded the sale but the ledger is not the old one plus it"
            if late:
                if not kind or fault[0] < no_return_call(result):
                    return "told of a late failure for a fault before the line was on disk"
                if int(late.group(1)) != ERRNO.get(kind, -1):
                    return "reported os error %s for an injected %s" % (late.group(1).decode(),
                                                                        kind)
                return None
            if kind and kind not in SURVIVABLE:
                return "the fault was swallowed: success reported"
            return None
        if kind in SURVIVABLE or kind is None:
            return "did not survive: status %d, %r" % (result["status"], result["err"])
        if result["status"] != 1 or result["out"] != b"":
            return "status %d, wrote %r" % (result["status"], result["out"])
        expected = (rb"record-sale: could not record the sale: failed to write whole buffer\n"
                    if kind == "zero" else
                    rb"record-sale: could not record the sale: [^\n]+ \(os error %d\)\n"
                    % ERRNO[kind])
        if not re.fullmatch(expected, result["err"]):
            return "said %r" % result["err"]
        if unchanged:
            return None
        if grown:
            return "said it failed but left the new line: a retry would record the sale twice"
        return "failed and left a ledger that is neither the old one nor the new one"
    return judge


RECEIPT = "receipt-CM-HF00D.txt"
OLD_RECEIPT = b"an older receipt, longer than the new one\n" * 200


def judge_receipt(old_receipt, no_return):
    """Checks one run of `sales receipt`: the receipt is the old one or the
    whole new one, never a part of either, and no temporary file is left."""
    def judge(result, fault):
        kind = fault[1] if fault else None
        if result["status"] != 0:
            return "exit status %d" % result["status"]
        if result["receipts"] != [RECEIPT] and not (old_receipt is None and
                                                    result["receipts"] == []):
            return "left %r beside the receipt" % result["receipts"]
        written = result["out"].endswith(b"\nWritten to " + RECEIPT.encode() + b"\n")
        whole = written and result["receipt"] == result["out"][:result["out"].rindex(b"\nWritten")]
        late = re.fullmatch(rb"receipt-CM-HF00D.txt was written, but [^\n]+ \(os error (\d+)\)\n",
                            result["err"])
        if result["err"] == b"" or late:
            if not whole:
                return "said it wrote the receipt but the file is not it"
            if late and (not kind or fault[0] < no_return):
                return "told of a late failure for a fault before the rename"
            if not late and kind and kind not in SURVIVABLE and not harmless(result, fault):
                return "the fault was swallowed: success reported"
            return None
        if kind in SURVIVABLE or kind is None:
            return "did not survive: %r" % result["err"]
        # A ledger that cannot be read finds no sale (what `sales` says of
        # it is the readers' business); the receipt must stay as it was.
        reading = any(n == fault[0] and is_ledger(what) for n, _, what in result["calls"])
        if reading and result["err"].startswith(b"No key issued against"):
            return None if result["receipt"] == old_receipt else "changed the receipt"
        if not re.fullmatch(rb"Could not write receipt-CM-HF00D.txt: [^\n]+\n", result["err"]):
            return "said %r" % result["err"]
        if result["receipt"] != old_receipt:
            return "failed and left a receipt that is not the old one"
        return None
    return judge


def receipt_case(paths, title, old_receipt):
    ledger = b"".join(sale_line(i) + b"\n" for i in range(3)) + \
        b'{"issued":1741944600,"machine":"H-F00D","name":"Fault Tester","reference":"CM-HF00D",' \
        b'"plan":"perpetual","amount_cents":500000}\n'

    def setup(folder):
        write_bytes(os.path.join(folder, LEDGER), ledger)
        if old_receipt is not None:
            write_bytes(os.path.join(folder, RECEIPT), old_receipt)
    case = Case(title, setup, ["sales", "receipt", "CM-HF00D"], None)
    probe = run_once(paths, case, None)
    renames = [n for n, name, _ in probe["calls"] if name.startswith("rename")]
    case.judge = judge_receipt(old_receipt, renames[0] if renames else 10**9)
    return case


def calls_to_break(calls):
    """Every call on the path, except that one made over and over in a loop
    (waiting for an unfinished last line polls the ledger) is broken at its
    first three and last two rounds only: the rounds between run the same
    code, and each costs a pause."""
    total, seen, chosen = {}, {}, []
    for _, name, what in calls:
        total[(name, what)] = total.get((name, what), 0) + 1
    for number, name, what in calls:
        i = seen.get((name, what), 0)
        seen[(name, what)] = i + 1
        if i < 3 or i >= total[(name, what)] - 2:
            chosen.append((number, name, what))
    return chosen


def sweep(paths, case, failures):
    """Runs the case once clean, then once per call and fault; returns the
    number of faults injected."""
    clean = run_once(paths, case, None)
    problem = case.judge(clean, None)
    if problem:
        failures.add("%s, without faults: %s" % (case.title, problem))
        return 0
    injected = 0
    chosen = calls_to_break(clean["calls"])
    for number, name, what in chosen:
        for kind in kinds_for(name):
            result = run_once(paths, case, (number, kind))
            injected += len(result["faults"])
            if not result["faults"]:
                continue  # the kind did not apply (a one-byte read cannot be short)
            problem = case.judge(result, (number, kind))
            if problem:
                failures.add("%s: %s on call %d (%s of %s): %s"
                             % (case.title, kind, number, name, what, problem))
    print("  %-60s %3d calls, %3d broken" % (case.title, len(clean["calls"]), len(chosen)))
    return injected


def linked_setup(old):
    """A setup that keeps the ledger (if any) in a synced folder, linked from
    the working one: the writers work through the link."""
    def setup(folder):
        work, sync = os.path.join(folder, "work"), os.path.join(folder, "Sync")
        os.mkdir(work)
        os.mkdir(sync)
        os.symlink(os.path.join("..", "Sync", LEDGER), os.path.join(work, LEDGER))
        if old is not None:
            write_bytes(os.path.join(sync, LEDGER), old)
        return work, [work, sync]
    return setup


def paid_case(paths, title, ledger, linked=False, program="sales"):
    old = ledger.old()
    setup = linked_setup(old) if linked else \
        lambda folder: write_bytes(os.path.join(folder, LEDGER), old)
    case = Case(title, setup, [program, "paid", ledger.reference.lower()], None)
    # The rename's place on the path, learnt from a clean run.
    probe = run_once(paths, case, None)
    renames = [n for n, name, _ in probe["calls"] if name.startswith("rename")]
    case.judge = judge_paid(ledger, renames[0] if renames else 10**9,
                            failed_status=0 if program == "sales" else 1)
    return case


MERGE_COPY = "keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl"


def merge_case(paths, title, failures, nothing_new=False):
    """`sales-books merge` of a copy that holds a payment and a sale the
    ledger lacks, or of one that holds nothing new. Before the copy is
    renamed, the clean run must look at it again (the version read is the
    one renamed) and, when nothing is new, force the ledger to disk: each
    is a call the sweep then breaks."""
    old = b"".join(sale_line(i) + b"\n" for i in range(3))
    if nothing_new:
        copy = new = old
    else:
        copy = new = b"".join(line + b"\n" for line in
                              [sale_line(0), sale_line(1, paid=1_700_000_111), sale_line(2),
                               sale_line(5)])

    def setup(folder):
        write_bytes(os.path.join(folder, LEDGER), old)
        write_bytes(os.path.join(folder, MERGE_COPY), copy)
    case = Case(title, setup, ["sales-books", "merge"], None)
    probe = run_once(paths, case, None)
    calls = probe["calls"]
    renames = [n for n, name, _ in calls if name.startswith("rename")]
    copy_renamed = renames[-1] if renames else 10**9
    read = [n for n, name, what in calls if name.startswith("open") and what == MERGE_COPY]
    if len(read) < 2 or read[-1] > copy_renamed or (renames[:-1] and read[-1] < renames[-2]):
        failures.add("%s: the copy is not looked at again before its rename" % title)
    if nothing_new and not any(name.startswith(("fsync", "fdatasync")) and is_ledger(what)
                               and n < copy_renamed for n, name, what in calls):
        failures.add("%s: the ledger is not forced to disk before the copy is renamed" % title)
    case.judge = judge_merge(old, new, copy, probe, copy_renamed)
    return case


def judge_merge(old, new, copy, probe, copy_renamed):
    """`copy_renamed` is the call that renames the copy: forcing its folder
    to disk after it may fail unreported, since a rename a power cut takes
    back leaves a copy that merges to nothing."""
    def merge_harmless(result, fault):
        return harmless(result, fault) or fault[0] > copy_renamed or any(
            n == fault[0] and name == "close" and what == MERGE_COPY
            for n, name, what in result["calls"])

    def judge(result, fault):
        kind = fault[1] if fault else None
        if result["ledger"] not in (old, new):
            return "the ledger is neither the old one nor the merged one"
        if result["copy"] is None:
            if result["merged_copy"] != copy:
                return "the copy is gone from its name but not whole at its .merged name"
            if result["ledger"] != new:
                return "the copy is renamed while the ledger is not the merged one"
        elif result["copy"] != copy or result["merged_copy"] is not None:
            return "the copy changed"
        if result["temp_left"]:
            return "left the temporary file"
        if result["status"] == 0:
            if result["err"] != b"" or result["out"] != probe["out"]:
                return "said %r / %r" % (result["out"], result["err"])
            if result["ledger"] != new or result["copy"] is not None:
                return "said it merged but did not"
            if kind and kind not in SURVIVABLE and not merge_harmless(result, fault):
                return "the fault was swallowed: success reported"
            return None
        if kind in SURVIVABLE or kind is None:
            return "did not survive: %r" % result["err"]
        if result["status"] != 1:
            return "exit status %d" % result["status"]
        merged_copy_kept = old == new and result["copy"] is not None and \
            b"was not renamed" in result["err"]
        if result["ledger"] == old and not merged_copy_kept:
            if not result["err"].startswith((b"Could not merge " + MERGE_COPY.encode() + b": ",
                                             b"Could not look for copies of ")) or \
                    result["out"] != b"":
                return "failed but said %r / %r" % (result["out"], result["err"])
            if kind != "zero" and b"(os error %d)" % ERRNO[kind] not in result["err"]:
                return "did not report the injected %s: %r" % (kind, result["err"])
            return None
        # Merged, but the copy could not be renamed (or the merge forced to
        # disk): told, with the copy where it was.
        if result["copy"] is None or b"was not renamed" not in result["err"]:
            return "merged, copy kept, but said %r" % result["err"]
        return None
    return judge


def record_case(title, old, linked=False):
    def setup(folder):
        if old is not None:
            write_bytes(os.path.join(folder, LEDGER), old)

    def ledger_closed(result):
        closes = [n for n, name, what in result["calls"] if name == "close" and is_ledger(what)]
        return closes[0] if closes else 10**9
    return Case(title, linked_setup(old) if linked else setup,
                ["record-sale", "H-F00D", "Fault Tester"], judge_record(old, ledger_closed))


def attributes_refused(paths, failures):
    """Each attribute the rewrite gives its new file refused in turn, as a
    file system without them refuses: the rewrite fails and says which."""
    old = b"".join(sale_line(i) + b"\n" for i in range(3))

    def setup(folder):
        ledger = os.path.join(folder, LEDGER)
        write_bytes(ledger, old)
        os.setxattr(ledger, "system.posix_acl_access", ACL_NOBODY_MAY_WRITE)
        os.setxattr(ledger, "user.sync.id", b"f00d")
    case = Case("sales paid: the ledger's attributes refused", setup,
                ["sales", "paid", sale_fields(1)["reference"]], None)
    clean = run_once(paths, case, None)
    sets = [n for n, name, what in clean["calls"] if name == "fsetxattr"]
    kept = ["access control list", "extended attribute user.sync.id"]
    if len(sets) != len(kept):
        failures.add("%s: %d attributes set, not %d" % (case.title, len(sets), len(kept)))
        return
    for number, what in zip(sets, kept):
        result = run_once(paths, case, (number, "enotsup"))
        said = ("Could not update the ledger: the %s of %s could not be kept: "
                "Operation not supported (os error 95)\n" % (what, LEDGER)).encode()
        if result["err"] != said or result["out"] or result["ledger"] != old or \
                result["temp_left"]:
            failures.add("%s: the %s refused: said %r / %r, ledger %s, temporary file %s"
                         % (case.title, what, result["out"], result["err"],
                            "as it was" if result["ledger"] == old else "changed",
                            "left" if result["temp_left"] else "gone"))
    print("  %-60s %3d attributes refused" % (case.title, len(sets)))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    paths = programs(sys.argv[1])
    only = sys.argv[2] if len(sys.argv) == 3 else ""
    failures = Failures()
    small = b"".join(sale_line(i) + b"\n" for i in range(3))
    cases = [
        paid_case(paths, "sales paid: several blocks, unreadable, CRLF and blank lines",
                  PaidLedger(1500, target=750)),
        paid_case(paths, "sales paid: a last line still being written",
                  PaidLedger(40, target=20, unfinished=b'{"issued":17,"machine":"half')),
        record_case("record-sale: onto a ledger", small),
        record_case("record-sale: onto a last line without its line feed", small.rstrip(b"\n")),
        record_case("record-sale: no ledger yet", None),
        paid_case(paths, "sales paid: the ledger a link into another folder",
                  PaidLedger(40, target=20), linked=True),
        record_case("record-sale: the ledger a link into another folder", small, linked=True),
        paid_case(paths, "sales-books paid: several blocks, unreadable, CRLF and blank lines",
                  PaidLedger(1500, target=750), program="sales-books"),
        paid_case(paths, "sales-books paid: the ledger a link into another folder",
                  PaidLedger(40, target=20), linked=True, program="sales-books"),
        merge_case(paths, "sales-books merge: a copy with a sale and a payment", failures),
        merge_case(paths, "sales-books merge: a copy with nothing new", failures,
                   nothing_new=True),
        receipt_case(paths, "sales receipt: no receipt before", None),
        receipt_case(paths, "sales receipt: over an older receipt", OLD_RECEIPT),
    ]
    injected = 0
    for case in cases:
        if only in case.title:
            injected += sweep(paths, case, failures)
    if not only:
        attributes_refused(paths, failures)
    print("faults injected: %d" % injected)
    return failures.exit_status()


if __name__ == "__main__":
    sys.exit(main())
