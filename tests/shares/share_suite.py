#!/usr/bin/env python3
"""The send suite on queue folders that real clients reach over real servers.

scripts/run-share-tests starts the servers, mounts the shares and writes a
JSON description of them; this program runs, on each mount:

  sends           composed, raw-file, saved-copy, three-domain and
                  mail-file-only sends, each checked file by file in the
                  server's own folder, then `orvamail queue` there
  failures        a send into a share that fills up, and into one made
                  read-only on the server's side: it fails, and nothing of
                  it stays behind; a send that fits succeeds afterwards
  several writers four mounts of one share sending in a loop, each from its
                  own processes, while a fifth sender is killed at random;
                  then every message is whole, carries the control files of
                  its own send only, no UNLOCKED control file names a missing
                  message, and no successful send is lost
  cost            only with --driver and --server (bench/run --shares): the
                  time of a small send on local disk and on each mount

It prints one line per check and ends with "N passed, N failed".

  share_suite.py --orvamail build/orvamail --mounts mounts.json
"""

import argparse
import email
import email.policy
import json
import os
import random
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SEND_TIMEOUT = 120
CONTROL_FILE = re.compile(r"^[0-9A-F]{32}_([0-9A-F]{32})\.mail$")
MESSAGE = re.compile(r"^([0-9A-F]{32})\.mbx$")
TAG = re.compile(rb"BEGIN (w[0-9]+-[0-9]+)\r?\n")
FILLER = "several writers, one queue folder: this line is filler"
FILLER_LINE = FILLER.encode() + b"\r\n"
FILLER_LINES = 400
WRITER_MOUNTS = 4
SENDS_PER_WRITER = 25
WRITERS_PER_MOUNT = 2
KILLS = 40
KILL_SECONDS = 60


