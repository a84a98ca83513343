#!/usr/bin/env python3
"""Builds every state a power cut could leave on the disk during `sales paid`,
`sales-books paid` and `record-sale`, and checks each one with the library's own reader.

    crash_states.py BUILD_DIR [--verbose] [--only TITLE_PART]

kill -9 cannot show what a power cut does: after it, whatever the program
wrote is still in the page cache, forced to disk or not. So each run is
recorded instead (the preloaded fault_shim.so writes down every call that
changes a file or a name in the watched folders, with file, offset, length
and bytes, and every call that forces one to disk), and the states are built
from the record under a conservative model of a POSIX file system:

- a file's data is on disk up to its last fsync (fdatasync for the bytes);
  any prefix of its later writes and truncations may also have reached it;
  its mode and owner likewise, up to its last fsync;
- a name made, renamed or removed in a folder is on disk once that folder
  has been forced to disk; before that, each such change may or may not have
  happened, independently of the others (a rename of one name over another
  in one folder happens whole or not at all).

A power cut may come after any call. For every state at every such moment,
the ledger (through a link, where it is one) is read by `read_ledger`, which
reads as `sales` does:

- it holds the old records or the new ones: no record lost or doubled, and
  the lines that are not records where they were;
- once the program has said that it succeeded, every later state holds the
  change;
- its mode, owner and extended attributes (its access control list among
  them) are the old ledger's.

The record is checked too: replayed whole, the model must give exactly the
folders the run left, or a call the shim does not see would go unnoticed.

Beside the ledger's own cases: a receipt written whole or not at all, the
owner of a ledger kept, its set-user, set-group and sticky bits, its access
control list and attributes, a hard link at the temporary name, and a line
another program appends to the ledger a rewrite has just replaced (which the
rewrite carries over into the new one, and must force to disk before it says
it is done: the replaced file was that line's only other copy); and
`sales-books merge` taking in a sync service's conflict copy, whose copy may
be gone from its name (renamed to .merged) only in a state where the ledger
is the merged one, and never when the sync service wrote to the copy after
the merge read it (the check before the rename).
"""

import argparse
import itertools
import json
import os
import stat
import sys

from safety_common import (ACL_NOBODY_MAY_WRITE, LEDGER, TEMP, UNREADABLE, Failures, fresh_folder, now, programs,
                           read_bytes, remove_folder, run, sale_fields, sale_line, write_bytes)

O_ACCMODE, O_RDONLY, O_TRUNC = os.O_ACCMODE, os.O_RDONLY, os.O_TRUNC
RENAME_NOREPLACE, RENAME_EXCHANGE = 1, 2


class ModelError(Exception):
    """The record cannot be replayed: a call the model does not know."""


# ---- The model of the disk ----------------------------------------------------

def xattrs_of_path(path):
    """A file's extended attributes as the record gives them: sorted
    (name, value in hex) pairs."""
    try:
        names = os.listxattr(path, follow_symlinks=False)
    except OSError:
        return ()
    return tuple(sorted((name, os.getxattr(path, name, follow_symlinks=False).hex())
                        for name in names))


def attrs_of(r, before=None):
    """Mode, owner, group and extended attributes a record says a file has
    now; a record that does not give the attributes keeps those before."""
    if "xattrs" in r:
        xattrs = tuple(sorted((name, value) for name, value in r["xattrs"]))
    else:
        xattrs = before[3] if before else ()
    return (r["mode"], r["uid"], r["gid"], xattrs)


class Inode:
    """A file, link or folder. `data` and `attrs` hold their versions since
    the last time they were forced to disk, oldest (the one on disk) first."""

    def __init__(self, kind, data=b"", attrs=None, target=None):
        self.kind = kind
        self.data = [data]
        self.attrs = [attrs]
        self.target = target

    def change_data(self, data):
        if data != self.data[-1]:
            self.data.append(data)

    def change_attrs(self, attrs):
        if attrs != self.attrs[-1]:
            self.attrs.append(attrs)


