#!/usr/bin/env python3
"""Black-box tests of the built `sales-books`: a worked ledger whose months,
tax years, owing groups and renewals were figured by hand, across year ends
and the leap day 2024-02-29, checked in text, CSV and JSON; the export read
back with Python's csv and json modules; and the shipped sample's May
renewal marked paid, receipted, and gone from `sales owing`.

    books_test.py SALES_BOOKS SALES SAMPLE_LEDGER
"""
import calendar
import csv
import io
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

BOOKS = SALES = SAMPLE = None


def at(text):
    """Seconds since 1970 of "YYYY-MM-DD HH:MM:SS" UTC."""
    day, time = text.split(" ")
    y, m, d = (int(x) for x in day.split("-"))
    hh, mm, ss = (int(x) for x in time.split(":"))
    return calendar.timegm((y, m, d, hh, mm, ss, 0, 0, 0))


def record(issued, machine, name, reference, plan, cents, expires=None, paid=None, test=False,
           note=""):
    out = {"issued": at(issued), "machine": machine, "name": name, "reference": reference,
           "plan": plan}
    if expires:
        out["expires"] = at(expires)
    out["amount_cents"] = cents
    if paid:
        out["paid"] = at(paid)
    if test:
        out["test"] = True
    if note:
        out["note"] = note
    return json.dumps(out, ensure_ascii=False, separators=(",", ":"))


# The worked ledger, one entry per line of the file.
LINES = [
    record("2023-12-30 10:00:00", "M-A", "Alpha", "CM-A", "yearly", 100000,
           expires="2024-12-30 10:00:00", paid="2024-01-02 09:00:00"),                  # 1
    record("2024-01-15 12:00:00", "M-B", "Beta", "CM-B", "perpetual", 500000),           # 2
    "",                                                                                  # 3
    "a note typed by hand",                                                              # 4
    record("2024-02-29 23:59:59", "M-C", "=Gamma", "CM-C", "monthly", 15000,
           expires="2024-03-29 23:59:59", paid="2024-03-01 00:00:00"),                  # 5
    record("2024-02-10 08:00:00", "M-A", "Alpha", "CM-A", "test", 0,
           expires="2024-02-13 08:00:00", test=True),                                   # 6
    record("2024-12-28 08:00:00", "M-A", "Alpha", "CM-A", "yearly", 100000,
           expires="2025-12-28 08:00:00"),                                              # 7
    record("2025-02-28 00:00:00", "M-D", 'Delta, "Ltd"', "CM-D", "monthly", 15000,
           expires="2025-03-28 00:00:00", note="line one\nline two"),                   # 8
    record("2025-03-31 23:00:00", "M-E", "Epsilon", "CM-E", "perpetual", 500000,
           paid="2025-04-02 10:00:00"),                                                 # 9
    record("2025-01-20 10:00:00", "M-F", "Foxtrot", "CM-F", "yearly", 150000,
           expires="2026-01-20 10:00:00"),                                              # 10
    record("2025-02-01 09:00:00", "M-G", "Golf", "CM-G", "monthly", 15000,
           expires="2025-03-01 09:00:00", paid="2025-02-03 09:00:00"),                  # 11
    record("2025-02-20 10:00:00", "M-H", "Hotel", "CM-H", "monthly", 15000,
           expires="2025-03-20 10:00:00", paid="2025-02-20 11:00:00"),                  # 12
    record("2025-03-10 10:00:00", "M-H", "Hotel", "CM-H", "monthly", 15000,
           expires="2025-04-10 10:00:00"),                                              # 13
]
RECORD_LINES = [n for n, text in enumerate(LINES, 1) if text.startswith("{")]

