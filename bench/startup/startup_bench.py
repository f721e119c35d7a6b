"""Start-up time and memory of the application against two floors: a bare
GTK and WebKit window (startup_window), and the fair floor, the same window
started together with an idle Node process that opens the same archive with
better-sqlite3 on a worker thread and reads one page of rows
(archive_floor.js), as any application keeping its archive in SQLite under
Node must. Figures only, never a pass in a test suite.

Runs inside scripts/test-session (a throw-away home, keyring and display):

    dbus-run-session -- bash scripts/test-session \\
      python3 bench/startup/startup_bench.py --app build-bench/zadodad \\
        --bare build-bench/bench/startup/startup_window

The application must come from a build with the test doors on: only such a
build writes the timing events named by ZADODAD_STARTUP_TIMING. Its archive
holds a seeded archive of 100,000 posts (worker/bench/seed.js), the
agreement is accepted and the tour offer answered, so a start goes straight
to the workspace, as every start after the first does. Each round starts
the application, the bare window and the fair floor one after the other;
each start takes CLOCK_MONOTONIC just before starting the program and the
median and 90th percentile of exec to first paint, to the start-up page and
to frontend_ready are printed. frontend_ready comes with the interface's
first frame (its loading screen); the workspace then loads the archive. A
program counts as settled once its whole process tree has used less than 5 %
of one core for a second (no more frames drawn, nothing more read): for the
application that is the workspace shown with the archive read, for the
floors the moment after their page (and the archive's page). Five seconds
after that, the proportional set size (PSS) of the tree is summed: for the
application the core, WebKit's web and network processes and the archive
worker. The time from exec to settled is printed too.

Targets, against the fair floor: frontend_ready within 1.15 times, PSS of
the process tree within 1.25 times, settled within 1.5 times. The ratios to
the bare window are printed beside them. Exits 1 naming each median that
misses its target.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
IDENTIFIER = "com.dirozuvo.zadodad.app"
EVENTS = ["first-paint", "startup-page", "frontend-ready"]
SETTLED = "settled"
# Written by the fair floor's Node process once it has read its page.
ARCHIVE_PAGE = "archive-page"
LABELS = {
    "first-paint": "exec -> first paint",
    "startup-page": "exec -> start-up page",
    "frontend-ready": "exec -> frontend_ready",
    SETTLED: "exec -> settled",
}
# Targets against the fair floor, by measure.
TARGETS = {"frontend-ready": 1.15, SETTLED: 1.5}
MEMORY_TARGET = 1.25
SETTLE_SECONDS = 5.0
START_TIMEOUT_SECONDS = 180.0
# Settled: the process tree used less than this share of one core over
# QUIET_SECONDS; waited for at most SETTLED_TIMEOUT_SECONDS.
QUIET_SHARE = 0.05
QUIET_SECONDS = 1.0
SETTLED_TIMEOUT_SECONDS = 120.0
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def seeded_archive(posts):
    # Seeding 100,000 posts takes a while; the seed module keeps the file
    # between runs in the temporary folder.
    script = (
        "const { seededArchiveFile } = require('./bench/seed');"
        f"const made = seededArchiveFile({{ posts: {posts} }});"
        "process.stdout.write(made.file);"
    )
    return subprocess.run(
        ["node", "-e", script], cwd=os.path.join(ROOT, "worker"), check=True, capture_output=True, text=True
    ).stdout


def prepare_home(archive):
    data = os.path.join(os.environ["XDG_DATA_HOME"], IDENTIFIER)
    config = os.path.join(os.environ["XDG_CONFIG_HOME"], IDENTIFIER)
    os.makedirs(data, mode=0o700, exist_ok=True)
    os.makedirs(config, mode=0o700, exist_ok=True)
    copy = os.path.join(data, "vaultnest.sqlite3")
    shutil.copyfile(archive, copy)
    # The receipt the agreement gate writes when the English document is accepted.
    with open(os.path.join(ROOT, "src", "agreement", "documents", "en.json"), "rb") as file:
        document = file.read()
    receipt = {
        "version": json.loads(document)["version"],
        "locale": "en",
        "documentHash": hashlib.sha256(document).hexdigest(),
        "acceptedAt": "2026-01-01T00:00:00.000Z",
    }
    with open(os.path.join(config, "agreement.json"), "w", encoding="utf-8") as file:
        json.dump({"schemaVersion": 1, "receipts": [receipt]}, file)
    # The record the workspace writes when its tour offer is answered: every
    # start after the first shows the workspace without that modal offer,
    # whose backdrop costs memory and frames of its own.
    with open(os.path.join(ROOT, "src", "first_use_tour", "first_use_tour.hpp"), encoding="utf-8") as file:
        version = re.search(r"kCurrentTourVersion = (\d+);", file.read())
    if version is None:
        sys.exit("startup bench: the current tour version is not where it was (src/first_use_tour/first_use_tour.hpp)")
    tour = {
        "schemaVersion": 1,
        "tourVersion": int(version.group(1)),
        "status": "dismissed",
        "updatedAt": "2026-01-01T00:00:00.000Z",
    }
    with open(os.path.join(config, "onboarding.json"), "w", encoding="utf-8") as file:
        json.dump(tour, file)
    return copy


def children_of():
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as file:
                fields = file.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        tree.setdefault(int(fields[1]), []).append(int(entry))
    return tree


def process_tree(pid):
    tree = children_of()
    found, queue = [], [pid]
    while queue:
        current = queue.pop()
        found.append(current)
        queue.extend(tree.get(current, []))
    return found


def cpu_ticks(pids):
    """User and system CPU time of the processes, in clock ticks."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as file:
                fields = file.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass  # gone in between
    return total


