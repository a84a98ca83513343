"""What the safety proofs share: ledger lines in the writer's exact form,
fresh working folders, and running the built programs."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

LEDGER = "keys-issued.jsonl"
TEMP = "keys-issued.jsonl.tmp"

# Lines a ledger collects by hand that are not records; a rewrite must keep
# every one of them, verbatim and in its place.
UNREADABLE = [
    b"# checked against the bank statement, March",
    b'{"issued":1,"machine":"cut short',
    b"not a record at all \xe2\x80\x94 but valid UTF-8",
    b'{"issued":"yesterday","machine":"H-1","name":"x","reference":"R","plan":"p",'
    b'"amount_cents":1}',
    b"[1,2,3]",
]

_SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f",
                  "\r": "\\r"}


def _string(text):
    out = []
    for ch in text:
        if ch in _SHORT_ESCAPES:
            out.append(_SHORT_ESCAPES[ch])
        elif ord(ch) < 0x20:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def record(issued, machine, name, reference, plan, amount_cents, expires=None, paid=None,
           test=False, note=""):
    """One record's line, without its line feed, exactly as the library writes it."""
    parts = ['{"issued":%d' % issued, '"machine":' + _string(machine), '"name":' + _string(name),
             '"reference":' + _string(reference), '"plan":' + _string(plan)]
    if expires is not None:
        parts.append('"expires":%d' % expires)
    parts.append('"amount_cents":%d' % amount_cents)
    if paid is not None:
        parts.append('"paid":%d' % paid)
    if test:
        parts.append('"test":true')
    if note:
        parts.append('"note":' + _string(note))
    return (",".join(parts) + "}").encode()


_NAMES = ["Oak & Pine Joinery", 'The "Woodshed"', "Müller Schränke GmbH", "C:\\quotes\\x",
          "木工房たなか", "Ærø Snedkeri", "Cape Cabinet Co."]
_NOTES = ["", "", "", "call back\nafter the 15th", "tab\there", "half now, half later"]


def sale_fields(i, paid=None):
    """The fields of made-up sale number i: varied, and unique by reference."""
    plans = [("perpetual", 500000, None), ("yearly", 150000, 366 * 86400),
             ("monthly", 15000, 31 * 86400)]
    plan, amount, term = plans[i % 3]
    issued = 1_600_000_000 + i * 3_600
    return dict(issued=issued, machine="H-%06X" % i, name=_NAMES[i % len(_NAMES)],
                reference="CM-S%06d" % i, plan=plan, amount_cents=amount,
                expires=None if term is None else issued + term, paid=paid,
                note=_NOTES[i % len(_NOTES)])


def sale_line(i, paid=None):
    return record(**sale_fields(i, paid))


PAID_MEMBER = re.compile(rb',"paid":(\d+)')


def fresh_folder(prefix):
    return tempfile.mkdtemp(prefix=prefix, dir=os.environ.get("SAFETY_TMP"))


def remove_folder(folder):
    shutil.rmtree(folder, ignore_errors=True)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def run(args, cwd, env=None, timeout=60):
    """Runs a program to its end: (status, stdout, stderr)."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    done = subprocess.run(args, cwd=cwd, env=full_env, capture_output=True, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def now():
    return int(time.time())


class Failures:
    """Collects what went wrong, so that one run reports every broken case."""

    def __init__(self, limit=200):
        self.items = []
        self.limit = limit

    def add(self, text):
        self.items.append(text)
        if len(self.items) <= self.limit:
            print("FAILED: " + text, file=sys.stderr)

    def exit_status(self):
        if self.items:
            print("%d failure(s)" % len(self.items), file=sys.stderr)
            return 1
        return 0


def programs(build_dir):
    build_dir = os.path.abspath(build_dir)

    paths = {
        "sales": os.path.join(build_dir, "src/bin/sales/sales"),
        "sales-books": os.path.join(build_dir, "src/bin/sales-books/sales-books"),
        "record-sale": os.path.join(build_dir, "src/bin/record-sale/record-sale"),
        "shim": os.path.join(build_dir, "tests/safety/fault_shim.so"),
    }
    for name, path in paths.items():
        if not os.path.exists(path):
            sys.exit("missing %s: %s (build %s first)" % (name, path, build_dir))
    return paths