class Folder:
    """The names in one folder: those on disk, and the changes made since the
    folder was last forced to disk, each a list of (name, inode or None)."""

    def __init__(self, names):
        self.durable = dict(names)
        self.pending = []

    def names(self, chosen=None):
        out = dict(self.durable)
        for i, change in enumerate(self.pending):
            if chosen is None or chosen[i]:
                for name, inode in change:
                    if inode is None:
                        out.pop(name, None)
                    else:
                        out[name] = inode
        return out


class Disk:
    def __init__(self, folders):
        self.inodes = {}
        self.folders = {}
        self.by_ino = {}  # the real inode number of each live file -> its inode here
        self.fds = {}     # descriptor -> ("file", inode) or ("dir", folder)
        for folder in folders:
            self.folders[folder] = Folder(self._snapshot(folder))

    def _new(self, inode):
        key = len(self.inodes)
        self.inodes[key] = inode
        return key

    def _snapshot(self, folder):
        names = {}
        for entry in os.scandir(folder):
            info = entry.stat(follow_symlinks=False)
            if info.st_ino in self.by_ino:  # a hard link to a file already seen
                names[entry.name] = self.by_ino[info.st_ino]
                continue
            attrs = (stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid,
                     xattrs_of_path(entry.path) if stat.S_ISREG(info.st_mode) else ())
            if stat.S_ISREG(info.st_mode):
                inode = Inode("file", read_bytes(entry.path), attrs)
            elif stat.S_ISLNK(info.st_mode):
                inode = Inode("link", attrs=attrs, target=os.readlink(entry.path))
            else:
                inode = Inode("dir" if stat.S_ISDIR(info.st_mode) else "other", attrs=attrs)
            key = self._new(inode)
            self.by_ino[info.st_ino] = key
            names[entry.name] = key
        return names

    # -- replaying the record --

    def folder(self, path):
        if path not in self.folders:
            raise ModelError("a call on %s, a folder that is not watched" % path)
        return self.folders[path]

    def lookup(self, folder, name):
        return self.folder(folder).names().get(name)

    def file_of(self, record):
        kind, inode = self.fds.get(record["fd"], (None, None))
        if kind != "file":
            raise ModelError("%s on descriptor %d, not a file the record opened"
                             % (record["op"], record["fd"]))
        return self.inodes[inode]

    def apply(self, r):
        op = r["op"]
        if r["result"] < 0 or op in ("say", "sync_file_range"):
            return  # a failed call changes nothing; sync_file_range forces nothing
        try:
            getattr(self, "_" + op)(r)
        except (KeyError, AttributeError) as error:
            raise ModelError("cannot replay %r: %r" % (r, error)) from error

    def _open(self, r):
        if r["type"] == "dir":
            self.fds[r["fd"]] = ("dir", r["real"])
            return
        folder, name = os.path.split(r["real"])
        key = self.lookup(folder, name)
        attrs = attrs_of(r)
        if key is None:  # made by this open
            key = self._new(Inode("file", b"", attrs))
            self.folder(folder).pending.append([(name, key)])
        elif r["flags"] & O_TRUNC and r["flags"] & O_ACCMODE != O_RDONLY:
            self.inodes[key].change_data(b"")
        self.by_ino[r["ino"]] = key
        self.fds[r["fd"]] = ("file", key)

    _openat = _creat = _open

    def _write(self, r):
        inode = self.file_of(r)
        data = bytes.fromhex(r["data"])
        if len(data) != r["result"]:
            raise ModelError("%s of %d bytes, %d seen" % (r["op"], r["result"], len(data)))
        old, at = inode.data[-1], r["offset"]
        inode.change_data(old[:at] + b"\0" * (at - len(old)) + data + old[at + len(data):])
        self._check_size(inode, r)

    _pwrite = _writev = _pwritev = _copy_file_range = _sendfile = _write

    def _check_size(self, inode, r):
        if len(inode.data[-1]) != r["size"]:
            raise ModelError("after %s the file holds %d bytes, not %d"
                             % (r["op"], r["size"], len(inode.data[-1])))

    def _resize(self, inode, r):
        old = inode.data[-1]
        inode.change_data(old[:r["size"]] + b"\0" * (r["size"] - len(old)))

    def _ftruncate(self, r):
        self._resize(self.file_of(r), r)

    _fallocate = _posix_fallocate = _ftruncate

    def _truncate(self, r):
        self._resize(self.inodes[self.by_ino[r["ino"]]], r)

    def _fchmod(self, r):
        inode = self.file_of(r)
        inode.change_attrs(attrs_of(r, inode.attrs[-1]))

    _fchown = _fsetxattr = _fremovexattr = _fchmod

    def _chmod(self, r):
        inode = self.inodes[self.by_ino[r["ino"]]]
        inode.change_attrs(attrs_of(r, inode.attrs[-1]))

    _fchmodat = _chown = _lchown = _fchownat = _chmod

    def _fsync(self, r, data_only=False):
        kind, what = self.fds[r["fd"]]
        if kind == "dir":
            if not data_only:
                folder = self.folder(what)
                folder.durable, folder.pending = folder.names(), []
            return
        inode = self.inodes[what]
        inode.data = inode.data[-1:]
        if not data_only:
            inode.attrs = inode.attrs[-1:]

    def _fdatasync(self, r):
        self._fsync(r, data_only=True)

    def _sync(self, r):
        for inode in self.inodes.values():
            inode.data, inode.attrs = inode.data[-1:], inode.attrs[-1:]
        for folder in self.folders.values():
            folder.durable, folder.pending = folder.names(), []

    _syncfs = _sync

    def _close(self, r):
        self.fds.pop(r["fd"], None)

    def _dup(self, r):
        self.fds[r["fd"]] = self.fds[r["from"]]

    def _change_names(self, changes):
        """Adds one change per folder: a change within one folder happens
        whole; one across two folders may happen in either without the other."""
        by_folder = {}
        for folder, name, inode in changes:
            by_folder.setdefault(folder, []).append((name, inode))
        for folder, change in by_folder.items():
            if folder in self.folders:
                self.folders[folder].pending.append(change)

    def _rename(self, r):
        src, dst = (r["path"], r["path_base"]), (r["to"], r["to_base"])
        moved, replaced = self.lookup(*src), self.lookup(*dst)
        if moved is None:
            raise ModelError("rename of %s/%s, which the model does not hold" % src)
        if moved == replaced:
            return  # two names of one file: rename does nothing
        back = replaced if r["flags"] & RENAME_EXCHANGE else None
        self._change_names([(src[0], src[1], back), (dst[0], dst[1], moved)])

    def _unlink(self, r):
        self._change_names([(r["path"], r["path_base"], None)])

    def _link(self, r):
        key = self.lookup(r["path"], r["path_base"])
        if r["follow"]:
            key = self.resolve(os.path.join(r["path"], r["path_base"]), self.current_names())
        self._change_names([(r["to"], r["to_base"], key)])

    def _symlink(self, r):
        key = self._new(Inode("link", target=r["target"]))
        self._change_names([(r["path"], r["path_base"], key)])

    def _mkdir(self, r):
        key = self._new(Inode("dir", attrs=attrs_of(r)))
        self._change_names([(r["path"], r["path_base"], key)])

    # -- the states a power cut could leave --

    def current_names(self):
        return {path: folder.names() for path, folder in self.folders.items()}

    def resolve(self, path, names, hops=0):
        """The inode `path` leads to, links followed, in `names` (folder ->
        name -> inode); None when there is none."""
        folder, name = os.path.split(path)
        if folder not in names:
            raise ModelError("%s leads out of the watched folders" % path)
        key = names[folder].get(name)
        if key is None or self.inodes[key].kind != "link":
            return key
        if hops > 8:
            return None
        return self.resolve(os.path.normpath(os.path.join(folder, self.inodes[key].target)),
                            names, hops + 1)

    def states(self, path):
        """Every (bytes, attrs) `path` could hold after a power cut now;
        bytes None when there is no file there."""
        folders = list(self.folders.items())
        if any(len(folder.pending) > 12 for _, folder in folders):
            raise ModelError("more name changes pending than the check can take apart")
        found = set()
        for choice in itertools.product(*[itertools.product((False, True),
                                                            repeat=len(folder.pending))
                                          for _, folder in folders]):
            names = {path_: folder.names(chosen)
                     for (path_, folder), chosen in zip(folders, choice)}
            key = self.resolve(path, names)
            if key is None:
                found.add((None, None))
                continue
            inode = self.inodes[key]
            if inode.kind != "file":
                found.add(("not a file", None))
                continue
            for data in inode.data:
                for attrs in inode.attrs:
                    found.add((data, attrs))
        return found

    def differences(self, watched):
        """What the replayed model says the folders hold, against what they
        do hold: a list of differences."""
        out = []
        for folder in watched:
            model = self.folders[folder].names()
            real = set(os.listdir(folder))
            if set(model) != real:
                out.append("%s holds %s, the model %s" % (folder, sorted(real), sorted(model)))
                continue
            for name, key in model.items():
                inode, path = self.inodes[key], os.path.join(folder, name)
                info = os.lstat(path)
                if inode.kind == "file":
                    if read_bytes(path) != inode.data[-1]:
                        out.append("%s: the bytes differ from the model's" % path)
                    if inode.attrs[-1] != (stat.S_IMODE(info.st_mode), info.st_uid,
                                           info.st_gid, xattrs_of_path(path)):
                        out.append("%s: mode, owner or attributes differ from the model's"
                                   % path)
                elif inode.kind == "link" and os.readlink(path) != inode.target:
                    out.append("%s: the link differs from the model's" % path)
        return out


