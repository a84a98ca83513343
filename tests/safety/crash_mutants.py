#!/usr/bin/env python3
"""Proves that the crash-state check notices what it is there to notice: each
mutant below takes one step of durability out of the library, and the check
must fail on every one of them and pass on the code as it is.

    crash_mutants.py [--suite] [--keep DIR] [--check]

The working tree is copied to a scratch folder (nothing here is changed), a
mutant is applied there, the programs are built and crash_states.py is run;
then the mutant is taken back and the next applied. --suite also runs, on
each mutant, the rest of the tests (ctest and the other safety proofs), to
show what else notices it. --check only checks that every mutant (a patch
in mutants/) applies, each hunk exactly once. CI runs the whole script.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# The mutants are patches in mutants/, one a file, named for what they take
# away; the first line of each ("# ...") says it in words. Every hunk's old
# text must stand exactly once in its file, or the mutant no longer applies
# where it was meant to and the script fails: the list needs mending.
MUTANTS_DIR = os.path.join(HERE, "mutants")


class PatchError(Exception):
    pass


def read_patch(path):
    """(what it takes away, [(file, [(old text, new text)])]) of a unified diff."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    title = lines[0][1:].strip() if lines and lines[0].startswith("#") else os.path.basename(path)
    files, hunk = [], None
    for line in lines:
        if line.startswith("+++ "):
            name = line[4:].split("\t")[0]
            files.append((name[2:] if name.startswith("b/") else name, []))
            hunk = None
        elif line.startswith("@@"):
            if not files:
                raise PatchError("%s: a hunk before any file" % path)
            hunk = ([], [])
            files[-1][1].append(hunk)
        elif hunk is not None and line[:1] in (" ", "-", "+"):
            if line[0] != "+":
                hunk[0].append(line[1:])
            if line[0] != "-":
                hunk[1].append(line[1:])
        elif hunk is not None and line.startswith("\\"):
            continue
        else:
            hunk = None
    changes = [(name, [("\n".join(old) + "\n", "\n".join(new) + "\n") for old, new in hunks])
               for name, hunks in files]
    if not changes or not all(hunks for _, hunks in changes):
        raise PatchError("%s holds no change" % path)
    return title, changes


def load_mutants():
    names = sorted(n for n in os.listdir(MUTANTS_DIR) if n.endswith(".patch"))
    if not names:
        raise PatchError("no mutants in %s" % MUTANTS_DIR)
    return [read_patch(os.path.join(MUTANTS_DIR, n)) for n in names]


def apply_mutant(source, title, changes):
    """Applies the mutant to the tree at `source`; returns {path: text as it
    was} to take it back. Raises PatchError unless every hunk's old text
    stands exactly once in its file."""
    before = {}
    for name, hunks in changes:
        path = os.path.join(source, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        before.setdefault(path, text)
        for old, new in hunks:
            count = text.count(old)
            if count != 1:
                raise PatchError("mutant %r: its change to %s matches %d times, not once:\n%s"
                                 % (title, name, count, old))
            text = text.replace(old, new)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return before


def take_back(before):
    for path, text in before.items():
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


PROGRAMS = ["sales", "sales-books", "record-sale", "fault_shim", "read_ledger", "save_sales"]


def sh(args):
    done = subprocess.run(args, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def copy_tree(into):
    """The files git knows or would add, as they are in the working tree."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=ROOT, capture_output=True, check=True).stdout.split(b"\0")
    for name in filter(None, listed):
        source = os.path.join(ROOT, os.fsdecode(name))
        if not os.path.exists(source):
            continue
        target = os.path.join(into, os.fsdecode(name))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target)


def build(build_dir, suite):
    targets = [] if suite else ["--target"] + PROGRAMS
    status, out = sh(["cmake", "--build", build_dir, "-j2"] + targets)
    if status != 0:
        sys.exit("the build failed:\n" + out[-3000:])


def verdicts(source, build_dir, suite):
    """{check: (whether it failed, that is caught the mutant; the first
    failure it reported)}."""
    found = {}
    status, out = sh([sys.executable, os.path.join(source, "tests/safety/crash_states.py"),
                      build_dir])
    figures = [line for line in out.splitlines()
               if line.startswith(("crash states failing", "lines lost:"))] + [first_failure(out)]
    found["crash states"] = (status != 0, "; ".join(filter(None, figures)))
    if suite:
        status, out = sh(["ctest", "--test-dir", build_dir, "-j2"])
        found["ctest"] = (status != 0, first_failure(out))
        for proof in ["fault_injection", "crash_consistency", "concurrency"]:
            status, out = sh([sys.executable, os.path.join(source, "tests/safety", proof + ".py"),
                              build_dir])
            found[proof] = (status != 0, first_failure(out))
    return found


def first_failure(out):
    for line in out.splitlines():
        if line.startswith("FAILED") or "tests failed" in line:
            return line[:160]
    return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--suite", action="store_true",
                        help="also run ctest and the other safety proofs on each mutant")
    parser.add_argument("--keep", help="use (and keep) this scratch folder")
    parser.add_argument("--check", action="store_true",
                        help="only check that every mutant applies exactly once, building nothing")
    args = parser.parse_args()

    # Every mutant is tried on a copy first, before any build: one that no
    # longer applies fails the run at once.
    try:
        mutants = load_mutants()
        with tempfile.TemporaryDirectory(prefix="crash-mutants-check-") as tree:
            copy_tree(tree)
            for title, changes in mutants:
                take_back(apply_mutant(tree, title, changes))
    except PatchError as error:
        sys.exit(str(error))
    if args.check:
        print("%d mutants, each applies exactly once" % len(mutants))
        return 0

    scratch = args.keep or tempfile.mkdtemp(prefix="crash-mutants-")
    source, build_dir = os.path.join(scratch, "src"), os.path.join(scratch, "build")
    try:
        if os.path.exists(source):
            shutil.rmtree(source)
        copy_tree(source)
        status, out = sh(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja",
                          "-DSALES_WERROR=ON", "-DSALES_BUILD_BENCHMARKS=OFF"])
        if status != 0:
            sys.exit("configuring failed:\n" + out[-3000:])

        wrong = 0
        for title, changes in [("none: the code as it is", [])] + mutants:
            before = apply_mutant(source, title, changes)
            try:
                build(build_dir, args.suite)
                found = verdicts(source, build_dir, args.suite)
            finally:
                take_back(before)
            caught = found["crash states"][0]
            if caught != bool(changes):
                wrong += 1
            print("%-52s %s" % (title, "  ".join("%s: %s" % (check, "FAILS" if failed else "passes")
                                                 for check, (failed, _) in found.items())))
            if found["crash states"][1]:
                print("    " + found["crash states"][1])
            sys.stdout.flush()
        print("%s" % ("every mutant caught, the code as it is passes" if not wrong else
                      "%d wrong verdict(s)" % wrong))
        return 1 if wrong else 0
    finally:
        if not args.keep:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
