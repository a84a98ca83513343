#!/usr/bin/env python3
"""Two computers sharing the ledger through a real sync service: a conflict
copy is made, noticed by `sales` and taken in by `sales-books merge`, and no
sale is lost or doubled.

    syncthing_pair.py BUILD_DIR

Two Syncthing instances run on this machine, each with a home of its own,
listening on 127.0.0.1 only, with global and local discovery, relays, NAT
traversal, usage reporting, crash reporting and upgrades off; they share one
folder. With the connection paused through the REST API, each side records
sales with `record-sale` and marks a different sale paid with `sales paid`.
Resumed, Syncthing keeps one ledger and renames the other into a conflict
copy. `sales` must name the copy; `sales-books merge` on one side takes it
in; once synced, both sides must hold every sale recorded on either side
exactly once, and every payment.

Everything is bounded by two minutes; the instances are ended by their
process ids, and nothing is sent beyond the loopback address.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

LEDGER = "keys-issued.jsonl"
FOLDER_ID = "books"
DEADLINE = time.monotonic() + 120


class Failure(Exception):
    pass


def remaining():
    left = DEADLINE - time.monotonic()
    if left <= 0:
        raise Failure("out of time (two minutes)")
    return left


def free_port():
    """A port on the loopback address nothing listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


CONFIG = """<configuration version="36">
    <folder id="{folder_id}" label="books" path="{folder}" type="sendreceive"
            rescanIntervalS="3600" fsWatcherEnabled="false" ignorePerms="false" autoNormalize="true">
        <device id="{me}"></device>
        <device id="{peer}"></device>
        <minDiskFree unit="%">0</minDiskFree>
        <maxConflicts>10</maxConflicts>
    </folder>
    <device id="{me}" name="{name}" compression="metadata">
        <address>dynamic</address>
    </device>
    <device id="{peer}" name="{peer_name}" compression="metadata">
        <address>tcp://127.0.0.1:{peer_port}</address>
    </device>
    <gui enabled="true" tls="false">
        <address>127.0.0.1:{gui_port}</address>
        <apikey>{apikey}</apikey>
    </gui>
    <options>
        <listenAddress>tcp://127.0.0.1:{port}</listenAddress>
        <globalAnnounceServer></globalAnnounceServer>
        <globalAnnounceEnabled>false</globalAnnounceEnabled>
        <localAnnounceEnabled>false</localAnnounceEnabled>
        <relaysEnabled>false</relaysEnabled>
        <natEnabled>false</natEnabled>
        <stunServer></stunServer>
        <stunKeepaliveStartS>0</stunKeepaliveStartS>
        <urAccepted>-1</urAccepted>
        <urSeen>3</urSeen>
        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
        <crashReportingEnabled>false</crashReportingEnabled>
        <startBrowser>false</startBrowser>
        <announceLANAddresses>false</announceLANAddresses>
        <reconnectionIntervalS>1</reconnectionIntervalS>
        <releasesURL></releasesURL>
        <minHomeDiskFree unit="%">0</minHomeDiskFree>
        <setLowPriority>false</setLowPriority>
    </options>
</configuration>
"""