def read_record(path):
    out = []
    for line in (read_bytes(path) or b"").decode("ascii").splitlines():
        r = json.loads(line)
        for key in ("path", "path_base", "to", "to_base", "real", "target"):
            if key in r:  # each byte came as one Latin-1 character
                r[key] = os.fsdecode(r[key].encode("latin-1"))
        out.append(r)
    return out


# ---- Reading a ledger as the library does --------------------------------------

class Reader:
    """Runs read_ledger on ledger bytes, once per distinct bytes."""

    def __init__(self, program, folder):
        self.program, self.folder, self.seen = program, folder, {}

    def __call__(self, data):
        if data in self.seen:
            return self.seen[data]
        path = os.path.join(self.folder, LEDGER)
        if os.path.exists(path):
            os.remove(path)
        if data is not None:
            write_bytes(path, data)
        status, out, err = run([self.program], self.folder)
        if status != 0:
            raise ModelError("read_ledger failed: %r" % err)
        records, lines = [], []
        for line in out.decode().splitlines():
            if line.startswith("record "):
                records.append(line[len("record "):])
            else:
                kind, text = line[len("line "):].split(" ", 1)
                lines.append((kind, text))
        read = (tuple(records), tuple(lines))
        self.seen[data] = read
        return read


def lines_missing(expected, got):
    """How many lines of `expected` `got` does not hold (each counted once)."""
    left = list(got)
    missing = 0
    for line in expected:
        if line in left:
            left.remove(line)
        else:
            missing += 1
    return missing


