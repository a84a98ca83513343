#!/usr/bin/env python3
"""Records sales with issue-key.cmd under Wine, a table of names that cmd
reads in its own way, and checks the ledger after each: either the sale is
in it with exactly the words meant, or issue-key refused it (exit 2) and the
ledger is byte for byte as it was. A name that cmd mangled on the way must
never be recorded.

Most rows are typed as at a prompt: the line is written into a batch file
that starts the script, which reaches it as the prompt would hand it on
(in a batch file %% stands for one %, which this script writes for each %
of a row). The batch file is read in the console's code page, so rows with
other than ASCII go through Wine's own command line instead, whose quoting
is the C runtime's (no row of that kind holds a quote or a backslash).

    issue_key_cmd_under_wine.py KIT_DIR WORK_DIR

KIT_DIR holds issue-key.cmd and record-sale.exe; WINEPREFIX is set.
"""

import json
import os
import subprocess
import sys

RECORDED, REFUSED, NOT_RECORDED = "recorded", "refused", "not recorded"

# (typed after `issue-key`, outcome, installation number, name, plan)
TYPED = [
    ('H-5F20A4B1 "Oak & Pine Joinery" 366', RECORDED, "H-5F20A4B1", "Oak & Pine Joinery", "yearly"),
    ('K-1 "Kitchen Kraft (Pty) Ltd"', RECORDED, "K-1", "Kitchen Kraft (Pty) Ltd", "perpetual"),
    ('K-2 ")( Brackets ("', RECORDED, "K-2", ")( Brackets (", "perpetual"),
    ('K-3 "a^b&c|d<e>f ^^"', RECORDED, "K-3", "a^b&c|d<e>f ^^", "perpetual"),
    ('K-4 "Bang! !OS! Ltd"', RECORDED, "K-4", "Bang! !OS! Ltd", "perpetual"),
    # A backslash before the closing quote: the C runtime's rules read it as
    # an escaped quote and ran the name on into "--days 366".
    ('K-5 "Smith & Sons\\" 366', RECORDED, "K-5", "Smith & Sons\\", "yearly"),
    ('K-6 "Back\\\\slash\\\\" 31', RECORDED, "K-6", "Back\\\\slash\\\\", "monthly"),
    ('K-7\\ "Oak & Co"', RECORDED, "K-7\\", "Oak & Co", "perpetual"),
    ('"K-8\\" "Oak & Co" 0', RECORDED, "K-8\\", "Oak & Co", "test"),
    ('K-9   "  Spaced   Out  "   31', RECORDED, "K-9", "Spaced   Out", "monthly"),
    ("K-10 Plain", RECORDED, "K-10", "Plain", "perpetual"),
    # cmd has no way to put a double quote in a word: each one starts or
    # ends a quoted stretch, and a split would drop or move them.
    ('K-20 "Zoe\'s "Wood" & Co"', REFUSED, None, None, None),
    ('K-21 "Zoe\'s \\"Wood\\" & Co"', REFUSED, None, None, None),
    ('K-22 "a""b"', REFUSED, None, None, None),
    # Quoted anew by the script, "& mkdir INJECTED" would be outside quotes.
    ('K-23 Smith" & mkdir INJECTED"', REFUSED, None, None, None),
    ('K-24 "Unclosed & Co', REFUSED, None, None, None),
    ('"K-25 "Oak"', REFUSED, None, None, None),
    # cmd reads % as part of a variable, some cmds (Wine's) twice.
    ('K-30 "50% Off"', REFUSED, None, None, None),
    ('K-31 "100%% Pure"', REFUSED, None, None, None),
    ("K-32 50%Off", REFUSED, None, None, None),
    ('K-33 "Oak" 36%', REFUSED, None, None, None),
    ('K-34 "Oak" ""', REFUSED, None, None, None),
    ("K-35", REFUSED, None, None, None),
    ("K-36 Oak Pine Joinery", REFUSED, None, None, None),
    # An & escaped outside quotes at the prompt reaches the script bare, and
    # cmd reads it again there: the line is cut short, and what follows the
    # & runs as a command of its own. Nothing may be recorded.
    ("K-40 Oak^&Pine", NOT_RECORDED, None, None, None),
]

# (words on Wine's command line, outcome, installation number, name, plan)
ARGV = [
    (["Z-1", "Zo\u00eb\u2019s Caf\u00e9 & Co"], RECORDED, "Z-1", "Zo\u00eb\u2019s Caf\u00e9 & Co",
     "perpetual"),
    (["Z-2", "\u6771\u4eac (\u682a) ^ 100", "366"], RECORDED, "Z-2", "\u6771\u4eac (\u682a) ^ 100",
     "yearly"),
    (["\u00c9-3", "Zo\u00eb"], RECORDED, "\u00c9-3", "Zo\u00eb", "perpetual"),
]


def main():
    kit, work = sys.argv[1], sys.argv[2]
    shop = os.path.join(work, "table-shop")
    os.makedirs(shop)
    ledger = os.path.join(shop, "keys-issued.jsonl")
    # One sale there already, so that "unchanged" means the same bytes.
    with open(ledger, "wb") as f:
        f.write(b'{"issued":1741944600,"machine":"A-1","name":"Already There",'
                b'"reference":"CM-A1","plan":"perpetual","amount_cents":500000}\n')
    script = winepath(os.path.join(kit, "issue-key.cmd"))
    driver = os.path.join(work, "typed.cmd")
    failures = []

    def check(label, run, outcome, machine, name, plan):
        with open(ledger, "rb") as f:
            before = f.read()
        status, said = run()
        with open(ledger, "rb") as f:
            after = f.read()
        problem = None
        if outcome == RECORDED:
            added = after[len(before):]
            if status != 0 or not after.startswith(before) or added.count(b"\n") != 1:
                problem = f"exit {status}, ledger gained {added!r}"
            else:
                sale = json.loads(added)
                got = (sale["machine"], sale["name"], sale["plan"])
                if got != (machine, name, plan):
                    problem = f"recorded {got!r}, not {(machine, name, plan)!r}"
        elif after != before:
            problem = f"exit {status}, and the ledger changed: {after[len(before):]!r}"
        elif outcome == REFUSED and status != 2:
            problem = f"exit {status}, not 2"
        elif outcome == NOT_RECORDED and status == 0:
            problem = "exit 0"
        if any(entry.startswith("INJECTED") for entry in os.listdir(shop)):
            problem = "a command in the name ran"
        if problem:
            failures.append(f"issue-key {label}: {problem}\n    it said: {said.strip()}")

    for typed, *expected in TYPED:
        def run_typed(typed=typed):
            with open(driver, "w", encoding="ascii", newline="") as f:
                f.write(f'@"{script}" {typed.replace("%", "%%")}\r\n')
            return run(["wine", "cmd", "/c", winepath(driver)], shop)
        check(typed, run_typed, *expected)
    for words, *expected in ARGV:
        check(" ".join(words), lambda words=words: run(["wine", "cmd", "/c", script, *words], shop),
              *expected)

    for failure in failures:
        print(failure, file=sys.stderr)
    rows = len(TYPED) + len(ARGV)
    print(f"issue-key.cmd under Wine: {rows - len(failures)} of {rows} rows as expected")
    return 1 if failures else 0


def winepath(path):
    return subprocess.run(["winepath", "-w", path], check=True, capture_output=True,
                          text=True).stdout.strip()


def run(command, folder):
    done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120)
    said = (done.stdout + done.stderr).decode("utf-8", "replace").replace("\r", "")
    return done.returncode, said


if __name__ == "__main__":
    sys.exit(main())