# By hand: (period, keys, invoiced, received, owing at the period's end), cents.
MONTHS = [
    ("2023-12", 1, 100000, 0, 100000),
    ("2024-01", 1, 500000, 100000, 500000),
    ("2024-02", 1, 15000, 0, 515000),      # the leap-day sale, paid the next second
    ("2024-03", 0, 0, 15000, 500000),
] + [("2024-%02d" % m, 0, 0, 0, 500000) for m in range(4, 12)] + [
    ("2024-12", 1, 100000, 0, 600000),
    ("2025-01", 1, 150000, 0, 750000),
    ("2025-02", 3, 45000, 30000, 765000),
    ("2025-03", 2, 515000, 0, 1280000),
    ("2025-04", 0, 0, 500000, 780000),
]
MONTHS_TOTAL = ("total", 10, 1425000, 645000, 780000)
YEARS = [
    ("2023-01", 1, 100000, 0, 100000),
    ("2024-01", 3, 615000, 115000, 600000),
    ("2025-01", 6, 710000, 530000, 780000),
]
# Tax years from 1 March: the leap-day sale falls in the year before its payment.
TAX_YEARS = [
    ("2023-03", 3, 615000, 100000, 515000),
    ("2024-03", 5, 295000, 45000, 765000),
    ("2025-03", 2, 515000, 500000, 780000),
]
# Owing as of 2025-03-31: (reference, name, machine, issued day, cents, age, group), by group
# then file order. Ages count calendar days; 2024 has 366.
OWING = [
    ("CM-E", "Epsilon", "M-E", "2025-03-31", 500000, 0, "0-30"),
    ("CM-H", "Hotel", "M-H", "2025-03-10", 15000, 21, "0-30"),
    ("CM-D", 'Delta, "Ltd"', "M-D", "2025-02-28", 15000, 31, "31-60"),
    ("CM-F", "Foxtrot", "M-F", "2025-01-20", 150000, 70, "61-90"),
    ("CM-B", "Beta", "M-B", "2024-01-15", 500000, 441, "over 90"),
    ("CM-A", "Alpha", "M-A", "2024-12-28", 100000, 93, "over 90"),
]
OWING_BY_CUSTOMER = [
    ("M-B", "Beta", 1, 500000, 441),
    ("M-A", "Alpha", 1, 100000, 93),
    ("M-F", "Foxtrot", 1, 150000, 70),
    ("M-D", 'Delta, "Ltd"', 1, 15000, 31),
    ("M-H", "Hotel", 1, 15000, 21),
    ("M-E", "Epsilon", 1, 500000, 0),
]
# Renewals as of 2025-03-15, 30 days: M-H's March renewal, not its February
# sale; M-A's test key renews nothing; M-E is issued after the day.
RENEWALS = [
    ("CM-G", "Golf", "M-G", "monthly", "2025-03-01", -14, "lapsed"),
    ("CM-D", 'Delta, "Ltd"', "M-D", "monthly", "2025-03-28", 13, "due"),
    ("CM-H", "Hotel", "M-H", "monthly", "2025-04-10", 26, "due"),
]