def doubled(expected, got):
    """How many more times than in `expected` `got` holds its records."""
    return sum(max(0, got.count(line) - expected.count(line)) for line in set(got)
               if line[0] == "R" and line in expected)


# ---- The ledgers and the runs -------------------------------------------------

OLD_MODE = 0o640  # not what a new file gets, so that a mode not carried over shows


def ledger_text(kind):
    """A small ledger of the given kind; the sale to mark is record 2."""
    lines = [sale_line(0, paid=1_700_000_000), sale_line(1), sale_line(2), sale_line(3),
             sale_line(4, paid=1_700_000_400)]
    if kind == "plain":
        return b"".join(line + b"\n" for line in lines)
    if kind == "crlf":
        return b"".join(line + b"\r\n" for line in lines)
    if kind == "unreadable":
        return (UNREADABLE[0] + b"\n" + lines[0] + b"\n" + UNREADABLE[1] + b"\n\n" + lines[1] +
                b"\r\n" + lines[2] + b"\n  \t\n" + UNREADABLE[2] + b"\n" + lines[3] + b"\n" +
                lines[4] + b"\n" + UNREADABLE[4] + b"\n")
    if kind == "no final line feed":
        return b"\n".join(lines)
    if kind == "unfinished last line":  # a line still being written, by hand or by a program
        return b"".join(line + b"\n" for line in lines) + b'{"issued":17,"machine":"half'
    if kind == "empty":
        return b""
    if kind == "of several blocks":  # written and copied in more than one piece
        return b"".join(line + b"\n" for line in lines) + \
            b"".join(sale_line(i) + b"\n" for i in range(5, 2000))
    raise ValueError(kind)


