#!/usr/bin/env python3
"""The page of `sales-books html`, opened in a real browser.

Writes the page for the shipped sample and for a worked ledger of hostile
names, loads each in headless Chromium with every network request refused,
and checks what the browser made of it: the figures, the bars, the names as
text and nothing else, a screenshot that shows the chart, a print on A4,
and nothing the page asked for that it could not have.

usage: books_page_browser.py SALES_BOOKS SALES SAMPLE_LEDGER [--keep-screenshot PNG]

Exit status 77 (skipped) when Chromium is not installed, unless CI is set.
"""

import calendar
import html.parser
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import zlib

BROWSER_SECONDS = 120
PROGRAM_SECONDS = 60
SKIPPED = 77

INVOICED = (0x1F, 0x5F, 0xA8)
RECEIVED = (0xB3, 0x5A, 0x00)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)


def moment(text):
    """Seconds of a UTC 'YYYY-MM-DD HH:MM'."""
    day, clock = text.split(" ")
    y, m, d = (int(p) for p in day.split("-"))
    hh, mm = (int(p) for p in clock.split(":"))
    return calendar.timegm((y, m, d, hh, mm, 0))


# ---- the worked ledger: figures worked out by hand, as on 2025-06-15 -------

HOSTILE_SCRIPT = "<script>alert(1)</script>"
HOSTILE_ATTRIBUTE = '"><img src=x onerror=alert(1)>'
HOSTILE_REFERENCE = "<b>CM-C</b>"
HOSTILE_PLAN = "</td><td>x"

WORKED = [
    # 1: Jan, paid in Feb.
    dict(issued=moment("2025-01-10 12:00"), machine="A-1", name=HOSTILE_SCRIPT, reference="CM-A0001",
         plan="perpetual", amount_cents=500000, paid=moment("2025-02-05 08:00")),
    # 2: owing 104 days; runs out in 10 days.
    dict(issued=moment("2025-03-03 09:00"), machine="B-2", name=HOSTILE_ATTRIBUTE, reference="CM-B0002",
         plan="yearly", expires=moment("2025-06-25 09:00"), amount_cents=150000),
    # 7: owing 75 days.
    dict(issued=moment("2025-04-01 10:00"), machine="F-6", name="Late Payer", reference="CM-F0006",
         plan="yearly", amount_cents=150000),
    # 3: owing 56 days; ran out 10 days ago.
    dict(issued=moment("2025-04-20 15:30"), machine="C-3", name="O'Brien & Sons", reference=HOSTILE_REFERENCE,
         plan="monthly", expires=moment("2025-06-05 15:30"), amount_cents=15000),
    # 4: May, paid the next day.
    dict(issued=moment("2025-05-01 07:00"), machine="D-4", name="Plain Joinery", reference="CM-D0004",
         plan=HOSTILE_PLAN, amount_cents=20000, paid=moment("2025-05-02 07:00")),
    # 5: owing 5 days.
    dict(issued=moment("2025-06-10 11:00"), machine="E-5", name="Zebra Kitchens", reference="CM-E0005",
         plan="perpetual", amount_cents=500000),
    # A test key: in no figure and no row.
    dict(issued=moment("2025-06-11 11:00"), machine="E-5", name="<script>test()</script>", reference="CM-E0005",
         plan="test", expires=moment("2025-06-11 12:00"), amount_cents=0, test=True),
]
WORKED_AS_OF = "2025-06-15"
WORKED_TOTALS = [("keys issued", "6"), ("\u00d7 perpetual", "2"), ("\u00d7 yearly", "2"),
                 ("\u00d7 monthly", "1"), ("invoiced", "R13350.00"), ("received", "R5200.00"),
                 ("OWING", "R8150.00")]
WORKED_BARS = {  # month: (invoiced, received); every other month of the 24 is R0.00 and R0.00
    "2025-01": ("R5000.00", "R0.00"), "2025-02": ("R0.00", "R5000.00"), "2025-03": ("R1500.00", "R0.00"),
    "2025-04": ("R1650.00", "R0.00"), "2025-05": ("R200.00", "R200.00"), "2025-06": ("R5000.00", "R0.00"),
}
WORKED_GROUPS = ["0-30 days: R5000.00 (1 sale)", "31-60 days: R150.00 (1 sale)",
                 "61-90 days: R1500.00 (1 sale)", "over 90 days: R1500.00 (1 sale)"]
