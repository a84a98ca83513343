#!/usr/bin/env python3
"""Proves that the crash-state check notices what it is there to notice: each
mutant below takes one step of durability out of the library, and the check
must fail on every one of them and pass on the code as it is.

    crash_mutants.py [--suite] [--keep DIR]

The working tree is copied to a scratch folder (nothing here is changed), a
mutant is applied there, the programs are built and crash_states.py is run;
then the mutant is taken back and the next applied. --suite also runs, on
each mutant, the rest of the tests (ctest and the other safety proofs), to
show what else notices it. Not part of CI: a build per mutant takes a while.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# (name, file, the text as it is, the text of the mutant). The text as it is
# must stand exactly once in the file, or the mutant no longer applies and
# the list needs mending.
MUTANTS = [
    ("no fsync of an appended sale", "src/vendor_ledger/store/ledger_append.cpp",
     "  if (auto synced = file.sync(); !synced) {\n",
     "  if (auto synced = std::expected<void, IoError>(); !synced) {\n"),
    ("no fsync of the temporary file in the commit step", "src/vendor_ledger/store/file_replacer.cpp",
     "  if (auto synced = sync(); !synced) return std::unexpected(synced.error());\n"
     "  if (auto closed = file_.close();",
     "  if (auto flushed = flush(); !flushed) return std::unexpected(flushed.error());\n"
     "  if (auto closed = file_.close();"),
    ("no fsync of the temporary file at all", "src/vendor_ledger/store/file_replacer.cpp",
     "  return file_.sync();\n", "  return {};\n"),
    ("no fsync of the folder after the rename", "src/vendor_ledger/store/file_replacer.cpp",
     "  if (auto synced = platform::sync_directory(paths_.folder.c_str()); !synced) {\n",
     "  if (auto synced = std::expected<void, IoError>(); !synced) {\n"),
    ("rename before the temporary file is written whole", "src/vendor_ledger/store/file_replacer.cpp",
     "  if (auto synced = sync(); !synced) return std::unexpected(synced.error());\n"
     "  if (auto closed = file_.close(); !closed) return std::unexpected(closed.error());\n"
     "  auto renamed = platform::rename_replace(paths_.temp.c_str(), paths_.file.c_str(), held_ledger,\n"
     "                                          lock_patience());\n"
     "  if (!renamed) return std::unexpected(renamed.error());\n",
     "  auto renamed = platform::rename_replace(paths_.temp.c_str(), paths_.file.c_str(), held_ledger,\n"
     "                                          lock_patience());\n"
     "  if (!renamed) return std::unexpected(renamed.error());\n"
     "  if (auto synced = sync(); !synced) return std::unexpected(synced.error());\n"
     "  if (auto closed = file_.close(); !closed) return std::unexpected(closed.error());\n"),
    ("no fsync of the folder after a new ledger is made", "src/vendor_ledger/store/ledger_append.cpp",
     "  if (locked->created && !written.afterwards) {\n", "  if (false) {\n"),
]

PROGRAMS = ["sales", "record-sale", "fault_shim", "read_ledger"]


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
    args = parser.parse_args()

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
        for name, path, original, mutant in [("none: the code as it is", None, None, None)] + \
                MUTANTS:
            target = os.path.join(source, path) if path else None
            if target:
                with open(target) as f:
                    text = f.read()
                if text.count(original) != 1:
                    sys.exit("mutant %r no longer applies to %s" % (name, path))
                with open(target, "w") as f:
                    f.write(text.replace(original, mutant))
            try:
                build(build_dir, args.suite)
                found = verdicts(source, build_dir, args.suite)
            finally:
                if target:
                    with open(target, "w") as f:
                        f.write(text)
            caught = found["crash states"][0]
            if caught != (target is not None):
                wrong += 1
            print("%-52s %s" % (name, "  ".join("%s: %s" % (check, "FAILS" if failed else "passes")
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