KINDS = ["plain", "crlf", "unreadable", "no final line feed", "unfinished last line", "empty",
         "absent", "of several blocks"]
TARGET = sale_fields(2)
NEW_MACHINE = "H-C0FFEE"
# The copy a sync service left beside the ledger: the other computer marked
# the target paid and recorded two sales of its own.
COPY = "keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl"
COPY_TEXT = b"".join(line + b"\n" for line in [
    sale_line(0, paid=1_700_000_000), sale_line(1), sale_line(2, paid=1_700_000_222),
    sale_line(3), sale_line(4, paid=1_700_000_400), sale_line(7), sale_line(6)])


class Case:
    """One run: how its folders are laid out, and what it must change."""

    def __init__(self, title, command, kind, layout="in place", receipt=None, mode=OLD_MODE,
                 late=None, copy_line=None):
        self.title, self.command, self.kind = title, command, kind
        self.layout, self.receipt, self.mode, self.late = layout, receipt, mode, late
        self.copy_line = copy_line

    def setup(self, root):
        """Makes the folders; returns (working folder, watched folders)."""
        work = os.path.join(root, "work")
        os.mkdir(work)
        watched = [work]
        ledger = os.path.join(work, LEDGER)
        if self.layout == "linked":  # kept in a synced folder, linked from the working one
            sync = os.path.join(root, "Sync")
            os.mkdir(sync)
            watched.append(sync)
            os.symlink(os.path.join("..", "Sync", LEDGER), ledger)
            ledger = os.path.join(sync, LEDGER)
        if self.kind != "absent":
            write_bytes(ledger, ledger_text(self.kind))
            os.chmod(ledger, self.mode)
            if self.layout == "with an access control list and attributes":
                os.setxattr(ledger, "system.posix_acl_access", ACL_NOBODY_MAY_WRITE)
                os.setxattr(ledger, "user.sync.id", b"f00d")
            if self.layout == "seller's":
                os.chown(ledger, 4321, 4321)
                os.chmod(ledger, 0o600)
        if self.layout == "hard-linked":
            os.link(ledger, os.path.join(work, "keys-issued.backup"))
        if self.layout == "stale temporary file":
            write_bytes(os.path.join(work, TEMP), b"left by a run cut short\n")
        if self.layout == "temporary name hard-linked":
            os.link(ledger, os.path.join(work, TEMP))
        if self.receipt is not None:
            write_bytes(os.path.join(work, "receipt-%s.txt" % TARGET["reference"]),
                        self.receipt)
        if self.command == "merge":
            write_bytes(os.path.join(os.path.dirname(ledger), COPY), COPY_TEXT)
        return work, [os.path.realpath(folder) for folder in watched]


# What a sync service appends to the conflict copy while a merge rewrites
# the ledger: the merge read the copy without it, so the copy must never be
# renamed away from its name, in any state.
COPY_LINE = sale_line(5555)


# What another program appends to the ledger just after `sales paid` renamed
# its new one into place.
LATE_LINE = sale_line(4999)