WORKED_DEBTS = [["2025-03-03", "CM-B0002", HOSTILE_ATTRIBUTE, "R1500.00", "104"],
                ["2025-04-01", "CM-F0006", "Late Payer", "R1500.00", "75"],
                ["2025-04-20", HOSTILE_REFERENCE, "O'Brien & Sons", "R150.00", "56"],
                ["2025-06-10", "CM-E0005", "Zebra Kitchens", "R5000.00", "5"]]
WORKED_DUE = [["2025-06-25", "CM-B0002", HOSTILE_ATTRIBUTE, "yearly", "10"]]
WORKED_LAPSED = [["2025-06-05", HOSTILE_REFERENCE, "O'Brien & Sons", "monthly", "-10"]]
WORKED_SALES = [
    ["2025-06-10", "CM-E0005", "Zebra Kitchens", "perpetual", "R5000.00", "\u2014 owing"],
    ["2025-05-01", "CM-D0004", "Plain Joinery", HOSTILE_PLAN, "R200.00", "2025-05-02"],
    ["2025-04-20", HOSTILE_REFERENCE, "O'Brien & Sons", "monthly", "R150.00", "\u2014 owing"],
    ["2025-04-01", "CM-F0006", "Late Payer", "yearly", "R1500.00", "\u2014 owing"],
    ["2025-03-03", "CM-B0002", HOSTILE_ATTRIBUTE, "yearly", "R1500.00", "\u2014 owing"],
    ["2025-01-10", "CM-A0001", HOSTILE_SCRIPT, "perpetual", "R5000.00", "2025-02-05"],
]


# ---- the DOM as the browser serialised it ------------------------------------

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children = tag, dict(attrs), parent, []

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def walk(self):
        yield self
        for c in self.children:
            if isinstance(c, Node):
                yield from c.walk()

    def find(self, tag=None, **attrs):
        return [n for n in self.walk() if (tag is None or n.tag == tag)
                and all(n.attrs.get(k.rstrip("_").replace("_", "-")) == v for k, v in attrs.items())]

    def classes(self):
        return (self.attrs.get("class") or "").split()


class TreeBuilder(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", {}, None)
        self.at = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.at)
        self.at.children.append(node)
        if tag not in VOID:
            self.at = node

    def handle_startendtag(self, tag, attrs):
        self.at.children.append(Node(tag, attrs, self.at))

    def handle_endtag(self, tag):
        node = self.at
        while node is not None and node.tag != tag:
            node = node.parent
        if node is not None and node.parent is not None:
            self.at = node.parent

    def handle_data(self, data):
        self.at.children.append(data)


def parse_dom(text):
    builder = TreeBuilder()
    builder.feed(text)
    builder.close()
    return builder.root


def rows_of(table):
    return [[cell.text() for cell in row.find("td")] for row in table.find("tbody")[0].find("tr")]


# ---- PNG, decoded with zlib ---------------------------------------------------

def png_pixels(data):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG form %r" % (header,)
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + guess) & 0xFF
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def near(a, b, slack=3):
    return all(abs(x - y) <= slack for x, y in zip(a, b))


# ---- running things, bounded in time, ending only what was started ---------

def run_bounded(argv, seconds, **kwargs):
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True, **kwargs)
    try:
        out, err = process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)  # its own group: what this test started
        process.communicate()
        raise RuntimeError("%s took longer than %d s" % (argv[0], seconds))
    return process.returncode, out, err