def cents_text(cents):
    return "%d.%02d" % (cents // 100, cents % 100)


def money(cents):
    return "R" + cents_text(cents)


def run(program, args, folder):
    done = subprocess.run([program] + args, cwd=folder, capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


class InFolder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="sales-books-test-")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write_ledger(self, lines):
        with open(os.path.join(self.folder, "keys-issued.jsonl"), "w", encoding="utf-8",
                  newline="\n") as f:
            f.write("".join(line + "\n" for line in lines))

    def books(self, *args, status=0):
        code, out, err = run(BOOKS, list(args), self.folder)
        self.assertEqual(code, status, "sales-books %s: %r %r" % (" ".join(args), out, err))
        return out, err

    def json_rows(self, *args):
        out, _ = self.books(*args, "-O", "json")
        return [json.loads(line) for line in out.splitlines()]

    def csv_rows(self, *args):
        out, _ = self.books(*args, "-O", "csv")
        return list(csv.DictReader(io.StringIO(out, newline="")))


class WorkedLedger(InFolder):
    def setUp(self):
        super().setUp()
        self.write_ledger(LINES)

    def check_periods(self, args, rows, total):
        text, err = self.books(*args)
        self.assertIn("1 line of keys-issued.jsonl is not a record", err)
        expected = [("PERIOD", "KEYS", "INVOICED", "RECEIVED", "OWING")] + [
            (p, str(k), money(i), money(r), money(o)) for p, k, i, r, o in rows + [total]]
        self.assertEqual([tuple(line.split()) for line in text.splitlines()], expected)
        self.assertEqual(self.json_rows(*args), [
            {"period": p, "keys": k, "invoiced_cents": i, "received_cents": r, "owing_cents": o}
            for p, k, i, r, o in rows + [total]])
        self.assertEqual(self.csv_rows(*args), [
            {"period": p, "keys": str(k), "invoiced": cents_text(i), "received": cents_text(r),
             "owing": cents_text(o)} for p, k, i, r, o in rows + [total]])

    def test_months(self):
        self.check_periods(["months"], MONTHS, MONTHS_TOTAL)

    def test_months_in_a_range_carry_earlier_debts(self):
        rows = [r for r in MONTHS if "2024-11" <= r[0] <= "2025-01"]
        self.check_periods(["months", "--from", "2024-11", "--to", "2025-01"], rows,
                           ("total", 2, 250000, 0, 750000))

    def test_years_and_tax_years(self):
        self.check_periods(["years"], YEARS, MONTHS_TOTAL)
        self.check_periods(["years", "--start", "03"], TAX_YEARS, MONTHS_TOTAL)

    def test_owing_by_age(self):
        self.assertEqual(self.json_rows("owing", "--as-of", "2025-03-31"), [
            {"reference": r, "name": n, "machine": m, "issued_day": d, "amount_cents": c,
             "age_days": a, "group": g} for r, n, m, d, c, a, g in OWING])
        self.assertEqual(self.csv_rows("owing", "--as-of", "2025-03-31"), [
            {"reference": r, "name": n, "machine": m, "issued_day": d, "amount": cents_text(c),
             "age_days": str(a), "group": g} for r, n, m, d, c, a, g in OWING])
        text, _ = self.books("owing", "--as-of", "2025-03-31")
        lines = text.splitlines()
        self.assertEqual(lines[0].split(), ["REFERENCE", "CUSTOMER", "INSTALLATION", "ISSUED",
                                            "AMOUNT", "AGE", "GROUP"])
        # Each group's rows, then its total; then the whole total.
        totals = [line.split() for line in lines if "total" in line]
        self.assertEqual(totals, [
            ["2", "sales", "R5150.00", "0-30", "total"],
            ["1", "sale", "R150.00", "31-60", "total"],
            ["1", "sale", "R1500.00", "61-90", "total"],
            ["2", "sales", "R6000.00", "over", "90", "total"],
            ["6", "sales", "R12800.00", "total"]])
        self.assertIn("\nCM-B       Beta          M-B           2024-01-15   R5000.00  441  over 90\n",
                      text)

    def test_owing_by_customer(self):
        self.assertEqual(self.json_rows("owing", "--as-of", "2025-03-31", "--by-customer"), [
            {"machine": m, "name": n, "sales": s, "owing_cents": c, "oldest_age_days": a}
            for m, n, s, c, a in OWING_BY_CUSTOMER])
        text, _ = self.books("owing", "--by-customer", "--as-of", "2025-03-31")
        self.assertEqual(text.splitlines()[1].split(), ["M-B", "Beta", "1", "R5000.00", "441"])

    def test_owing_earlier_in_the_leap_year(self):
        # At the end of the leap day the leap-day sale is owed, at age 0; a
        # second later it is paid.
        self.assertEqual([(r["reference"], r["age_days"]) for r in
                          self.json_rows("owing", "--as-of", "2024-02-29")],
                         [("CM-C", 0), ("CM-B", 45)])
        self.assertEqual([r["reference"] for r in self.json_rows("owing", "--as-of", "2024-03-01")],
                         ["CM-B"])

    def test_renewals(self):
        self.assertEqual(self.json_rows("renewals", "--as-of", "2025-03-15"), [
            {"reference": r, "name": n, "machine": m, "plan": p, "expires_day": e, "days": d,
             "state": s} for r, n, m, p, e, d, s in RENEWALS])
        self.assertEqual([(r["reference"], r["days"], r["state"]) for r in
                          self.csv_rows("renewals", "--as-of", "2025-03-15", "--days", "14")],
                         [("CM-G", "-14", "lapsed"), ("CM-D", "13", "due")])
        text, _ = self.books("renewals", "--as-of", "2025-03-15")
        self.assertEqual([line.split()[-2:] for line in text.splitlines()[1:4]],
                         [["-14", "lapsed"], ["13", "due"], ["26", "due"]])

    def test_export_reads_back_every_record(self):
        expected = []
        for number in RECORD_LINES:
            fields = json.loads(LINES[number - 1])
            expected.append((number, fields))
        rows = self.json_rows("export")
        self.assertEqual(len(rows), len(RECORD_LINES))
        for row, (number, fields) in zip(rows, expected):
            self.assertEqual(row["line"], number)
            for key in ("issued", "machine", "name", "reference", "plan", "amount_cents"):
                self.assertEqual(row[key], fields[key])
            self.assertEqual(row["expires"], fields.get("expires"))
            self.assertEqual(row["paid"], fields.get("paid"))
            self.assertEqual(row["test"], fields.get("test", False))
            self.assertEqual(row["note"], fields.get("note", ""))
            self.assertEqual(row["issued_day"], LINES_DAY(fields["issued"]))
            self.assertEqual(row["paid_day"],
                             LINES_DAY(fields["paid"]) if "paid" in fields else None)
        for row, (number, fields) in zip(self.csv_rows("export"), expected):
            self.assertEqual(row["line"], str(number))
            self.assertEqual(row["issued"], str(fields["issued"]))
            self.assertEqual(row["amount"], cents_text(fields["amount_cents"]))
            self.assertEqual(row["note"], fields.get("note", ""))
            self.assertEqual(row["test"], "true" if fields.get("test") else "false")
            # A name a spreadsheet would run as a formula is not one.
            self.assertEqual(row["name"], "'" + fields["name"] if fields["name"][0] == "="
                             else fields["name"])
        self.assertEqual(len(self.csv_rows("export")), len(RECORD_LINES))
        # RFC 4180's line ends, CR LF, for the header and every record; the
        # reader above takes either, so the bytes are looked at here.
        out, _ = self.books("export", "-O", "csv")
        self.assertTrue(out.endswith("\r\n"))
        self.assertEqual(out.count("\r\n"), len(RECORD_LINES) + 1)
        self.assertNotIn("\ufffd", out)
        self.assertEqual([r["line"] for r in self.json_rows("export", "--from", "2024-02-29",
                                                             "--to", "2024-12-28")], [5, 7])

    def test_check_and_summary(self):
        out, _ = self.books("check", status=1)
        self.assertEqual(out.splitlines()[1].split()[:4], ["4", "not", "a", "record:"])
        self.assertEqual([r["line"] for r in self.json_rows_status("check", 1)], [4])

    def json_rows_status(self, command, status):
        out, _ = self.books(command, "-O", "json", status=status)
        return [json.loads(line) for line in out.splitlines()]


def LINES_DAY(secs):
    import time
    return time.strftime("%Y-%m-%d", time.gmtime(secs))


class ReadInParts(InFolder):
    """A ledger of about 12 MB, which the reading threads share out in parts
    (4 MiB at the least each): the export's rows are numbered through the
    whole file, and a customer owing in several parts is summed as one."""

    def setUp(self):
        super().setUp()
        lines = []
        for i in range(70_000):
            if i % 997 == 0:
                lines.append("")  # blank and unreadable lines count as lines
            if i % 1499 == 0:
                lines.append("# a note, not a record")
            day = 1_700_000_000 + i * 600
            fields = {"issued": day, "machine": "M-%d" % (i % 5000), "name": "Name %d" % i,
                      "reference": "CM-%05X" % i, "plan": "yearly", "amount_cents": 100 + i}
            if i % 3 == 0:
                fields["paid"] = day + 86_400
            lines.append(json.dumps(fields, separators=(",", ":")))
        self.write_ledger(lines)
        self.lines = lines

    def assertSameRows(self, got, expected):
        """Long lists, told apart by their first difference (a diff of
        thousands of rows would take minutes)."""
        first = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), None)
        if first is not None:
            self.fail("row %d is %r, not %r" % (first, got[first], expected[first]))
        self.assertEqual(len(got), len(expected))

    def records(self):
        """(line number, record) of every record, in file order."""
        out = []
        for number, line in enumerate(self.lines, start=1):
            if line.startswith("{"):
                out.append((number, json.loads(line)))
        return out

    def test_export_comes_out_in_file_order_numbered_through_the_file(self):
        expected = [(n, r["reference"], r["amount_cents"]) for n, r in self.records()]
        self.assertGreater(os.path.getsize(os.path.join(self.folder, "keys-issued.jsonl")),
                           8 << 20)
        rows = self.json_rows("export")
        self.assertSameRows([(r["line"], r["reference"], r["amount_cents"]) for r in rows],
                            expected)
        rows = self.csv_rows("export")
        self.assertSameRows([(int(r["line"]), r["reference"], r["amount"]) for r in rows],
                            [(n, ref, cents_text(c)) for n, ref, c in expected])
        # Text: the line numbers right-aligned in one column, as wide as the
        # largest, whichever part each row was read in.
        text, _ = self.books("export")
        lines = text.splitlines()
        self.assertTrue(lines[0].startswith(" " * (len(str(expected[-1][0])) - 4) + "LINE  "))
        self.assertSameRows([(int(line.split()[0]), line.split()[2]) for line in lines[1:]],
                            [(n, ref) for n, ref, _ in expected])
        width = len(str(expected[-1][0]))
        self.assertEqual({line.index(line.split()[0]) + len(line.split()[0]) for line in lines[1:]},
                         {width})
        # Only some days: the rows kept are the same, numbered the same.
        first, last = "2024-01-01", "2024-01-31"
        rows = self.json_rows("export", "--from", first, "--to", last)
        self.assertSameRows([(r["line"], r["reference"]) for r in rows],
                            [(n, r["reference"]) for n, r in self.records()
                             if first <= LINES_DAY(r["issued"]) <= last])

    def test_owing_by_customer_sums_each_customer_over_every_part(self):
        as_of = "2025-01-01"
        end = at(as_of + " 23:59:59")
        customers = {}
        for _, r in self.records():
            if r["issued"] > end or ("paid" in r and r["paid"] <= end):
                continue
            age = (end // 86_400) - (r["issued"] // 86_400)
            c = customers.setdefault(r["machine"], {"sales": 0, "owing": 0, "oldest": 0})
            c["sales"] += 1
            c["owing"] += r["amount_cents"]
            c["oldest"] = max(c["oldest"], age)
            c["name"] = r["name"]  # the latest line's
        expected = sorted(({"machine": m, "name": c["name"], "sales": c["sales"],
                            "owing_cents": c["owing"], "oldest_age_days": c["oldest"]}
                           for m, c in customers.items()),
                          key=lambda c: (-c["oldest_age_days"], c["machine"]))
        self.assertSameRows(self.json_rows("owing", "--by-customer", "--as-of", as_of), expected)


class CheckOfManyLines(InFolder):
    """`check` on a ledger with more lines that are no record than it keeps
    reasons for (about 10 MB of them, in parts read at once): it reads the
    ledger again in order and writes each problem as it meets it, the
    doubled sales in their places among them, just as it writes a few."""

    def setUp(self):
        super().setUp()
        lines, self.problems, self.first = [], [], {}
        sales = []
        for i in range(10_000):
            fields = {"issued": 1_700_000_000 + i, "machine": "M-%d" % i, "name": "N %d" % i,
                      "reference": "CM-%05X" % i, "plan": "yearly", "amount_cents": 100}
            sales.append(json.dumps(fields, separators=(",", ":")))
        for i in range(200_000):
            lines.append("# a note typed by hand, number %d" % i)
            self.problems.append((len(lines), "note", i))
            if i % 10 == 9:
                k = i // 10 % len(sales)
                lines.append(sales[k])
                if i >= 100_000:  # each sale again, later on: the later line is a double
                    self.problems.append((len(lines), "double", k))
                else:
                    self.first[k] = len(lines)
        self.write_ledger(lines)
        self.assertGreater(os.path.getsize(os.path.join(self.folder, "keys-issued.jsonl")),
                           8 << 20)

    def expected(self, note_reason):
        """Every problem in line order: each note with the reason given
        for one on its own, each double naming its first line."""
        rows = []
        for line, kind, i in self.problems:
            if kind == "note":
                rows.append((line, note_reason))
            else:
                rows.append((line, "the same sale as line %d (issued, installation number and "
                             "reference)" % self.first[i]))
        return rows

    def test_every_problem_in_line_order(self):
        # The reason given for one note, as `check` gives it on its own.
        one = tempfile.mkdtemp(prefix="sales-books-test-", dir=self.folder)
        with open(os.path.join(one, "keys-issued.jsonl"), "w") as f:
            f.write("# note 0\n")
        code, out, _ = run(BOOKS, ["check", "-O", "json"], one)
        self.assertEqual(code, 1)
        reason = json.loads(out)["reason"]
        expected = self.expected(reason)

        rows = self.json_rows_status("check", 1)
        self.assertEqual(len(rows), len(expected))
        self.assertEqual([(r["line"], r["reason"]) for r in rows], expected)
        text, _ = self.books("check", status=1)
        width = len(str(expected[-1][0]))
        self.assertEqual(text.splitlines(),
                         [" " * (width - 4) + "LINE  PROBLEM"] +
                         ["%*d  %s" % (width, line, reason) for line, reason in expected])

    def json_rows_status(self, command, status):
        out, _ = self.books(command, "-O", "json", status=status)
        return [json.loads(line) for line in out.splitlines()]


class Edges(InFolder):
    """Texts and moments at the edges of what a ledger can hold."""

    def test_json_export_keeps_every_character_of_random_names(self):
        # Characters the way out to a terminal would replace (C0, DEL, C1,
        # bidirectional overrides and isolates), their neighbours, and JSON's
        # own specials: the export writes them as escapes, and reads back as
        # stored.
        import random
        pick = random.Random(29)
        alphabet = (list("aZ9 ,'") + ['"', "\\", "\n", "\t", "\r", "\x01", "\x1b", "\x7f"] +
                    [chr(c) for c in (0x80, 0x85, 0x9F, 0xA0, 0xE9, 0x2028, 0x2029, 0x2029,
                                      0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x202F, 0x2065,
                                      0x2066, 0x2067, 0x2068, 0x2069, 0x206A, 0x4E2D, 0x1F600)])
        names = ["".join(pick.choice(alphabet) for _ in range(pick.randint(1, 12)))
                 for _ in range(2000)]
        self.write_ledger([json.dumps({"issued": 1_700_000_000 + i, "machine": "M-%d" % i,
                                       "name": name, "reference": "CM-%d" % i, "plan": "yearly",
                                       "amount_cents": 100}, ensure_ascii=False)
                           for i, name in enumerate(names)])
        out, _ = self.books("export", "-O", "json")
        self.assertEqual(out.count("\ufffd"), 0, "U+FFFD in the export")
        got = [json.loads(line)["name"] for line in out.splitlines()]
        self.assertEqual(len(got), len(names))
        changed = [(a, b) for a, b in zip(got, names) if a != b]
        self.assertEqual(changed[:3], [], "%d of %d names changed" % (len(changed), len(names)))

    def test_months_from_after_the_last_sale_owe_what_is_owed(self):
        self.write_ledger(LINES)
        rows = [(r["period"], r["keys"], r["owing_cents"])
                for r in self.json_rows("months", "--from", "2025-06")]
        self.assertEqual(rows, [("2025-06", 0, 780000), ("total", 0, 780000)])
        rows = [(r["period"], r["keys"], r["owing_cents"])
                for r in self.json_rows("months", "--to", "2023-10")]
        self.assertEqual(rows, [("2023-10", 0, 0), ("total", 0, 0)])

    def test_years_of_books_with_a_sale_at_the_end_of_time(self):
        far = json.dumps({"issued": 2**63 - 1, "machine": "M-Z", "name": "Far", "reference":
                          "CM-Z", "plan": "perpetual", "amount_cents": 1})
        self.write_ledger(LINES + [far])
        rows = [(r["period"], r["keys"], r["invoiced_cents"], r["received_cents"],
                 r["owing_cents"]) for r in self.json_rows("years", "--from", "2023-06",
                                                           "--to", "2025-01")]
        self.assertEqual(rows, YEARS + [MONTHS_TOTAL])
        rows = [r["period"] for r in self.json_rows("years", "--start", "03", "--from", "2024-02",
                                                    "--to", "2024-03")]
        self.assertEqual(rows, ["2023-03", "2024-03", "total"])
        # Without a range, the refusal names the periods that are too far
        # apart, and advises options the command takes.
        for command in ("months", "years"):
            _, err = self.books(command, status=2)
            self.assertIn("--from", err)
            self.assertIn("292277026596", err)

    def test_the_first_moment_is_named_as_sales_names_it(self):
        first = json.dumps({"issued": -2**63, "machine": "M-Z", "name": "First", "reference":
                            "CM-Z", "plan": "perpetual", "amount_cents": 1})
        self.write_ledger([first])
        self.assertEqual([r["issued_day"] for r in self.json_rows("export")],
                         ["-292277022657-01-27"])
        code, out, _ = run(SALES, [], self.folder)
        self.assertEqual(code, 0)
        self.assertIn("-292277022657-01-27", out)

class Refusals(InFolder):
    def test_usage_and_unreadable_books(self):
        self.books("months", status=1)  # no ledger: said, never empty books
        self.write_ledger(LINES)
        for args in (["nope"], ["months", "--from", "2025-13"], ["owing", "--as-of", "2025-02-29"],
                     ["renewals", "--days", "-1"], ["export", "-O", "xml"], ["paid"],
                     ["paid", "CM-A", "CM-B"], ["paid", "nobody"],
                     ["receipt", "CM-A", "--issued", "2025-01-01"],
                     ["months", "--to", "2024-01", "--from", "2024-02"]):
            _, err = self.books(*args, status=2)
            self.assertTrue(err, args)
        with open(os.path.join(self.folder, "keys-issued.jsonl"), "ab") as f:
            f.write(b"\xff\n")
        _, err = self.books("owing", status=1)
        self.assertIn("not UTF-8", err)
        self.books("paid", "CM-B", status=1)

    def test_no_ledger(self):
        # Said as every reading command says it, never "no such sale"; nothing is made.
        for args in (["paid", "CM-A"], ["paid", "CM-A", "--on", "2025-01-01"], ["receipt", "CM-A"]):
            _, err = self.books(*args, status=1)
            self.assertEqual(err, "Could not read keys-issued.jsonl: there is no such file in "
                                  "this folder.\n", args)
        self.assertEqual(os.listdir(self.folder), [])

    def test_doubled_sales(self):
        self.write_ledger([LINES[0], LINES[1], LINES[1], LINES[0]])
        self.assertEqual(self.json_rows_status(), [
            {"line": 3, "reason": "the same sale as line 2 (issued, installation number and "
                                  "reference)"},
            {"line": 4, "reason": "the same sale as line 1 (issued, installation number and "
                                  "reference)"}])
        self.write_ledger([LINES[0], LINES[1]])
        out, _ = self.books("check")
        self.assertIn("no sale is there twice", out)

    def json_rows_status(self):
        out, _ = self.books("check", "-O", "json", status=1)
        return [json.loads(line) for line in out.splitlines()]


class Renewal(InFolder):
    def test_paid_earlier_and_picked_by_day(self):
        self.write_ledger(LINES)
        # M-H has two sales, one paid: the unpaid one is picked.
        self.books("paid", "cm-h", "--on", "2025-03-12")
        with open(os.path.join(self.folder, "keys-issued.jsonl"), encoding="utf-8") as f:
            lines = f.read().split("\n")[:-1]
        self.assertEqual(json.loads(lines[-1])["paid"], at("2025-03-12 00:00:00"))
        # Every other line as it was, byte for byte.
        self.assertEqual(lines[:-1], LINES[:-1])
        _, err = self.books("paid", "M-A", "--issued", "2024-12-28", "--on", "2024-12-27",
                            status=2)
        self.assertIn("before the sale was issued", err)
        out, _ = self.books("paid", "M-A", "--issued", "2023-12-30")
        self.assertEqual(out, "Already marked paid on 2024-01-02.\n")

    def test_two_sales_of_one_day(self):
        # An upgrade on the day of the first sale: one installation, one day, two sales.
        first = record("2025-08-12 09:00:00", "M-J", "Juliet", "CM-J234A", "monthly", 15000,
                       expires="2025-09-12 09:00:00")
        upgrade = record("2025-08-12 15:00:00", "M-J", "Juliet", "CM-J234A", "yearly", 150000,
                         expires="2026-08-12 15:00:00")
        self.write_ledger([LINES[0], first, "", upgrade])

        def advice(err):
            said = [line for line in err.splitlines() if line.startswith("e.g.  sales-books ")]
            self.assertEqual(len(said), 1, err)
            return shlex.split(said[0][len("e.g.  sales-books "):])

        # Each sale is listed with what picks it, and the command advised picks one.
        for command in ("receipt", "paid"):
            _, err = self.books(command, "cm-j234a", status=2)
            self.assertIn("\n  line 2  2025-08-12  CM-J234A  monthly  R150.00  owing\n", err)
            self.assertIn("\n  line 4  2025-08-12  CM-J234A  yearly  R1500.00  owing\n", err)
            self.assertEqual(advice(err), [command, "cm-j234a", "--line", "4"])
            # The day they share picks neither, and the advice says so.
            _, err = self.books(command, "cm-j234a", "--issued", "2025-08-12", status=2)
            self.assertEqual(advice(err), [command, "cm-j234a", "--line", "4"])
        out, _ = self.books(*advice(err), "--on", "2025-08-13")
        self.assertEqual(out, "Marked paid: CM-J234A \u2014 Juliet (yearly), R1500.00\n")
        # The other is the one unpaid sale now; --line picks either, paid or not.
        out, _ = self.books("paid", "M-J", "--line", "2", "--on", "2025-08-14")
        self.assertEqual(out, "Marked paid: CM-J234A \u2014 Juliet (monthly), R150.00\n")
        with open(os.path.join(self.folder, "keys-issued.jsonl"), encoding="utf-8") as f:
            lines = f.read().split("\n")
        self.assertEqual([json.loads(lines[n - 1]).get("paid") for n in (2, 4)],
                         [at("2025-08-14 00:00:00"), at("2025-08-13 00:00:00")])
        out, _ = self.books("receipt", "cm-j234a", "--line", "2")
        self.assertIn("Date issued      2025-08-12\n", out)
        # A line that holds no sale of the reference picks nothing.
        for line in ("1", "3", "5"):
            _, err = self.books("paid", "CM-J234A", "--line", line, status=2)
            self.assertIn("not one on line %s" % line, err)
        # With --issued too, both must hold.
        self.books("paid", "CM-J234A", "--line", "2", "--issued", "2025-08-12")
        self.books("paid", "CM-J234A", "--line", "2", "--issued", "2025-08-13", status=2)
        for bad in ("0", "-1", "two", "18446744073709551616"):
            _, err = self.books("paid", "CM-J234A", "--line", bad, status=2)
            self.assertIn("--line", err)

    def test_the_samples_may_renewal(self):
        shutil.copy(SAMPLE, os.path.join(self.folder, "keys-issued.jsonl"))
        code, out, _ = run(SALES, ["owing"], self.folder)
        self.assertIn("CM-M0C0D", out)
        out, _ = self.books("paid", "CM-M0C0D")
        self.assertEqual(out, "Marked paid: CM-M0C0D \u2014 M\u00fcller Schr\u00e4nke GmbH "
                              "(monthly), R150.00\n")
        code, out, _ = run(SALES, ["owing"], self.folder)
        self.assertEqual(code, 0)
        self.assertNotIn("CM-M0C0D", out)
        # Both now paid: the day says which receipt.
        _, err = self.books("receipt", "CM-M0C0D", status=2)
        self.assertIn("--issued 2025-05-20", err)
        out, _ = self.books("receipt", "CM-M0C0D", "--issued", "2025-05-20")
        self.assertTrue(out.endswith("Written to receipt-CM-M0C0D-2025-05-20-001320.txt\n"))
        with open(os.path.join(self.folder, "receipt-CM-M0C0D-2025-05-20-001320.txt"),
                  encoding="utf-8") as f:
            receipt = f.read()
        self.assertIn("Date issued      2025-05-20\n", receipt)
        self.assertNotIn("UNPAID", receipt)
        # The first sale keeps the name `sales` gives it, and the same text.
        self.books("receipt", "m-0a0b0c0d", "--issued", "2025-04-18")
        run(SALES, ["receipt", "CM-M0C0D"], self.folder)
        self.assertEqual(sorted(n for n in os.listdir(self.folder) if n.startswith("receipt")),
                         ["receipt-CM-M0C0D-2025-05-20-001320.txt", "receipt-CM-M0C0D.txt"])

    def test_later_sales_of_one_day_each_keep_their_receipt(self):
        # One reference, four installations (the reference keeps a number's
        # last four characters): a first sale, then three later ones on one
        # day, two of them in the same second. Each installation number picks
        # one sale.
        self.write_ledger([
            record("2025-08-01 10:00:00", "A-X1234", "First", "CM-A1234", "perpetual", 500000),
            record("2025-08-12 09:00:00", "A-Y1234", "Morning", "CM-A1234", "perpetual", 500000),
            record("2025-08-12 15:30:00", "A-Z1234", "Afternoon", "CM-A1234", "perpetual", 500000),
            record("2025-08-12 15:30:00", "A-W1234", "Same second", "CM-A1234", "perpetual", 500000),
        ])
        written = {}
        for machine in ("A-Y1234", "A-Z1234", "A-W1234", "A-X1234"):
            out, _ = self.books("receipt", machine)
            name = out.rsplit("Written to ", 1)[1].rstrip("\n")
            with open(os.path.join(self.folder, name), encoding="utf-8") as f:
                self.assertIn("Installation no  %s\n" % machine, f.read())
            written[machine] = name
        self.assertEqual(written, {
            "A-X1234": "receipt-CM-A1234.txt",
            "A-Y1234": "receipt-CM-A1234-2025-08-12-090000.txt",
            "A-Z1234": "receipt-CM-A1234-2025-08-12-153000.txt",
            "A-W1234": "receipt-CM-A1234-2025-08-12-153000-2.txt",
        })
        # Each sale's receipt is still its own: none replaced another.
        for machine, name in written.items():
            with open(os.path.join(self.folder, name), encoding="utf-8") as f:
                self.assertIn("Installation no  %s\n" % machine, f.read())
        # Named the same again, whichever way the sale is typed.
        out, _ = self.books("receipt", "CM-A1234", "--issued", "2025-08-01")
        self.assertTrue(out.endswith("Written to receipt-CM-A1234.txt\n"), out)
        out, _ = self.books("receipt", "a-z1234")
        self.assertTrue(out.endswith("Written to receipt-CM-A1234-2025-08-12-153000.txt\n"), out)
        code, out, _ = run(SALES, ["receipt", "A-X1234"], self.folder)
        self.assertTrue(out.endswith("Written to receipt-CM-A1234.txt\n"), out)
        # `sales` reaches a later sale by its installation number: the same name.
        code, out, _ = run(SALES, ["receipt", "A-W1234"], self.folder)
        self.assertTrue(out.endswith("Written to receipt-CM-A1234-2025-08-12-153000-2.txt\n"), out)
        self.assertEqual(len([n for n in os.listdir(self.folder) if n.startswith("receipt")]), 4)


if __name__ == "__main__":
    BOOKS, SALES, SAMPLE = (os.path.abspath(p) for p in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