def cases():
    out = []
    for kind in KINDS:
        out.append(Case("sales paid, ledger %s" % kind, "paid", kind))
        out.append(Case("record-sale, ledger %s" % kind, "record", kind))
    for layout in ["linked", "hard-linked", "stale temporary file"]:
        out.append(Case("sales paid, ledger plain, %s" % layout, "paid", "plain", layout))
        out.append(Case("record-sale, ledger plain, %s" % layout, "record", "plain", layout))
    out.append(Case("sales receipt, no receipt before", "receipt", "plain"))
    out.append(Case("sales receipt, an old receipt", "receipt", "plain",
                    receipt=b"an old receipt\n" * 40))
    for kind in ["plain", "crlf", "unreadable", "no final line feed", "unfinished last line",
                 "empty", "absent"]:
        out.append(Case("sales-books merge, ledger %s" % kind, "merge", kind))
    out.append(Case("sales-books merge, ledger plain, linked", "merge", "plain", "linked"))
    out.append(Case("sales-books merge, the copy written to after it was read", "merge",
                    "plain", copy_line=COPY_LINE))
    out.append(Case("sales paid, ledger the seller's (mode 0600)", "paid", "plain", "seller's"))
    out.append(Case("sales paid, ledger plain, temporary name hard-linked", "paid", "plain",
                    "temporary name hard-linked"))
    # sales-books paid writes through the same rewrite, choosing its sale
    # under the same lock.
    for kind in KINDS:
        out.append(Case("sales-books paid, ledger %s" % kind, "books-paid", kind))
    for layout in ["linked", "hard-linked", "seller's"]:
        out.append(Case("sales-books paid, ledger plain, %s" % layout, "books-paid", "plain",
                        layout))
    for mode in (0o2640, 0o1600, 0o4750, 0o6664):
        out.append(Case("sales paid, ledger plain, mode %04o" % mode, "paid", "plain",
                        mode=mode))
    for command in ("paid", "record"):
        out.append(Case("%s, ledger plain, with an access control list and attributes"
                        % ("sales paid" if command == "paid" else "record-sale"), command,
                        "plain", "with an access control list and attributes"))
    out.append(Case("sales paid, a line appended to the ledger it replaced", "paid", "plain",
                    late=LATE_LINE))
    out.append(Case("sales paid, ledger of several blocks, a line appended to the ledger it "
                    "replaced", "paid", "of several blocks", late=LATE_LINE))
    return out


def command_line(paths, case):
    if case.command == "paid":
        return [paths["sales"], "paid", TARGET["reference"].lower()]
    if case.command == "books-paid":
        return [paths["sales-books"], "paid", TARGET["reference"].lower()]
    if case.command == "receipt":
        return [paths["sales"], "receipt", TARGET["reference"]]
    if case.command == "merge":
        return [paths["sales-books"], "merge"]
    return [paths["record-sale"], NEW_MACHINE, "Crash Tester"]


def check_change(case, old, new, result, started, ended):
    """Whether the run made the change it was asked for, and said so:
    None when it did, else what is wrong."""
    status, out, err = result
    old_records = [json.loads(r) for r in old[0]]
    new_records = [json.loads(r) for r in new[0]]
    if case.command == "receipt":
        return None if status == 0 and err == b"" else "failed: %r" % err
    if case.command == "merge":
        if case.copy_line is not None:
            if status != 1 or b"changed while it was merged" not in err:
                return "did not say the copy changed: %r / %r" % (out, err)
        elif status != 0 or err != b"":
            return "did not merge: %r / %r" % (out, err)
        if new_records != merged_records(old_records, COPY_TEXT):
            return "the new ledger is not the old one with the copy taken in"
        if [line for line in new[1] if line[0] == "U"] != \
                [line for line in old[1] if line[0] == "U"]:
            return "the lines that are not records changed"
        return None
    if case.command in ("paid", "books-paid"):
        if case.kind in ("absent", "empty"):
            # sales-books says there is no ledger with exit status 1, as
            # every reading command does, and that the sale is not in an
            # empty one with 2.
            books_status = 1 if case.kind == "absent" else 2
            ok = status == (0 if case.command == "paid" else books_status) and out == b"" and \
                new == old
            return None if ok else "did not leave a ledger without the sale alone: %r" % err
        if status != 0 or err != b"" or not out.startswith(b"Marked paid: "):
            return "did not mark the sale: %r / %r" % (out, err)
        changed = [(a, b) for a, b in zip(old_records, new_records) if a != b]
        if len(old_records) != len(new_records) or len(changed) != 1:
            return "the new ledger is not the old one with one sale changed"
        before, after = changed[0]
        paid = after.pop("paid", None)
        if before != after or before.get("paid") is not None or \
                not (isinstance(paid, int) and started <= paid <= ended):
            return "the changed record is not the sale marked paid now"
        if [line for line in new[1] if line[0] == "U"] != \
                [line for line in old[1] if line[0] == "U"]:
            return "the lines that are not records changed"
        return None
    if status != 0 or err != b"" or not out.startswith(b"Recorded "):
        return "did not record the sale: %r / %r" % (out, err)
    if new_records[:-1] != old_records or new_records[-1]["machine"] != NEW_MACHINE or \
            new[1][:len(old[1])] != old[1]:
        return "the new ledger is not the old one and the new sale after it"
    return None