class Report:
    """Counts the checks and prints each as it ends."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, faults):
        if faults:
            self.failed += 1
            print(f"FAIL {name}")
            for fault in faults[:20]:
                print(f"     {fault}")
            if len(faults) > 20:
                print(f"     ... and {len(faults) - 20} more")
        else:
            self.passed += 1
            print(f"ok   {name}")
        sys.stdout.flush()


class Sender:
    """Runs `orvamail send` with its own registry store."""

    def __init__(self, orvamail, work):
        self.orvamail = orvamail
        self.environment = dict(os.environ, ORVAMAIL_REGISTRY=os.path.join(work, "registry.reg"))

    def start(self, arguments):
        return subprocess.Popen(
            [self.orvamail, "send", "--json", *arguments],
            env=self.environment,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )

    def send(self, arguments):
        """The outcome's Result, or None when the command printed none."""
        process = self.start(arguments)
        try:
            out, err = process.communicate(timeout=SEND_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            return None, "the send did not end within %ds" % SEND_TIMEOUT
        try:
            return json.loads(out)["Result"], err.decode(errors="replace").strip()
        except (ValueError, KeyError):
            return None, (out + err).decode(errors="replace").strip()

    def listing(self, folder):
        out = subprocess.run(
            [self.orvamail, "queue", "--json", folder],
            env=self.environment,
            capture_output=True,
            timeout=SEND_TIMEOUT,
            check=True,
        ).stdout
        return json.loads(out)


def names_in(folder):
    return set(os.listdir(folder)) if os.path.isdir(folder) else set()


def read(path):
    with open(path, "rb") as file:
        return file.read()


def control_status(text):
    match = re.search(rb"^Status=(\w+)", text, re.MULTILINE)
    return match.group(1).decode() if match else None


def recipients_of(text):
    section = text.split(b"[Recipients]", 1)
    if len(section) < 2:
        return []
    return [line.split(b"=", 1)[0].decode() for line in section[1].splitlines() if b"=" in line]


def attachment_of(message_bytes, name):
    message = email.message_from_bytes(message_bytes, policy=email.policy.compat32)
    for part in message.walk():
        if part.get_filename() == name:
            return part.get_payload(decode=True)
    return None


def new_files(before, folder):
    return sorted(names_in(folder) - before)


class Mount:
    """One kind of mount from the JSON description."""

    def __init__(self, description, work):
        self.kind = description["kind"]
        self.clients = description["clients"]  # the share's root as each client sees it
        self.server = description["server"]  # the same root on the server's disk
        self.small_client = description["small_client"]
        self.small_server = description["small_server"]
        self.small_mount = description["small_mount"]  # the server's small tmpfs
        self.small_bytes = description["small_bytes"]
        self.work = work

    def client_queue(self, client=0, folder="queue"):
        return os.path.join(self.clients[client], folder)

    def server_queue(self, folder="queue"):
        return os.path.join(self.server, folder)


class Suite:
    def __init__(self, sender, report, work):
        self.sender = sender
        self.report = report
        self.work = work
        self.attachment = self.write("attachment.bin", random.randbytes(50_000))
        self.raw = self.write(
            "raw.eml",
            b"From: a@example.org\r\nSubject: raw file\r\n\r\n" + FILLER_LINE * 100 + b".\r\n",
        )

    def write(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    # -- sends -----------------------------------------------------------

    def run_sends(self, mount):
        queue = mount.client_queue()
        saved = os.path.join(mount.clients[0], "saved")
        base = ["--spool-dir", queue, "--from", "sender@example.org"]
        composed = ["--subject", "composed", "--body", "a body\nof two lines"]
        cases = [
            ("composed", [*composed, "--to", "ann@one.org", "--attach", self.attachment], 1),
            ("raw-file", ["--to", "ann@one.org", "--email-file", self.raw], 1),
            ("saved-copy", [*composed, "--to", "ann@one.org", "--save-copy", saved], 1),
            ("three-domain", [*composed, "--to", "ann@one.org,bob@two.org,cy@three.org"], 3),
            ("mail-file-only", [*composed, "--to", "ann@one.org", "--mail-file-only"], 0),
        ]
        server_queue = mount.server_queue()
        for name, arguments, controls in cases:
            before = names_in(server_queue)
            saved_before = names_in(os.path.join(mount.server, "saved"))
            result, detail = self.sender.send(base + arguments)
            faults = [] if result == 0 else [f"Result {result}: {detail}"]
            if not faults:
                faults = self.check_sent(mount, name, new_files(before, server_queue), controls)
            if not faults and name == "saved-copy":
                faults = self.check_saved_copy(mount, before, saved_before)
            self.report.check(f"{mount.kind}: {name} send", faults)
        problems = self.sender.listing(server_queue)["problems"]
        self.report.check(f"{mount.kind}: queue listing after the sends", problems)

    def check_sent(self, mount, name, files, controls):
        folder = mount.server_queue()
        messages = [f for f in files if MESSAGE.match(f)]
        control_files = [f for f in files if CONTROL_FILE.match(f)]
        if controls == 0:
            if len(files) != 1 or not files[0].endswith(".mail") or CONTROL_FILE.match(files[0]):
                return [f"expected one mail file, found {files}"]
            return self.check_whole(os.path.join(folder, files[0]))
        if len(messages) != 1 or len(control_files) != controls or len(files) != controls + 1:
            return [f"expected one .mbx and {controls} control files, found {files}"]
        faults = self.check_whole(os.path.join(folder, messages[0]))
        message_id = MESSAGE.match(messages[0]).group(1)
        for control in control_files:
            text = read(os.path.join(folder, control))
            if CONTROL_FILE.match(control).group(1) != message_id:
                faults.append(f"{control} names another message")
            if control_status(text) != "UNLOCKED":
                faults.append(f"{control} is {control_status(text)}")
        content = read(os.path.join(folder, messages[0]))
        if name == "raw-file" and content != read(self.raw):
            faults.append("the queued raw file differs from the file sent")
        if name == "composed" and attachment_of(content, "attachment.bin") != read(self.attachment):
            faults.append("the attachment does not decode to the file sent")
        return faults

    def check_saved_copy(self, mount, before, saved_before):
        saved = os.path.join(mount.server, "saved")
        copies = new_files(saved_before, saved)
        message = [f for f in new_files(before, mount.server_queue()) if MESSAGE.match(f)]
        if len(copies) != 1:
            return [f"expected one saved copy, found {copies}"]
        queued = os.path.join(mount.server_queue(), message[0])
        if read(os.path.join(saved, copies[0])) != read(queued):
            return ["the saved copy differs from the queued message"]
        return []

    @staticmethod
    def check_whole(path):
        content = read(path)
        return [] if content.endswith(b"\r\n.\r\n") else [f"{os.path.basename(path)} is not whole"]

    # -- failures --------------------------------------------------------

    def run_failures(self, mount):
        queue = os.path.join(mount.small_client, "queue")
        server_queue = os.path.join(mount.small_server, "queue")
        os.makedirs(server_queue, exist_ok=True)
        big = self.write("big.bin", random.randbytes(2 * mount.small_bytes))
        small = ["--spool-dir", queue, "--from", "s@example.org", "--to", "a@one.org,b@two.org"]

        before = names_in(server_queue)
        result, detail = self.sender.send([*small, "--body", "x", "--attach", big])
        self.report.check(
            f"{mount.kind}: a send into a share that fills up fails and leaves nothing",
            self.failure_faults(result, detail, before, server_queue),
        )
        result, detail = self.sender.send([*small, "--body", "fits"])
        self.report.check(
            f"{mount.kind}: a send that fits succeeds on the share that was full",
            [] if result == 0 else [f"Result {result}: {detail}"],
        )

        before = names_in(server_queue)
        subprocess.run(["mount", "-o", "remount,ro", mount.small_mount], check=True)
        try:
            result, detail = self.sender.send([*small, "--body", "read-only"])
        finally:
            subprocess.run(["mount", "-o", "remount,rw", mount.small_mount], check=True)
        self.report.check(
            f"{mount.kind}: a send into a share made read-only on the server fails",
            self.failure_faults(result, detail, before, server_queue),
        )

    @staticmethod
    def failure_faults(result, detail, before, server_queue):
        faults = []
        if result in (0, None):
            faults.append(f"Result {result}: {detail}")
        left = new_files(before, server_queue)
        if left:
            faults.append(f"left behind: {left}")
        return faults

    # -- several writers -------------------------------------------------

    def run_several_writers(self, mount):
        queues = [mount.client_queue(c, "writers") for c in range(WRITER_MOUNTS)]
        succeeded = set()  # tags of sends that reported Result 0
        errors = []
        killed = []
        lock = threading.Lock()

        def arguments(tag, queue, n):
            # Every third send has an attachment; each names its tag in its
            # recipients and its body, so every file can be traced to it.
            domains = ("one.org", "two.org", "three.org")
            body = "\n".join([f"BEGIN {tag}", *[FILLER] * FILLER_LINES, f"END {tag}"])
            return [
                *("--spool-dir", queue, "--from", "s@example.org", "--subject", tag),
                *("--to", ",".join(f"{tag}@{domain}" for domain in domains), "--body", body),
                *([] if n % 3 else ["--attach", self.attachment]),
            ]

        def writer(number, queue):
            for n in range(SENDS_PER_WRITER):
                tag = f"w{number}-{n}"
                result, detail = self.sender.send(arguments(tag, queue, n))
                with lock:
                    if result == 0:
                        succeeded.add(tag)
                    else:
                        errors.append(f"{tag}: Result {result}: {detail}")

        def killed_writer():
            # One send it lets finish shows how long a send takes on this
            # mount; the kills then strike anywhere within that time.
            started = time.monotonic()
            result, detail = self.sender.send(arguments("w99-0", queues[0], 0))
            duration = time.monotonic() - started
            with lock:
                if result == 0:
                    succeeded.add("w99-0")
                else:
                    errors.append(f"w99-0: Result {result}: {detail}")
            for n in range(1, KILLS + 1):
                if time.monotonic() - started > KILL_SECONDS:
                    break
                tag = f"w99-{n}"
                process = self.sender.start(arguments(tag, queues[n % WRITER_MOUNTS], 0))
                time.sleep(random.uniform(0.0, duration))
                process.send_signal(signal.SIGKILL)
                out, _ = process.communicate()
                with lock:
                    if process.returncode == 0 and b'"Result":0' in out:
                        succeeded.add(tag)
                    elif process.returncode == -signal.SIGKILL:
                        killed.append(tag)

        threads = [threading.Thread(target=killed_writer)]
        for m, queue in enumerate(queues):
            for w in range(WRITERS_PER_MOUNT):
                number = m * WRITERS_PER_MOUNT + w
                threads.append(threading.Thread(target=writer, args=(number, queue)))
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.report.check(f"{mount.kind}: several writers' sends all succeed", errors)
        folder = mount.server_queue("writers")
        faults = self.several_writers_faults(folder, succeeded) + self.listing_faults(folder)
        self.report.check(
            f"{mount.kind}: several writers leave a sound queue folder ({len(killed)} killed)",
            list(dict.fromkeys(faults)),
        )

    def listing_faults(self, folder):
        """What `orvamail queue` finds beyond the traces a killed send may leave."""
        faults = []
        for problem in self.sender.listing(folder)["problems"]:
            text = problem["problem"]
            if text == "leftover temporary file" or text.startswith("message without its .mbx"):
                continue
            if text.startswith("control file whose message") and control_status(
                read(os.path.join(folder, problem["file"]))
            ) == "LOCKED":
                continue
            faults.append(f"{problem['file']}: {text}")
        return faults

    def several_writers_faults(self, folder, succeeded):
        faults = []
        files = names_in(folder)
        messages = {}
        for name in files:
            match = MESSAGE.match(name)
            if not match:
                continue
            content = read(os.path.join(folder, name))
            tags = set(m.decode() for m in TAG.findall(content))
            if len(tags) != 1:
                faults.append(f"{name} holds the sends {sorted(tags)}")
                continue
            tag = tags.pop()
            end = f"END {tag}".encode()
            if (
                not content.endswith(b"\r\n.\r\n")
                or content.count(FILLER_LINE) != FILLER_LINES
                or end not in content
            ):
                faults.append(f"{name} ({tag}) is not whole")
            messages[match.group(1)] = tag
        tags = list(messages.values())
        for tag in sorted(set(t for t in tags if tags.count(t) > 1)):
            faults.append(f"the send {tag} is queued more than once")
        for tag in sorted(succeeded - set(tags)):
            faults.append(f"the successful send {tag} has no message")
        for name in files:
            match = CONTROL_FILE.match(name)
            if not match:
                continue
            text = read(os.path.join(folder, name))
            status = control_status(text)
            tag = messages.get(match.group(1))
            if tag is None:
                if status != "LOCKED":
                    faults.append(f"{name} is {status} and names a missing message")
                continue
            others = [r for r in recipients_of(text) if not r.startswith(tag + "@")]
            if others:
                faults.append(f"{name} of {tag} holds the recipients {others}")
        return faults


def measure_cost(options, mounts, work):
    """Median milliseconds per small send through the benchmark driver on
    local disk and on each mount, in turn within each repetition."""
    body = os.path.join(work, "cost-body.txt")
    with open(body, "w") as file:
        file.write(("x" * 63 + "\n") * 32)  # 2 KiB, as the benchmarks' small messages
    places = [("local disk", work)] + [(m.kind, m.clients[0]) for m in mounts]
    samples = {name: [] for name, _ in places}
    environment = dict(os.environ, ORVAMAIL_REGISTRY=os.path.join(work, "registry.reg"))
    for repetition in range(options.cost_repetitions):
        shift = repetition % len(places)
        for name, root in places[shift:] + places[:shift]:
            folder = os.path.join(root, f"cost-{repetition}") + os.sep
            os.makedirs(folder)
            command = [options.driver, options.server, "small", "--out", folder, "--body", body,
                       "--count", str(options.cost_sends)]
            started = time.perf_counter()
            subprocess.run(command, env=environment, check=True, stdout=subprocess.DEVNULL,
                           timeout=SEND_TIMEOUT * 10)
            samples[name].append((time.perf_counter() - started) * 1000 / options.cost_sends)
    local = statistics.median(samples["local disk"])
    lines = [
        f"Small sends ({options.cost_sends} per run, median of {options.cost_repetitions} runs), "
        "through the benchmark driver:",
        "",
        "| queue folder | ms per send | vs local disk |",
        "|---|---|---|",
    ]
    for name, _ in places:
        cost = statistics.median(samples[name])
        lines.append(f"| {name} | {cost:.2f} | {cost / local:.1f}x |")
    text = "\n".join(lines) + "\n"
    print(text)
    if options.cost_report:
        with open(options.cost_report, "w") as file:
            file.write("# Sends on network shares\n\n" + text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--orvamail", required=True)
    parser.add_argument("--mounts", required=True, help="the JSON description of the mounts")
    parser.add_argument("--only", help="run only the groups whose name starts so")
    parser.add_argument("--driver", help="with --server: measure the cost of small sends "
                        "(the group \"cost\") with this benchmark driver")
    parser.add_argument("--server", help="the OrvaMail.so the driver loads")
    parser.add_argument("--cost-sends", type=int, default=200)
    parser.add_argument("--cost-repetitions", type=int, default=5)
    parser.add_argument("--cost-report", help="write the cost table to this Markdown file")
    options = parser.parse_args()
    with open(options.mounts) as file:
        descriptions = json.load(file)
    report = Report()
    with tempfile.TemporaryDirectory() as work:
        sender = Sender(os.path.abspath(options.orvamail), work)
        suite = Suite(sender, report, work)
        mounts = [Mount(description, work) for description in descriptions]
        groups = [
            (group, run)
            for group, run in (
                ("sends", suite.run_sends),
                ("failures", suite.run_failures),
                ("writers", suite.run_several_writers),
            )
            if not options.only or group.startswith(options.only)
        ]
        for mount in mounts if groups else []:
            started = time.monotonic()
            for _, run in groups:
                run(mount)
            print(f"== {mount.kind} took {time.monotonic() - started:.1f}s")
        if options.driver and (not options.only or "cost".startswith(options.only)):
            measure_cost(options, mounts, work)
    print(f"{report.passed} passed, {report.failed} failed")
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
