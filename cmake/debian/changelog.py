#!/usr/bin/env python3
"""Writes the Debian changelog of the packages from CHANGELOG.md.

    changelog.py CHANGELOG.md SOURCE VERSION MAINTAINER OUTPUT

Each released version of CHANGELOG.md ("## [1.0.0] - 2026-12-12", in the
Keep a Changelog form) becomes one entry, newest first, its "### Added"
headings and "- " items kept as they read. The Unreleased section is left
out: no package carries a version that was never released. The newest
released version must be VERSION, the one the packages are built as, so a
version raised without its changelog entry fails the build.
"""

import datetime
import email.utils
import re
import sys
import textwrap

RELEASE = re.compile(r"^## \[(?P<version>[^\]]+)\] - (?P<date>\d{4}-\d{2}-\d{2})$")
SECTION = re.compile(r"^## ")
WIDTH = 80


def releases(lines):
    """Yields (version, date, [(heading, [item, ...]), ...]) per release."""
    release = None
    for line in lines:
        line = line.rstrip()
        if SECTION.match(line):
            if release:
                yield release
            match = RELEASE.match(line)
            release = (match["version"], match["date"], []) if match else None
        elif release is None:
            continue
        elif line.startswith("### "):
            release[2].append((line[4:].strip(), []))
        elif line.startswith("- "):
            if not release[2]:
                release[2].append(("Changes", []))
            release[2][-1][1].append(line[2:].strip())
        elif line.startswith("  ") and release[2] and release[2][-1][1]:
            items = release[2][-1][1]
            items[-1] += " " + line.strip()
    if release:
        yield release


def entry(source, version, date, sections, maintainer):
    day = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    out = [f"{source} ({version}) unstable; urgency=medium", ""]
    for heading, items in sections:
        out.append(f"  * {heading}:")
        for item in items:
            out.extend(textwrap.wrap(item, WIDTH, initial_indent="    - ",
                                     subsequent_indent="      ", break_on_hyphens=False))
    out += ["", f" -- {maintainer}  {email.utils.format_datetime(day)}", ""]
    return "\n".join(out)


def main(argv):
    if len(argv) != 6:
        sys.exit(__doc__)
    changelog, source, version, maintainer, output = argv[1:]
    with open(changelog, encoding="utf-8") as f:
        found = list(releases(f))
    if not found:
        sys.exit(f"{changelog}: no released version")
    if found[0][0] != version:
        sys.exit(f"{changelog}: the newest release is {found[0][0]}, but the packages are "
                 f"version {version}: give {version} its section")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(entry(source, v, d, s, maintainer) for v, d, s in found))


if __name__ == "__main__":
    main(sys.argv)
