#!/usr/bin/env python3
"""Runs sales.exe under Wine on a terminal, where Wine shows a console
window's text, and checks that non-ASCII characters arrive as themselves on
standard output and standard error.

Text written to a console as bytes is read in the console's code page
(437 here) and shows as other characters ("—" as "ΓÇö"); only text sent
through the console's wide-character interface shows as it was written.
The typed reference also crosses the command line, read as UTF-16.

    console_under_wine.py WINE SALES_EXE
"""

import os
import pty
import re
import sys
import tempfile

LEDGER = (
    '{"issued":1741944600,"machine":"H-5F20A4B1","name":"\u00c9b\u00e9nisterie",'
    '"reference":"CM-HA4B1","plan":"perpetual","amount_cents":500000}\n'
)

REPORT = (
    "ISSUED       REFERENCE  CUSTOMER             PLAN           AMOUNT  PAID\n"
    "2025-03-14   CM-HA4B1   \u00c9b\u00e9nisterie          perpetual    R5000.00  \u2014 owing\n"
    "\n"
    "1 key issued\n"
    "  1 \u00d7 perpetual\n"
    "  invoiced  R5000.00\n"
    "  received  R0.00\n"
    "  OWING     R5000.00   (sales owing, to see which)\n"
)

TYPED = "cm-\u00e9\u2014"
NOT_FOUND = f'No key issued against "{TYPED}".\nRun `sales` to see the references.\n'


def on_terminal(wine, program, args, folder):
    """What the console shows, without the terminal's control sequences."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(folder)
        env = dict(os.environ, WINEDEBUG="-all", LANG="C.UTF-8")
        os.execvpe(wine, [wine, program, *args], env)
    shown = b""
    while True:
        try:
            data = os.read(terminal, 65536)
        except OSError:  # the terminal closes when the program ends
            break
        if not data:
            break
        shown += data
    os.waitpid(pid, 0)
    text = shown.decode("utf-8", "replace")
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", "", text)
    return text.replace("\r", "")


def main():
    wine, program = sys.argv[1], os.path.abspath(sys.argv[2])
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "keys-issued.jsonl"), "w", encoding="utf-8") as ledger:
            ledger.write(LEDGER)
        for args, expected in (([], REPORT), (["paid", TYPED], NOT_FOUND)):
            shown = on_terminal(wine, program, args, folder)
            if shown.strip("\n") != expected.strip("\n"):
                failures += 1
                print(f"sales {' '.join(args)}: expected\n{expected!r}\nshown\n{shown!r}")
    print(f"{2 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