def wait_until_settled(pid):
    """Waits until the process tree of pid has been quiet for QUIET_SECONDS.
    Returns the CLOCK_MONOTONIC nanoseconds of that moment, or None when it
    never became quiet within SETTLED_TIMEOUT_SECONDS."""
    step = QUIET_SECONDS / 4
    limit = QUIET_SHARE * QUIET_SECONDS * TICKS_PER_SECOND
    samples = [cpu_ticks(process_tree(pid))]
    deadline = time.monotonic() + SETTLED_TIMEOUT_SECONDS
    while time.monotonic() < deadline:
        time.sleep(step)
        # Children started meanwhile (the worker) count from their start.
        samples.append(cpu_ticks(process_tree(pid)))
        if len(samples) > 4 and samples[-1] - samples[-5] <= limit:
            return time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    return None


def pss_kib(pids):
    """PSS in KiB of each process, by program name (the first one is the program itself)."""
    found = {}
    for index, pid in enumerate(pids):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                name = "program" if index == 0 else os.path.basename(file.read().split(b"\0")[0]).decode(errors="replace")
            with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as file:
                for line in file:
                    if line.startswith("Pss:"):
                        found[name] = found.get(name, 0) + int(line.split()[1])
                        break
        except OSError:
            pass  # gone in between
    return found


def floor_command(bare, archive):
    """The fair floor: the bare window starting archive_floor.js under the
    Node the application's worker runs on (resources/runtime/node, made by
    scripts/build-js), else the Node on the path."""
    node = os.path.join(ROOT, "resources", "runtime", "node")
    if not os.path.exists(node):
        node = shutil.which("node")
    if node is None:
        sys.exit("startup bench: no Node runtime for the fair floor (run scripts/build-js)")
    module = os.path.join(ROOT, "worker", "node_modules", "better-sqlite3")
    script = os.path.join(ROOT, "bench", "startup", "archive_floor.js")
    return bare, ["--with", node, script, module, archive]


def read_events(path):
    events = {}
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            for line in file:
                parts = line.split()
                if len(parts) == 2 and (parts[0] in EVENTS or parts[0] == ARCHIVE_PAGE):
                    events.setdefault(parts[0], int(parts[1]))
    except FileNotFoundError:
        pass
    return events