def closed_loopback_port():
    """A loopback port nothing listens on: bound, then let go."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    def __init__(self, binary, scratch):
        self.binary, self.scratch, self.runs = binary, scratch, 0

    def run(self, page, *what):
        """Runs Chromium on the page with every request but to a closed
        loopback port refused; returns (stdout, console lines)."""
        self.runs += 1
        profile = os.path.join(self.scratch, "profile-%d" % self.runs)
        argv = [self.binary, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--host-resolver-rules=MAP * ~NOTFOUND",
                "--proxy-server=http://127.0.0.1:%d" % closed_loopback_port(),
                "--enable-logging=stderr", "--v=0", *what, "file://" + os.path.abspath(page)]
        code, out, err = run_bounded(argv, BROWSER_SECONDS)
        shutil.rmtree(profile, ignore_errors=True)
        if code != 0:
            raise RuntimeError("chromium exited with %d:\n%s" % (code, err.decode(errors="replace")[-2000:]))
        console = [line for line in err.decode(errors="replace").splitlines()
                   if ":CONSOLE" in line or "net::ERR" in line]
        return out.decode(), console


# ---- what is checked of a page -------------------------------------------------

RESOURCE_ATTRIBUTES = {"src", "srcset", "href", "xlink:href", "poster", "data", "action", "formaction",
                       "background", "ping", "manifest", "codebase", "cite", "longdesc"}


def missing_things(dom, console):
    """What the page asked for from outside itself, or what the browser
    refused or failed to load: empty when the page is whole on its own."""
    found = list(console)
    for node in dom.walk():
        if node.tag in ("script", "iframe", "object", "embed", "img", "video", "audio", "frame", "base"):
            found.append("<%s> element" % node.tag)
        for name, value in node.attrs.items():
            if name in RESOURCE_ATTRIBUTES and value is not None:
                if not (value.startswith("data:") or value.startswith("#")):
                    found.append('%s="%s" on <%s>' % (name, value, node.tag))
            if name.startswith("on"):
                found.append("%s attribute on <%s>" % (name, node.tag))
            if name == "style" and "url(" in (value or "").replace("url(data:", ""):
                found.append("url() in a style attribute")
        if node.tag == "style" and "url(" in node.text().replace("url(data:", ""):
            found.append("url() in a style sheet")
        if node.tag == "link" and "stylesheet" in (node.attrs.get("rel") or ""):
            found.append("a style sheet from elsewhere")
    return found


def check_page(name, dom, totals, bars, groups, debts, due, lapsed, sales, older=None):
    heads = [h.text() for h in dom.find("h2")]
    check(heads == ["Totals", "Invoiced and received, month by month", "Owing by age", "Renewals",
                    "Every sale, newest first"], "%s: the sections in order: %r" % (name, heads))
    policy = dom.find("meta", http_equiv="Content-Security-Policy")
    check(len(policy) == 1 and policy[0].attrs.get("content") ==
          "default-src 'none'; style-src 'unsafe-inline'; img-src data:", "%s: the policy" % name)

    got_totals = [(r.find("th")[0].text(), r.find("td")[0].text())
                  for r in dom.find("table", **{"class": "totals"})[0].find("tr")]
    check(got_totals == totals, "%s: totals %r, not %r" % (name, got_totals, totals))

    chart = dom.find("svg", **{"class": "chart"})
    check(len(chart) == 1, "%s: one month chart" % name)
    chart_bars = [r for r in chart[0].find("rect") if "bar" in r.classes()]
    check(len(chart_bars) == 48, "%s: 48 bars (24 months, two each), not %d" % (name, len(chart_bars)))
    titles = [r.find("title")[0].text() for r in chart_bars]
    months = [t.split(" ")[0] for t in titles[::2]]
    check(len(set(months)) == 24 and months == sorted(months), "%s: 24 months in order" % name)
    for month in months:
        invoiced, received = bars.get(month, ("R0.00", "R0.00"))
        check(("%s invoiced: %s" % (month, invoiced)) in titles and ("%s received: %s" % (month, received)) in titles,
              "%s: bars of %s are %s and %s" % (name, month, invoiced, received))
    check(chart[0].attrs.get("role") == "img" and chart[0].find("desc") and chart[0].find("title"),
          "%s: the chart's text alternative" % name)
    scale = [t.text() for t in chart[0].find("text") if t.text().startswith("R")]
    check(len(scale) >= 3 and "R0" in scale, "%s: a scale in rands: %r" % (name, scale))

    stacked = dom.find("svg", **{"class": "stacked"})
    segment_titles = [r.find("title")[0].text() for r in stacked[0].find("rect") if "bar" in r.classes()]
    check(segment_titles == groups, "%s: owing groups %r" % (name, segment_titles))

    owing_section = dom.find("section", id="owing")[0]
    got_debts = rows_of(owing_section.find("table")[0]) if owing_section.find("table") else []
    check(got_debts == debts, "%s: oldest debts %r" % (name, got_debts))
    renewal_tables = dom.find("section", id="renewals")[0].find("table")
    got = [rows_of(t) for t in renewal_tables]
    want = [t for t in (due, lapsed) if t]
    check(got == want, "%s: renewals %r, not %r" % (name, got, want))

    table = dom.find("table", id="sales-table")[0]
    got_sales = rows_of(table)
    check(got_sales == sales, "%s: the sales %r" % (name, got_sales))
    marked = [row.find("td")[5].text() == "\u2014 owing" for row in table.find("tbody")[0].find("tr")
              if "owing" in row.classes()]
    check(all(marked) and len(marked) == sum(1 for s in sales if s[5] == "\u2014 owing"),
          "%s: the owing rows marked" % name)
    more = dom.find("p", id="sales-more")
    check(bool(more) == (older is not None), "%s: the line on older sales" % name)


def check_screenshot(name, png):
    width, height, rows = png_pixels(png)
    check((width, height) == (1280, 2000), "%s: screenshot size %dx%d" % (name, width, height))
    colours = set()
    invoiced = received = 0
    top = bottom = None
    for y, row in enumerate(rows):
        colours.update(row[::7])
        for pixel in row:
            if near(pixel, INVOICED):
                invoiced += 1
            elif near(pixel, RECEIVED):
                received += 1
            else:
                continue
            top = y if top is None else top
            bottom = y
    check(len(colours) > 20, "%s: the screenshot is not blank (%d colours)" % (name, len(colours)))
    check(invoiced > 300 and received > 300,
          "%s: bar colours in the chart (%d invoiced, %d received pixels)" % (name, invoiced, received))
    check(top is not None and bottom - top < 1000, "%s: the bars stand together in one chart" % name)


def check_print(name, pdf):
    """Every page of the printed PDF is A4: 210 x 297 mm, 595 x 842 points."""
    import re
    boxes = re.findall(rb"/MediaBox\s*\[\s*0\s+0\s+([0-9.]+)\s+([0-9.]+)\s*\]", pdf)
    check(boxes and all(abs(float(w) - 595.3) < 1 and abs(float(h) - 841.9) < 1 for w, h in boxes),
          "%s: printed on A4, not %r" % (name, boxes))


def write_page(sales_books, folder, *args):
    code, out, err = run_bounded([sales_books, "html", *args], PROGRAM_SECONDS, cwd=folder)
    check(code == 0, "sales-books html exited %d: %s" % (code, err.decode(errors="replace")))
    return out.decode()


def sales_totals(sales, folder):
    """The totals block of `sales`, as label and figure."""
    _, out, _ = run_bounded([sales], PROGRAM_SECONDS, cwd=folder)
    lines = out.decode().split("\n\n")[1].splitlines()
    totals = []
    for line in lines:
        words = line.split()
        if line.startswith("  OWING"):
            totals.append(("OWING", words[1]))
        elif "\u00d7" in line:
            totals.append(("\u00d7 " + words[2], words[0]))
        elif words[-1] in ("issued",):
            totals.append((" ".join(words[1:]), words[0]))
        else:
            totals.append((words[0], words[1]))
    return totals


def main():
    args = sys.argv[1:]
    keep = None
    if "--keep-screenshot" in args:
        at = args.index("--keep-screenshot")
        keep = args[at + 1]
        del args[at:at + 2]
    sales_books, sales, sample = (os.path.abspath(a) for a in args)
    browser_binary = shutil.which("chromium")
    if browser_binary is None:
        if os.environ.get("CI"):
            print("chromium is not installed (scripts/check installs it)", file=sys.stderr)
            return 1
        print("chromium is not installed: skipped", file=sys.stderr)
        return SKIPPED

    with tempfile.TemporaryDirectory(prefix="books-page-") as scratch:
        browser = Browser(browser_binary, scratch)

        # The detector itself: a page that asks for an image from elsewhere is caught.
        bad = os.path.join(scratch, "bad.html")
        with open(bad, "w") as f:
            f.write('<!DOCTYPE html><html><body><img src="http://example.invalid/x.png"></body></html>')
        out, console = browser.run(bad, "--dump-dom")
        check(missing_things(parse_dom(out), console), "a page asking for an image elsewhere is caught")

        # The shipped sample, as on a fixed day.
        sample_dir = os.path.join(scratch, "sample")
        os.mkdir(sample_dir)
        shutil.copy(sample, os.path.join(sample_dir, "keys-issued.jsonl"))
        said = write_page(sales_books, sample_dir, "--as-of", "2025-12-01")
        check(said == "Written to books.html\n", "where the page went: %r" % said)
        page = os.path.join(sample_dir, "books.html")
        out, console = browser.run(page, "--dump-dom")
        dom = parse_dom(out)
        check(missing_things(dom, console) == [], "sample: nothing missing: %r" % missing_things(dom, console))
        sample_sales = rows_of(dom.find("table", id="sales-table")[0])
        check_page("sample", dom, sales_totals(sales, sample_dir),
                   {"2025-03": ("R5000.00", "R5000.00"), "2025-04": ("R1650.00", "R1650.00"),
                    "2025-05": ("R150.00", "R0.00"), "2025-06": ("R5000.00", "R0.00"),
                    "2025-07": ("R0.00", "R0.00"), "2025-08": ("R1500.00", "R0.00"),
                    "2025-10": ("R5000.00", "R5000.00"), "2025-11": ("R1650.00", "R1500.00")},
                   ["0-30 days: R150.00 (1 sale)", "31-60 days: R0.00 (0 sales)",
                    "61-90 days: R0.00 (0 sales)", "over 90 days: R6650.00 (4 sales)"],
                   [["2025-05-20", "CM-M0C0D", "Müller Schränke GmbH", "R150.00", "195"],
                    ["2025-06-15", "CM-S3746", "Søren's Cabinetry & Fine Woodwork", "R5000.00", "169"],
                    ["2025-07-08", "CM-TEF01", "Timber Trade Show demo", "R0.00", "146"],
                    ["2025-08-12", "CM-J234A", "Jabulani Joinery", "R1500.00", "111"],
                    ["2025-11-01", "CM-B6688", "Brandhout Bouwers", "R150.00", "30"]],
                   [["2025-12-02", "CM-B6688", "Brandhout Bouwers", "monthly", "1"]], [],
                   sample_sales)
        check(len(sample_sales) == 10, "sample: ten sales in the table")
        png = os.path.join(scratch, "sample.png")
        browser.run(page, "--screenshot=" + png, "--window-size=1280,2000", "--hide-scrollbars")
        with open(png, "rb") as f:
            check_screenshot("sample", f.read())
        if keep:
            shutil.copy(png, keep)
        pdf = os.path.join(scratch, "sample.pdf")
        browser.run(page, "--print-to-pdf=" + pdf, "--no-pdf-header-footer")
        with open(pdf, "rb") as f:
            check_print("sample", f.read())

        # The worked ledger of hostile names.
        worked_dir = os.path.join(scratch, "worked")
        os.mkdir(worked_dir)
        with open(os.path.join(worked_dir, "keys-issued.jsonl"), "w") as f:
            for sale in WORKED:
                f.write(json.dumps(sale, ensure_ascii=False) + "\n")
        said = write_page(sales_books, worked_dir, "--as-of", WORKED_AS_OF, "--out", "page.html")
        check(said == "Written to page.html\n", "where the page went: %r" % said)
        page = os.path.join(worked_dir, "page.html")
        out, console = browser.run(page, "--dump-dom")
        dom = parse_dom(out)
        check(missing_things(dom, console) == [], "worked: nothing missing: %r" % missing_things(dom, console))
        check_page("worked", dom, WORKED_TOTALS + [], WORKED_BARS, WORKED_GROUPS, WORKED_DEBTS,
                   WORKED_DUE, WORKED_LAPSED, WORKED_SALES)
        check(any("(1 test key in the ledger, not counted)" == p.text() for p in dom.find("p")),
              "worked: the test key counted apart")
        # Every hostile text is text: no element or attribute came of it.
        body = dom.find("body")[0]
        tags = {n.tag for n in body.walk()}
        check(tags <= {"body", "header", "main", "section", "h1", "h2", "h3", "p", "table", "thead", "tbody",
                       "tr", "th", "td", "ul", "li", "span", "svg", "title", "desc", "g", "line", "text",
                       "rect", "details", "summary", "div"}, "worked: only the page's own elements: %r" % tags)
        for name in (HOSTILE_SCRIPT, HOSTILE_ATTRIBUTE, HOSTILE_REFERENCE, HOSTILE_PLAN):
            cells = [td for td in body.find("td") if td.text() == name]
            check(cells and all(len(td.children) == 1 and isinstance(td.children[0], str) for td in cells),
                  "worked: %r shows as text" % name)
        check("test()" not in out, "worked: the test key is in no row")
        png = os.path.join(scratch, "worked.png")
        browser.run(page, "--screenshot=" + png, "--window-size=1280,2000", "--hide-scrollbars")
        with open(png, "rb") as f:
            check_screenshot("worked", f.read())

    if failures:
        print("%d checks failed" % len(failures), file=sys.stderr)
        return 1
    print("every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