class Side:
    """One computer: a Syncthing home, its shared folder, its instance."""

    def __init__(self, root, name):
        self.name = name
        self.home = os.path.join(root, name, "home")
        self.folder = os.path.join(root, name, "books")
        os.makedirs(self.home)
        os.makedirs(self.folder)
        self.port = free_port()
        self.gui_port = free_port()
        self.apikey = "sales-test-" + name
        self.process = None
        self.log = None
        subprocess.run(["syncthing", "generate", "--home=" + self.home, "--no-default-folder",
                        "--skip-port-probing"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=remaining(), env=self.env())
        self.id = subprocess.run(["syncthing", "serve", "--home=" + self.home, "--device-id"],
                                 check=True, capture_output=True, text=True, timeout=remaining(),
                                 env=self.env()).stdout.strip()

    def env(self):
        env = dict(os.environ)
        env.update({"HOME": self.home, "STNOUPGRADE": "1", "STNORESTART": "1",
                    "STNODEFAULTFOLDER": "1"})
        for proxy in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                      "ALL_PROXY"):
            env.pop(proxy, None)
        return env

    def configure(self, peer):
        with open(os.path.join(self.home, "config.xml"), "w") as f:
            f.write(CONFIG.format(folder_id=FOLDER_ID, folder=self.folder, me=self.id,
                                  peer=peer.id, name=self.name, peer_name=peer.name,
                                  peer_port=peer.port, gui_port=self.gui_port,
                                  apikey=self.apikey, port=self.port))

    def start(self):
        self.log = open(os.path.join(self.home, "syncthing.log"), "w")
        self.process = subprocess.Popen(
            ["syncthing", "serve", "--home=" + self.home, "--no-browser", "--no-restart",
             "--no-upgrade", "--gui-address=127.0.0.1:%d" % self.gui_port,
             "--gui-apikey=" + self.apikey],
            stdout=self.log, stderr=subprocess.STDOUT, env=self.env())

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()

    def rest(self, method, path, body=None):
        request = urllib.request.Request(
            "http://127.0.0.1:%d%s" % (self.gui_port, path), method=method,
            headers={"X-API-Key": self.apikey},
            data=None if body is None else json.dumps(body).encode())
        # The loopback address is never sent through a proxy.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(request, timeout=min(10, remaining())) as response:
            text = response.read()
        return json.loads(text) if text.strip() else None

    def connected_to(self, peer):
        connections = self.rest("GET", "/rest/system/connections")["connections"]
        return connections.get(peer.id, {}).get("connected", False)

    def scan(self):
        self.rest("POST", "/rest/db/scan?folder=" + FOLDER_ID)

    def idle(self):
        status = self.rest("GET", "/rest/db/status?folder=" + FOLDER_ID)
        return status["state"] == "idle" and status["needTotalItems"] == 0

    def files(self):
        """The folder's files and their bytes, without Syncthing's own."""
        found = {}
        for name in os.listdir(self.folder):
            path = os.path.join(self.folder, name)
            if name.startswith((".stfolder", ".syncthing.", ".stversions")) or name.endswith(".tmp") \
                    or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                found[name] = f.read()
        return found

    def run(self, program, *args):
        return subprocess.run([program, *args], cwd=self.folder, capture_output=True,
                              timeout=remaining())


def wait_for(what, ready):
    while True:
        try:
            if ready():
                return
        except (OSError, ValueError, KeyError):
            pass  # an instance still starting
        if remaining() < 0.25:
            raise Failure("gave up waiting for " + what)
        time.sleep(0.2)


def wait_in_step(a, b, what, extra=lambda files: True):
    """Until both folders hold the same files, byte for byte, both instances
    are idle with nothing left to fetch, and `extra` holds of the files."""
    def same():
        a.scan()
        b.scan()
        files = a.files()
        return files == b.files() and a.idle() and b.idle() and extra(files)
    wait_for(what, same)


def sales_of(ledger_bytes):
    records = []
    for line in ledger_bytes.decode().splitlines():
        if line.strip():
            records.append(json.loads(line))
    return records