def stop(process):
    tree = process_tree(process.pid)
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    # Helpers that outlive their parent (WebKit's processes, the worker)
    # must be gone before the next start, or they weigh on it.
    deadline = time.monotonic() + 15
    for pid in tree[1:]:
        while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
            time.sleep(0.05)
        if os.path.exists(f"/proc/{pid}"):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def one_start(program, arguments, scratch, expect=()):
    timing = os.path.join(scratch, "timing.txt")
    if os.path.exists(timing):
        os.remove(timing)
    env = dict(os.environ, ZADODAD_STARTUP_TIMING=timing, LANGUAGE="en", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    start = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    process = subprocess.Popen(
        [program, *arguments], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
    )
    try:
        deadline = time.monotonic() + START_TIMEOUT_SECONDS
        events = {}
        while "frontend-ready" not in events:
            if process.poll() is not None:
                raise RuntimeError(f"{os.path.basename(program)} ended with status {process.returncode} during start-up")
            if time.monotonic() > deadline:
                raise RuntimeError(f"{os.path.basename(program)} sent no frontend_ready in {START_TIMEOUT_SECONDS:.0f} s")
            time.sleep(0.01)
            events = read_events(timing)
        settled = wait_until_settled(process.pid)
        if settled is None:
            # Measured all the same, and said so: something keeps it busy.
            name = os.path.basename(program)
            print(f"startup: {name} was still busy {SETTLED_TIMEOUT_SECONDS:.0f} s after frontend_ready")
            settled = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        time.sleep(SETTLE_SECONDS)
        memory = pss_kib(process_tree(process.pid))
        events = read_events(timing)
    finally:
        stop(process)
    missing = [event for event in [*EVENTS, *expect] if event not in events]
    if missing:
        raise RuntimeError(f"{os.path.basename(program)} wrote no {', '.join(missing)} event")
    times = {event: (events[event] - start) / 1e6 for event in [*EVENTS, *expect]}
    times[SETTLED] = (settled - start) / 1e6
    return times, memory


def p90(values):
    ordered = sorted(values)
    return ordered[max(0, -(-9 * len(ordered) // 10) - 1)]


def ratio_line(label, app, floors, unit, target=None):
    """One measure: the application's median (and p90 for times) against each
    floor's, with the ratios; the target applies to the fair floor."""
    cells = []
    for values in [app, *floors]:
        if unit == "ms":
            cells.append(f"{statistics.median(values):>7.0f} / {p90(values):>5.0f} ms")
        else:
            cells.append(f"{statistics.median(values) / 1024:>11.1f} MiB  ")
    ratios = [statistics.median(app) / statistics.median(values) for values in floors]
    line = f"{label:24}" + "".join(f"{cell:>20}" for cell in cells) + "".join(f"{r:>8.2f}x" for r in ratios)
    if target is not None:
        line += f"  (target <= {target:.2f}x against the fair floor)"
    return line, ratios[-1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the application binary (a build with the test doors)")
    parser.add_argument("--bare", required=True, help="the startup_window binary")
    parser.add_argument("--runs", type=int, default=10, help="alternating rounds (each starts all three)")
    parser.add_argument("--posts", type=int, default=100_000)
    options = parser.parse_args()
    if "XDG_DATA_HOME" not in os.environ or "ZADODAD_TEST_KEYRING" not in os.environ:
        sys.exit("startup bench: run it inside scripts/test-session (a throw-away home and keyring)")

    print(f"startup: seeding (or reusing) an archive of {options.posts:,} posts", flush=True)
    archive = prepare_home(seeded_archive(options.posts))
    bare = os.path.abspath(options.bare)
    programs = {
        "app": (os.path.abspath(options.app), [], ()),
        "bare": (bare, [], ()),
        "fair": (*floor_command(bare, archive), (ARCHIVE_PAGE,)),
    }
    times = {name: {} for name in programs}
    memory = {name: [] for name in programs}
    loads = []
    parts = {name: {} for name in programs}
    with tempfile.TemporaryDirectory(prefix="zadodad-startup-") as scratch:
        # One start of each first, unmeasured: the first start of the
        # application in a new home writes its settings and WebKit its caches.
        for name, (program, arguments, expect) in programs.items():
            one_start(program, arguments, scratch, expect)
        for _ in range(options.runs):
            for name, (program, arguments, expect) in programs.items():
                loads.append(os.getloadavg()[0])
                run_times, run_memory = one_start(program, arguments, scratch, expect)
                for event, value in run_times.items():
                    times[name].setdefault(event, []).append(value)
                memory[name].append(sum(run_memory.values()))
                for part, kib in run_memory.items():
                    parts[name].setdefault(part, []).append(kib)

    print(
        f"startup: {options.runs} alternating rounds (application, bare window, fair floor), "
        f"{options.posts:,}-post archive; 1-minute load average {min(loads):.1f} to {max(loads):.1f} "
        f"(median {statistics.median(loads):.1f}) on {os.cpu_count()} cores before the starts "
        "(figures under load are inflated and noisy)"
    )
    print("startup: fair floor = the bare window + an idle Node process holding the same archive (one page read)")
    print(
        f"{'':24}{'app median / p90':>20}{'bare window':>20}{'fair floor':>20}{'/bare':>9}{'/fair':>9}"
    )
    missed = []
    floors = ["bare", "fair"]
    for event in [*EVENTS, SETTLED]:
        line, fair_ratio = ratio_line(
            LABELS[event], times["app"][event], [times[f][event] for f in floors], "ms", TARGETS.get(event)
        )
        print(line)
        if event in TARGETS and fair_ratio > TARGETS[event]:
            missed.append(f"{LABELS[event].split('-> ')[1]} {fair_ratio:.2f}x (target {TARGETS[event]:.2f}x)")
    line, pss_ratio = ratio_line(
        "PSS, process tree", memory["app"], [memory[f] for f in floors], "KiB", MEMORY_TARGET
    )
    print(line + f"; median, {SETTLE_SECONDS:.0f} s after settled")
    if pss_ratio > MEMORY_TARGET:
        missed.append(f"PSS {pss_ratio:.2f}x (target {MEMORY_TARGET:.2f}x)")
    page = times["fair"][ARCHIVE_PAGE]
    print(f"{'':24}fair floor: exec -> archive page read {statistics.median(page):.0f} / {p90(page):.0f} ms")
    for name in programs:
        shares = ", ".join(
            f"{part} {statistics.median(values) / 1024:.1f}" for part, values in sorted(parts[name].items())
        )
        print(f"{'':24}{name} by process (median MiB): {shares}")
    if missed:
        print(f"startup: MISSED its target against the fair floor: {'; '.join(missed)}")
        return 1
    print("startup: every target against the fair floor met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