def merged_records(ledger, copy_text):
    """The records a merge of the copy into `ledger` must give: the copy's
    sales the ledger lacks (every field but paid) appended in the copy's
    order, the copy's payment on a sale unpaid in the ledger."""
    def key(r):
        return json.dumps({k: v for k, v in r.items() if k != "paid"}, sort_keys=True)
    merged = [dict(r) for r in ledger]
    unmatched = list(range(len(merged)))
    for line in copy_text.decode().splitlines():
        r = json.loads(line)
        match = next((i for i in unmatched if key(merged[i]) == key(r)), None)
        if match is None:
            merged.append(r)
            continue
        unmatched.remove(match)
        if "paid" in r and "paid" not in merged[match]:
            merged[match]["paid"] = r["paid"]
    return merged


class Totals:
    def __init__(self):
        self.states = self.points = self.cases = self.lost = self.broken = 0


def run_case(paths, case, reader, totals, failures, verbose):
    root = fresh_folder("crash-states-")
    totals.cases += 1
    try:
        work, watched = case.setup(root)
        disk = Disk(watched)
        ledger = os.path.join(watched[0], LEDGER)
        receipt = os.path.join(watched[0], "receipt-%s.txt" % TARGET["reference"])
        copy = os.path.join(watched[-1], COPY)
        old_states = disk.states(ledger)
        if len(old_states) != 1:
            raise ModelError("the ledger before the run is not settled")
        old_bytes, old_attrs = next(iter(old_states))
        old_receipt = read_bytes(receipt)
        record = os.path.join(root, "record.jsonl")
        env = {"LD_PRELOAD": paths["shim"], "CRASH_RECORD": record,
               "FAULT_DIRS": ":".join(watched)}
        if case.late is not None:
            env["CRASH_LATE_LINE"] = case.late.decode()
        if case.copy_line is not None:
            env.update(CRASH_COPY_LINE=case.copy_line.decode(), CRASH_COPY=copy)
        started = now()
        result = run(command_line(paths, case), work, env)
        ended = now()

        old = reader(old_bytes)
        new_bytes = read_bytes(ledger)
        new = reader(new_bytes)
        # Before the program says it is done, a power cut may also leave
        # the new ledger without the line another program appended late.
        also = []
        if case.late is not None:
            late_record = ("R", case.late.decode())
            if not new_bytes or not new_bytes.endswith(case.late + b"\n") or \
                    new[1][-1:] != (late_record,):
                failures.add("%s: the line appended late was not carried over" % case.title)
                return
            also.append(reader(new_bytes[:-len(case.late) - 1]))
        problem = check_change(case, old, also[0] if also else new, result, started, ended)
        if problem:
            failures.add("%s: %s" % (case.title, problem))
            totals.lost += lines_missing(old[1], new[1])
            return
        new_receipt = read_bytes(receipt)

        calls = read_record(record)
        said = False
        points = states = lost = 0
        broken = []
        for i, call in enumerate([None] + calls):
            if call is not None:
                disk.apply(call)
                said = said or (call["op"] == "say" and call["fd"] == 1 and result[0] == 0)
            points += 1
            where = "after call %d (%s)" % (i, call["op"] if call else "before the first")
            for data, attrs in sorted(disk.states(ledger), key=repr):
                states += 1
                problem, missing = judge_ledger(reader, data, attrs, old, new, old_attrs, said,
                                                also)
                lost += missing
                if problem:
                    broken.append("%s: %s" % (where, problem))
            if case.command == "merge":
                copy_gone = any(data is None for data, _ in disk.states(copy))
                if copy_gone and case.copy_line is not None:
                    broken.append("%s: the copy, written to after it was read, is gone from "
                                  "its name" % where)
                if copy_gone and any(data == "not a file" or reader(data) != new
                                     for data, _ in disk.states(ledger)):
                    broken.append("%s: the copy is renamed while the ledger may not be the "
                                  "merged one" % where)
            if case.command == "receipt":
                for data, _ in disk.states(receipt):
                    states += 1
                    if data != new_receipt and (said or data != old_receipt):
                        broken.append("%s: the receipt is %s" % (where, describe(data)))
        for problem in broken[:5]:
            failures.add("%s: %s" % (case.title, problem))
        if len(broken) > 5:
            failures.add("%s: %d more states like these" % (case.title, len(broken) - 5))
        for problem in disk.differences(watched):
            failures.add("%s: the record does not replay to what the run left: %s"
                         % (case.title, problem))
        totals.points += points
        totals.states += states
        totals.lost += lost
        totals.broken += len(broken)
        if verbose:
            print("  %-62s %3d calls, %4d states" % (case.title, len(calls), states))
    except ModelError as error:
        failures.add("%s: %s" % (case.title, error))
    finally:
        remove_folder(root)