def check(ok, message, failures):
    if not ok:
        failures.append(message)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    programs = {
        "sales": os.path.join(build, "src/bin/sales/sales"),
        "record-sale": os.path.join(build, "src/bin/record-sale/record-sale"),
        "sales-books": os.path.join(build, "src/bin/sales-books/sales-books"),
    }
    for path in programs.values():
        if not os.access(path, os.X_OK):
            raise Failure("not built: " + path)
    if shutil.which("syncthing") is None:
        raise Failure("syncthing is not installed")

    root = tempfile.mkdtemp(prefix="sales-sync-")
    desk, laptop = None, None
    failures = []
    try:
        desk, laptop = Side(root, "desk"), Side(root, "laptop")
        desk.configure(laptop)
        laptop.configure(desk)
        desk.start()
        laptop.start()
        wait_for("the two instances to connect",
                 lambda: desk.connected_to(laptop) and laptop.connected_to(desk))

        # Three sales the two computers both know.
        recorded = {"desk": [], "laptop": []}
        for machine, name in [("H-0001", "Ash Joinery"), ("H-0002", "Birch Kitchens"),
                              ("H-0003", "Cedar Cabinets")]:
            out = desk.run(programs["record-sale"], machine, name, "--days", "366")
            if out.returncode != 0:
                raise Failure("record-sale failed: " + out.stderr.decode())
            recorded["desk"].append(machine)
        wait_in_step(desk, laptop, "the first sales to reach the laptop",
                     lambda files: LEDGER in files)

        # Apart: each side records its own sales and marks a different sale paid.
        for side, peer in ((desk, laptop), (laptop, desk)):
            side.rest("POST", "/rest/system/pause?device=" + peer.id)
        wait_for("the connection to pause",
                 lambda: not desk.connected_to(laptop) and not laptop.connected_to(desk))
        apart = {"desk": [("H-1001", "Dune Interiors"), ("H-1002", "Elm & Oak")],
                 "laptop": [("H-2001", "Fir Fitters"), ("H-2002", "Gum Tree Shopfitting"),
                            ("H-2003", "Hazel Homes")]}
        paid_on = {"desk": "H-0001", "laptop": "H-0002"}
        for side in (desk, laptop):
            for machine, name in apart[side.name]:
                out = side.run(programs["record-sale"], machine, name)
                if out.returncode != 0:
                    raise Failure("record-sale failed: " + out.stderr.decode())
                recorded[side.name].append(machine)
            out = side.run(programs["sales"], "paid", paid_on[side.name])
            if not out.stdout.startswith(b"Marked paid: "):
                raise Failure("sales paid failed: %r %r" % (out.stdout, out.stderr))
            side.scan()

        for side, peer in ((desk, laptop), (laptop, desk)):
            side.rest("POST", "/rest/system/resume?device=" + peer.id)

        def has_copy(files):
            return any(".sync-conflict-" in name for name in files)

        wait_in_step(desk, laptop, "the conflict copy on both sides", has_copy)
        copies = sorted(name for name in desk.files() if ".sync-conflict-" in name)

        # `sales` names the copy on standard error, and says nothing else new.
        listed = desk.run(programs["sales"])
        for copy in copies:
            check(copy.encode() + b" looks like a copy your sync service made:" in listed.stderr,
                  "`sales` did not name %s: %r" % (copy, listed.stderr), failures)

        merged = desk.run(programs["sales-books"], "merge")
        check(merged.returncode == 0,
              "sales-books merge: %s %r" % (merged.returncode, merged.stderr), failures)

        def settled(files):
            return not has_copy([n for n in files if not n.endswith(".merged")]) and \
                all(copy + ".merged" in files for copy in copies)

        wait_in_step(desk, laptop, "the merged ledger on both sides", settled)

        # Every sale recorded on either side exactly once, every payment made.
        every = recorded["desk"] + recorded["laptop"]
        lost = doubled = 0
        for side in (desk, laptop):
            with open(os.path.join(side.folder, LEDGER), "rb") as f:
                sales = sales_of(f.read())
            machines = [s["machine"] for s in sales]
            for machine in every:
                count = machines.count(machine)
                lost += count == 0
                doubled += count > 1
            check(sorted(machines) == sorted(every),
                  "%s holds %s, not %s" % (side.name, machines, every), failures)
            for machine in paid_on.values():
                paid = [s for s in sales if s["machine"] == machine and "paid" in s]
                check(len(paid) == 1, "%s: %s not paid" % (side.name, machine), failures)
            unpaid = [s["machine"] for s in sales if "paid" in s and
                      s["machine"] not in paid_on.values()]
            check(not unpaid, "%s: paid without a payment: %s" % (side.name, unpaid), failures)
        again = desk.run(programs["sales"])
        check(b"looks like a copy" not in again.stderr,
              "`sales` still notes a copy after the merge: %r" % again.stderr, failures)

        print("  sales recorded: %d on the desk, %d on the laptop (%d of them while apart: "
              "%d and %d)" % (len(recorded["desk"]), len(recorded["laptop"]),
                              len(apart["desk"]) + len(apart["laptop"]),
                              len(apart["desk"]), len(apart["laptop"])))
        print("  payments: one on each side; conflict copies seen: %d (%s)"
              % (len(copies), ", ".join(copies)))
        print("  sales lost: %d, doubled: %d (over both sides)" % (lost, doubled))
        check(len(copies) >= 1, "no conflict copy was made", failures)
    finally:
        for side in (desk, laptop):
            if side is not None:
                side.stop()
        if failures and os.environ.get("SALES_SYNC_KEEP"):
            print("  kept: " + root)
        else:
            shutil.rmtree(root, ignore_errors=True)

    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (Failure, subprocess.SubprocessError) as error:
        print("FAILED: %s" % error, file=sys.stderr)
        sys.exit(1)
