#!/usr/bin/env python3
"""`sales-books html` and the file it writes.

The page is written as a receipt is: a new file beside its name, forced to
disk and renamed over it, so a link planted at the name is replaced and the
file it led to is left alone, and a failure leaves nothing half written.
Also: usage errors, an unreadable ledger, and the newest 1000 sales of a
larger ledger with the rest counted.

usage: books_html_file.py SALES_BOOKS
"""

import json
import os
import re
import stat
import subprocess
import sys
import tempfile

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)


def run(program, folder, *args):
    done = subprocess.run([program, "html", *args], cwd=folder, capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def sale(n, issued, paid=None, name=None):
    record = {"issued": issued, "machine": "M-%d" % n, "name": name or "Customer %d" % n,
              "reference": "CM-%05d" % n, "plan": "perpetual", "amount_cents": 100}
    if paid is not None:
        record["paid"] = paid
    return json.dumps(record) + "\n"


def fresh(scratch, name, lines=(sale(1, 1748736000),)):
    folder = os.path.join(scratch, name)
    os.mkdir(folder)
    with open(os.path.join(folder, "keys-issued.jsonl"), "w") as f:
        f.writelines(lines)
    return folder


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="books-html-") as scratch:
        # The default name, said on standard output, the page whole.
        folder = fresh(scratch, "default")
        code, out, err = run(program, folder, "--as-of", "2025-06-01")
        page = os.path.join(folder, "books.html")
        check(code == 0 and out == "Written to books.html\n" and err == "", "default: %r %r %r" % (code, out, err))
        check(read(page).startswith(b"<!DOCTYPE html>\n") and read(page).endswith(b"</html>\n"), "default: a whole page")
        check(sorted(os.listdir(folder)) == ["books.html", "keys-issued.jsonl"], "default: no file left beside it")

        # An older, longer page is replaced whole, never written into.
        with open(page, "wb") as f:
            f.write(b"x" * 500000)
        old_inode = os.stat(page).st_ino
        code, _, _ = run(program, folder, "--as-of", "2025-06-01")
        check(code == 0 and read(page).endswith(b"</html>\n") and len(read(page)) < 500000, "replaced whole")
        check(os.stat(page).st_ino != old_inode, "replaced by a new file")

        # Another folder, named by --out; the same day gives the same page.
        os.mkdir(os.path.join(folder, "sub"))
        code, out, _ = run(program, folder, "--as-of", "2025-06-01", "--out", "sub/page.html")
        check(code == 0 and out == "Written to sub/page.html\n", "--out: %r" % out)
        check(read(os.path.join(folder, "sub/page.html")) == read(page), "--out: the same page")

        # Links planted at the name: replaced, never followed or written through.
        for kind in ("symbolic", "hard"):
            folder = fresh(scratch, kind)
            victim = os.path.join(folder, "victim.txt")
            with open(victim, "w") as f:
                f.write("keep me\n")
            page = os.path.join(folder, "books.html")
            (os.symlink if kind == "symbolic" else os.link)(victim, page)
            code, out, err = run(program, folder)
            check(code == 0, "%s link: exit %d %r" % (kind, code, err))
            check(read(victim) == b"keep me\n", "%s link: the file it led to is untouched" % kind)
            check(not os.path.islink(page) and read(page).startswith(b"<!DOCTYPE html>"),
                  "%s link: replaced by the page" % kind)

        # A link planted where the new file is made first.
        folder = fresh(scratch, "temp-link")
        victim = os.path.join(folder, "victim.txt")
        with open(victim, "w") as f:
            f.write("keep me\n")
        os.symlink(victim, os.path.join(folder, "books.html.tmp"))
        code, _, _ = run(program, folder)
        check(code == 0 and read(victim) == b"keep me\n", "a link at the temporary name is not written through")
        # Each writer makes a temporary name of its own: the planted link is
        # left as it stands, and nothing of ours is left beside it.
        check(os.path.islink(os.path.join(folder, "books.html.tmp")), "the planted link is left alone")
        left = sorted(os.listdir(folder))
        check(left == ["books.html", "books.html.tmp", "keys-issued.jsonl", "victim.txt"],
              "no temporary file left: %s" % left)

        # Failures: nothing written, the reason said, status 1.
        folder = fresh(scratch, "failures")
        os.mkdir(os.path.join(folder, "taken"))
        for args, message in (
            (["--out", "missing/page.html"], "Could not write missing/page.html: "),
            (["--out", "taken"], "Could not write taken: "),
        ):
            code, out, err = run(program, folder, *args)
            check(code == 1 and out == "" and err.startswith(message) and err.endswith("\n"),
                  "%r: %r %r %r" % (args, code, out, err))
        check(sorted(os.listdir(folder)) == ["keys-issued.jsonl", "taken"] and os.listdir(os.path.join(folder, "taken")) == [],
              "failures leave nothing behind: %r" % os.listdir(folder))

        # Never over the ledger, whatever name leads to it, nor over what is no
        # file: the reason said, status 1, and what stood there as it was.
        folder = fresh(scratch, "kept")
        ledger = os.path.join(folder, "keys-issued.jsonl")
        ledger_bytes = read(ledger)
        os.mkdir(os.path.join(folder, "Sync"))
        os.symlink("keys-issued.jsonl", os.path.join(folder, "ledger-link.html"))
        os.mkfifo(os.path.join(folder, "pipe.html"))
        copy = "keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl"
        with open(os.path.join(folder, copy), "w") as f:
            f.write("copy\n")
        for out_name, reason in (
            ("keys-issued.jsonl", "that is the ledger; choose another name"),
            ("./keys-issued.jsonl", "that is the ledger; choose another name"),
            ("Sync/../keys-issued.jsonl", "that is the ledger; choose another name"),
            ("ledger-link.html", "that is the ledger under another name (keys-issued.jsonl); choose another name"),
            (copy, "that is the name of a sync service's copy of the ledger; choose another name"),
            ("keys-books.jsonl", "that is the name of the journal of the books; choose another name"),
            ("pipe.html", "that is a named pipe, not a file"),
        ):
            code, out, err = run(program, folder, "--out", out_name)
            check(code == 1 and out == "" and err == "Could not write %s: %s\n" % (out_name, reason),
                  "--out %s: %r %r %r" % (out_name, code, out, err))
            check(read(ledger) == ledger_bytes and not os.path.islink(ledger), "--out %s: the ledger as it was" % out_name)
        check(os.path.islink(os.path.join(folder, "ledger-link.html")), "the link to the ledger stays")
        check(stat.S_ISFIFO(os.lstat(os.path.join(folder, "pipe.html")).st_mode), "the FIFO stays a FIFO")
        check(read(os.path.join(folder, copy)) == b"copy\n", "the copy as it was")
        check(sorted(os.listdir(folder)) == sorted(["Sync", "keys-issued.jsonl", "ledger-link.html", "pipe.html", copy]),
              "refusals leave nothing behind: %r" % sorted(os.listdir(folder)))
        # A ledger kept elsewhere through a link: the file it leads to is the ledger.
        folder = os.path.join(scratch, "linked")
        os.mkdir(folder)
        real = os.path.join(scratch, "kept", "keys-issued.jsonl")
        os.symlink(real, os.path.join(folder, "keys-issued.jsonl"))
        code, out, err = run(program, folder, "--out", real)
        check(code == 1 and err == "Could not write %s: that is the ledger; choose another name\n" % real,
              "--out the linked ledger: %r %r %r" % (code, out, err))
        check(read(real) == ledger_bytes and os.path.islink(os.path.join(folder, "keys-issued.jsonl")),
              "the linked ledger as it was")

        # A ledger that cannot be read is said, never shown as empty books.
        for name, make in (("no-ledger", lambda f: None),
                           ("ledger-folder", lambda f: os.mkdir(os.path.join(f, "keys-issued.jsonl")))):
            folder = os.path.join(scratch, name)
            os.mkdir(folder)
            make(folder)
            code, out, err = run(program, folder)
            check(code == 1 and out == "" and "keys-issued.jsonl" in err, "%s: %r %r %r" % (name, code, out, err))
            check(not os.path.exists(os.path.join(folder, "books.html")), "%s: no page" % name)

        # Usage errors: status 2, nothing written.
        folder = fresh(scratch, "usage")
        for args in (["--bogus"], ["extra"], ["--as-of", "2025-02-30"], ["--as-of", "yesterday"], ["--out"],
                     ["--out", ""], ["--out", "a.html", "--out", "b.html"]):
            code, out, err = run(program, folder, *args)
            check(code == 2 and out == "" and err.startswith("sales-books: "), "usage %r: %r %r %r" % (args, code, out, err))
        check(os.listdir(folder) == ["keys-issued.jsonl"], "usage errors write nothing")

        # 1005 sales: the table holds the newest 1000, in the report's order
        # (three sales at one moment in file order), and says 5 more; the
        # totals count all 1005.
        base = 1735689600  # 2025-01-01
        lines = [sale(n, base + 3600 * n, paid=base + 3600 * n + 60 if n % 2 else None) for n in range(1, 1004)]
        lines += [sale(9001, base + 3600 * 1003, name="Same moment, first"),
                  sale(9002, base + 3600 * 1003, name="Same moment, second")]
        lines.append('{"issued":' + str(base) + ',"machine":"T","name":"test","reference":"T","plan":"test",'
                     '"amount_cents":0,"test":true}\n')
        lines.append("not a record\n")
        folder = fresh(scratch, "large", lines)
        code, _, err = run(program, folder, "--as-of", "2025-03-01")
        check(code == 0 and "not counted" in err, "large: %r %r" % (code, err))
        text = read(os.path.join(folder, "books.html")).decode()
        table = text[text.index('id="sales-table"'):]
        rows = re.findall(r"<tr( class=\"owing\")?><td class=\"day\">[^<]*</td><td>([^<]*)</td><td>([^<]*)</td>", table)
        check(len(rows) == 1000, "large: 1000 rows, not %d" % len(rows))
        names = [r[2] for r in rows]
        check(names[:4] == ["Customer 1003", "Same moment, first", "Same moment, second", "Customer 1002"] and
              names[-1] == "Customer 6", "large: newest first: %r .. %r" % (names[:4], names[-1]))
        check(all((r[0] != "") == (int(r[1][3:]) % 2 == 0 or int(r[1][3:]) > 9000) for r in rows),
              "large: the owing rows marked")
        check("The newest 1000 sales are shown; 5 more, older, are not." in text, "large: says 5 more")
        check('<th scope="row">keys issued</th><td class="num">1005</td>' in text, "large: totals of every sale")
        check('<th scope="row">invoiced</th><td class="num">R1005.00</td>' in text, "large: invoiced of every sale")
        check("(1 test key in the ledger, not counted)" in text, "large: the test key")

    if failures:
        print("%d checks failed" % len(failures), file=sys.stderr)
        return 1
    print("every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