def describe(data):
    if data is None:
        return "missing"
    if data == b"":
        return "empty"
    return "%d bytes, neither the old nor the new" % len(data)


def judge_ledger(reader, data, attrs, old, new, old_attrs, said, also=()):
    """(what is wrong with one state, or None; lines of it lost). `also`:
    more ledgers a power cut may leave before the program says it is done."""
    if data == "not a file":
        return "the ledger's name holds something other than a file", 0
    got = reader(data)
    records, lines = got
    if list(records) != [text for kind, text in lines if kind == "R"]:
        return ("the reader gives %d records where the file holds %d"
                % (len(records), sum(kind == "R" for kind, _ in lines)),
                lines_missing(new[1], [("R", r) for r in records]))
    allowed = [new] if said else [old, new] + list(also)
    if got not in allowed:
        missing = min(lines_missing(want[1], lines) for want in allowed)
        extra = min(doubled(want[1], list(lines)) for want in allowed)
        what = "after success, " if said else ""
        return ("%sthe ledger holds neither the old lines nor the new (%d lost, %d doubled)"
                % (what, missing, extra), missing)
    if data is not None and old_attrs is not None and attrs != old_attrs:
        return ("the ledger's mode, owner and attributes %r are not the old %r"
                % (attrs, old_attrs), 0)
    return None, 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--only", default="", help="only the cases whose title holds this")
    args = parser.parse_args()
    paths = programs(args.build_dir)
    reader_program = os.path.join(os.path.abspath(args.build_dir), "tests/safety/read_ledger")
    if not os.path.exists(reader_program):
        sys.exit("missing read_ledger: %s (build %s first)" % (reader_program, args.build_dir))

    failures = Failures()
    totals = Totals()
    scratch = fresh_folder("crash-reader-")
    try:
        reader = Reader(reader_program, scratch)
        for case in cases():
            if args.only in case.title:
                run_case(paths, case, reader, totals, failures, args.verbose)
        distinct = len(reader.seen)
    finally:
        remove_folder(scratch)
    print("  ledgers tried: %d; power cuts: %d moments; crash states explored: %d "
          "(%d distinct ledgers read)" % (totals.cases, totals.points, totals.states, distinct))
    print("crash states failing the check: %d" % totals.broken)
    print("lines lost: %d" % totals.lost)
    return failures.exit_status()


if __name__ == "__main__":
    sys.exit(main())
