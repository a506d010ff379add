"""Measures the running app side by side with its floor and writes the figures.

Run by scripts/bench, which builds what this needs; see docs/BENCHMARKS.md.

    run_bench.py --source DIR --build DIR --auto-build DIR [--minutes 3] [--startup-runs 7]
                 [--skip-tick] [--output docs/BENCHMARKS.md]

Everything runs in one private session (display, bus, keyring, the substitute
service) made by the end-to-end harness: a user signs in through the real
panel of the automation build (where the panel's work per tick is timed), then
the release build, restoring that session from the keyring, runs beside the
floor (bench/floor.cpp) while a minimal tray host (bench/tray_host.cpp) reads
their icons and reports start-up events.
"""

import argparse
import datetime
import gzip
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
EMAIL, PASSWORD = "ada@acme.test", "demo-password"


# ---- statistics ----------------------------------------------------------------
def median(values):
    return statistics.median(values) if values else float("nan")


def spread(values, fmt="{:.1f}"):
    if not values:
        return "-"
    return (fmt + "–" + fmt).format(min(values), max(values))


def slope_per_hour(samples):
    """Least-squares slope of (seconds, value) samples, per hour, and the residuals' standard deviation."""
    if len(samples) < 3:
        return float("nan"), float("nan")
    xs = [s for s, _ in samples]
    ys = [v for _, v in samples]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx
    residuals = [y - (my + slope * (x - mx)) for x, y in zip(xs, ys)]
    return slope * 3600, statistics.pstdev(residuals)


# ---- processes -------------------------------------------------------------------
def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def children_of():
    tree = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read(f"/proc/{entry}/stat")
            if stat:
                ppid = int(stat.rsplit(")", 1)[1].split()[1])
                tree.setdefault(ppid, []).append(int(entry))
    return tree


def process_tree(pid):
    tree = children_of()
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(tree.get(p, []))
    return found


def process_name(pid):
    return read(f"/proc/{pid}/comm").strip()


def memory_kb(pid):
    """PSS, RSS, private (USS) and anonymous memory. USS counts the pages of shared libraries that no
    other process has touched, so it steps by tens of MB when any other WebKit process on the machine
    starts or ends; the anonymous pages (heaps, JavaScript's, stacks) are the process's own, and what
    can grow."""
    rollup = read(f"/proc/{pid}/smaps_rollup")
    values = {k: int(v) for k, v in re.findall(r"^(\w+):\s+(\d+) kB", rollup, re.M)}
    return (values.get("Pss", 0), values.get("Rss", 0),
            values.get("Private_Clean", 0) + values.get("Private_Dirty", 0), values.get("Anonymous", 0))


def thread_files(pid, name):
    """The text of /proc/PID/task/*/NAME, one per live thread (none once the process is gone)."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []
    return [read(f"/proc/{pid}/task/{task}/{name}") for task in tasks]


def cpu_seconds(pid):
    """Time on a CPU, all threads: the scheduler's own account (ns), not tick samples."""
    total = 0
    for schedstat in thread_files(pid, "schedstat"):
        fields = schedstat.split()
        total += int(fields[0]) if fields else 0
    return total / 1e9


def cpu_seconds_ticks(pid):
    """utime + stime from /proc/PID/stat (sampled at the clock tick; includes threads that ended)."""
    stat = read(f"/proc/{pid}/stat")
    if not stat:
        return 0.0
    fields = stat.rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def thread_stats(pid):
    """{thread id: (thread name, context switches, seconds on a CPU)} for every live thread of the process."""
    threads = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for task in tasks:
        status = read(f"/proc/{pid}/task/{task}/status")
        name = re.search(r"^Name:\s*(.*)$", status, re.M)
        schedstat = read(f"/proc/{pid}/task/{task}/schedstat").split()
        threads[task] = (name.group(1) if name else "?",
                         sum(int(n) for n in re.findall(r"ctxt_switches:\s+(\d+)", status)),
                         int(schedstat[0]) / 1e9 if schedstat else 0.0)
    return threads


def context_switches(pid):
    """Voluntary and involuntary context switches over all threads: how often the process woke up."""
    return sum(int(n) for status in thread_files(pid, "status") for n in re.findall(r"ctxt_switches:\s+(\d+)", status))


class Tree:
    """One measured program: its root process and everything it spawned."""

    def __init__(self, label, process):
        self.label = label
        self.process = process
        self.samples = []  # (seconds, {pid: (name, pss, rss, cpu, switches, cpu by ticks, private, anonymous)})
        self.threads = []  # (seconds, {pid: {tid: (thread name, switches, cpu seconds)}})

    def sample(self, at):
        row = {}
        for pid in process_tree(self.process.pid):
            pss, rss, private, anonymous = memory_kb(pid)
            row[pid] = (process_name(pid), pss, rss, cpu_seconds(pid), context_switches(pid), cpu_seconds_ticks(pid),
                        private, anonymous)
        self.samples.append((at, row))
        self.threads.append((at, {pid: thread_stats(pid) for pid in row}))

    def window(self, begin, end):
        """The readings taken from `begin` to `end` seconds after launch, as a Tree of their own."""
        part = Tree(self.label, self.process)
        part.samples = [s for s in self.samples if begin - 0.5 <= s[0] <= end + 0.5]
        part.threads = [t for t in self.threads if begin - 0.5 <= t[0] <= end + 0.5]
        return part

    def thread_rows(self):
        """Each thread over the window: [(process, thread, wake-ups per second, CPU ms per minute)], busiest first."""
        (first_at, first), (last_at, last) = self.threads[0], self.threads[-1]
        seconds = max(last_at - first_at, 1e-9)
        rows = []
        for pid, threads in last.items():
            for tid, (name, switches, cpu) in threads.items():
                _, switches_before, cpu_before = first.get(pid, {}).get(tid, (name, 0, 0.0))
                rows.append((self.samples[-1][1].get(pid, (pid,))[0], name, (switches - switches_before) / seconds,
                             (cpu - cpu_before) * 60000 / seconds))
        return sorted(rows, key=lambda r: (-r[3], -r[2]))

    def readings(self):
        """Every reading as kept in the JSON: seconds after launch and, per process, its figures."""
        return [{"at_s": round(at, 1), "processes": {
            str(pid): {"name": v[0], "pss_kb": v[1], "rss_kb": v[2], "private_kb": v[6], "anonymous_kb": v[7], "cpu_s": round(v[3], 4),
                       "cpu_ticks_s": v[5], "switches": v[4],
                       "threads": {tid: {"name": t[0], "switches": t[1], "cpu_s": round(t[2], 4)}
                                   for tid, t in threads.get(pid, {}).items()}}
            for pid, v in row.items()}} for (at, row), (_, threads) in zip(self.samples, self.threads)]

    @staticmethod
    def totals(row):
        return (sum(v[1] for v in row.values()), sum(v[2] for v in row.values()),
                sum(v[3] for v in row.values()), sum(v[4] for v in row.values()), sum(v[5] for v in row.values()),
                sum(v[6] for v in row.values()), sum(v[7] for v in row.values()))


# ---- the tray host ---------------------------------------------------------------
class TrayHost:
    """bench-tray-host on the session: its event lines, collected by a thread."""

    def __init__(self, binary, env, *options):
        self.process = subprocess.Popen([binary, *options], env=env, stdout=subprocess.PIPE, stderr=None,
                                        text=True)
        self.events = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        self.wait(lambda e: e[0] == "ready", after_us=0, timeout=10)

    def _read(self):
        for text in self.process.stdout:
            parts = text.split()
            if len(parts) >= 2:
                with self.lock:
                    self.events.append((parts[0], int(parts[1]), parts[2:]))

    def wait(self, predicate, after_us, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                for event in self.events:
                    if event[1] >= after_us and predicate(event):
                        return event
            time.sleep(0.005)
        return None

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


def now_us():
    return time.monotonic_ns() // 1000


# ---- measurements ------------------------------------------------------------------
def bundle_sizes(source, build):
    js = open(os.path.join(build, "panel", "panel.js"), "rb").read()
    css = open(os.path.join(source, "assets", "styles.css"), "rb").read()
    esbuild = os.path.join(source, "node_modules", ".bin", "esbuild")
    css_min = subprocess.run([esbuild, "--loader=css", "--minify"], input=css, capture_output=True,
                             check=True).stdout
    html = open(os.path.join(source, "assets", "index.html"), "rb").read()
    gz = lambda data: len(gzip.compress(data, 9))
    return {"js": len(js), "js_gz": gz(js), "css": len(css), "css_min": len(css_min), "css_min_gz": gz(css_min),
            "html": len(html), "total_min": len(js) + len(css_min), "total_min_gz": gz(js) + gz(css_min),
            "total_shipped": len(js) + len(css) + len(html)}


def render_benchmark(binary):
    out = subprocess.run([binary, "--benchmark_repetitions=9", "--benchmark_report_aggregates_only=false",
                          "--benchmark_format=json", "--benchmark_min_time=0.3"],
                         capture_output=True, text=True, check=True).stdout
    runs = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs.setdefault(b["run_name"], []).append(b["cpu_time"])
    return runs  # name -> per-repetition CPU µs per frame


def instructions_per_frame(binary, case, frames=100):
    """Instructions per frame under callgrind: a figure the shared, loaded cores do not disturb."""
    if not shutil.which("valgrind"):
        return None
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", "--toggle-collect=*frames*",
                        binary, f"--frames={frames}", case], capture_output=True, check=True, timeout=600)
        totals = re.search(r"^(?:totals|summary):\s*(\d+)", read(out), re.M)
        return int(totals.group(1)) / frames if totals else None


TICK_PROBE = r"""
window.__tickMs = []; window.__tickLayoutMs = []; window.__tickBatchMs = [];
const original = window.setTimeout;
// The panel's tick is a timeout it sets again after each run (every
// second while the panel is shown); only that callback is timed.
window.setTimeout = function (fn, ms, ...rest) {
  if (typeof fn !== 'function' || !String(fn).includes('runTick')) return original.call(window, fn, ms, ...rest);
  return original.call(window, function () {
    const start = performance.now();
    fn.apply(this, arguments);
    const ran = performance.now();
    void document.body.offsetHeight;  // the style and layout the new texts need
    window.__tickMs.push(ran - start);
    window.__tickLayoutMs.push(performance.now() - start);
  }, ms, ...rest);
};
return true;
"""


def sign_in_and_time_ticks(harness, session, tick_seconds, measure_ticks):
    """Signs in through the real panel (automation build), clocks in, and times the one-second tick."""
    session.launch()
    hidden_state = session.execute("return document.visibilityState")  # the panel has not been shown yet
    if measure_ticks:
        session.execute(TICK_PROBE)  # before sign-in: signing in starts the tick anew
    session.sign_in(EMAIL, PASSWORD)
    shown = harness.wait_for(lambda: next((t for t in ("Clock in", "Clock out") if t in session.text()), None),
                             timeout=20, what="the clock view")
    if shown == "Clock in":
        session.click_button("Clock in", timeout=20)
        session.wait_text("Clock out", timeout=20)
    result = None
    if measure_ticks:
        session.show_panel()  # hidden, the page runs no per-second tick
        time.sleep(tick_seconds)
        result = session.execute("return {tick: window.__tickMs, layout: window.__tickLayoutMs,"
                                 " batch: window.__tickBatchMs, resolution: (() => {"
                                 " let a = performance.now(), b; do { b = performance.now(); } while (b === a);"
                                 " return b - a; })()}")
        result["hidden_visibility_state"] = hidden_state
    session.stop_app()
    return result


def startup_runs(host, env, commands, runs):
    """Exec → item registered, exec → page ready markers, for each command, interleaved."""
    results = {label: {} for label, _, _ in commands}
    for run in range(runs):
        for label, argv, markers in commands:
            start = now_us()
            process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            pid = str(process.pid)
            seen = {}
            for name, marker in markers.items():
                # A marker is a predicate, or (predicate, an earlier marker's name) for an event after that one.
                predicate, after = marker if isinstance(marker, tuple) else (marker, None)
                if after and after not in seen:
                    continue
                event = host.wait(lambda e: len(e[2]) >= 1 and e[2][0] == pid and predicate(e),
                                  seen[after][1] if after else start, timeout=20)
                if event:
                    seen[name] = event
                    results[label].setdefault(name, []).append((event[1] - start) / 1000)
            process.terminate()
            process.wait(10)
            time.sleep(1.0)
    return results


def service_request_times(session, path, since_wall_ms):
    return [r["at_ms"] for r in session.requests(path) if r["at_ms"] >= since_wall_ms]


# ---- report ------------------------------------------------------------------------
def machine():
    cpu = re.search(r"model name\s*:\s*(.*)", read("/proc/cpuinfo"))
    mem = re.search(r"MemTotal:\s*(\d+)", read("/proc/meminfo"))
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True,
                            text=True).stdout.strip()
    return {"cpu": cpu.group(1) if cpu else "?", "cores": os.cpu_count(), "memory_gb": int(mem.group(1)) / 1048576,
            "kernel": platform.release(), "webkit": webkit,
            "os": re.search(r'PRETTY_NAME="(.*)"', read("/etc/os-release")).group(1)}


def load():
    return read("/proc/loadavg").split()[:3]


def ratio(value, floor):
    return value / floor if floor else float("nan")


EARLY_WINDOW_S = 180.0  # the first minutes after a start, when the page loads and the session is restored
READING_INTERVAL_S = 15.0


def summarize(tree):
    """The figures of one program over one window of readings."""
    first_at, first = tree.samples[0]
    last_at, last = tree.samples[-1]
    minutes = (last_at - first_at) / 60
    pss = [Tree.totals(row)[0] / 1024 for _, row in tree.samples]
    rss = [Tree.totals(row)[1] / 1024 for _, row in tree.samples]
    cpu_chunks = []  # CPU ms per minute over each 30 s chunk
    for (a_at, a), (b_at, b) in zip(tree.samples[::2], tree.samples[2::2]):
        cpu_chunks.append((Tree.totals(b)[2] - Tree.totals(a)[2]) * 1000 / ((b_at - a_at) / 60))
    per_process = {}
    for pid, values in last.items():
        before = first.get(pid)
        own = [(at, row[pid][6] / 1024) for at, row in tree.samples if pid in row]
        own_growth, own_noise = slope_per_hour(own)
        anonymous = [(at, row[pid][7] / 1024) for at, row in tree.samples if pid in row]
        anonymous_growth, anonymous_noise = slope_per_hour(anonymous)
        per_process[pid] = {
            "name": values[0], "pss_mb": values[1] / 1024, "rss_mb": values[2] / 1024, "private_mb": values[6] / 1024,
            "private_first_mb": own[0][1], "private_growth_mb_per_h": own_growth, "private_noise_mb": own_noise,
            "anonymous_mb": values[7] / 1024, "anonymous_first_mb": anonymous[0][1],
            "anonymous_growth_mb_per_h": anonymous_growth, "anonymous_noise_mb": anonymous_noise,
            "cpu_ms_per_min": (values[3] - (before[3] if before else 0)) * 1000 / minutes,
            "wakeups_per_s": (values[4] - (before[4] if before else 0)) / (minutes * 60),
        }
    growth, noise = slope_per_hour([(at, Tree.totals(row)[0] / 1024) for at, row in tree.samples])
    private = [Tree.totals(row)[5] / 1024 for _, row in tree.samples]
    private_growth, private_noise = slope_per_hour([(at, Tree.totals(row)[5] / 1024) for at, row in tree.samples])
    anonymous = [(at, Tree.totals(row)[6] / 1024) for at, row in tree.samples]
    anonymous_growth, anonymous_noise = slope_per_hour(anonymous)
    return {
        "from_s": first_at, "to_s": last_at,
        "pss_mb": median(pss), "pss_spread": spread(pss), "rss_mb": median(rss), "rss_spread": spread(rss),
        "pss_first": pss[0], "pss_last": pss[-1], "growth_mb_per_h": growth, "noise_mb": noise,
        "private_mb": median(private), "private_first": private[0], "private_last": private[-1],
        "private_growth_mb_per_h": private_growth, "private_noise_mb": private_noise,
        "anonymous_mb": median([a for _, a in anonymous]), "anonymous_first": anonymous[0][1],
        "anonymous_last": anonymous[-1][1], "anonymous_growth_mb_per_h": anonymous_growth,
        "anonymous_noise_mb": anonymous_noise,
        "cpu_ms_per_min": (Tree.totals(last)[2] - Tree.totals(first)[2]) * 1000 / minutes,
        "cpu_ticks_ms_per_min": (Tree.totals(last)[4] - Tree.totals(first)[4]) * 1000 / minutes,
        "wakeups_per_s": (Tree.totals(last)[3] - Tree.totals(first)[3]) / (minutes * 60),
        "cpu_chunks": cpu_chunks, "processes": per_process, "minutes": minutes,
        "threads": [list(r) for r in tree.thread_rows() if r[2] > 0.005 or r[3] > 0.05][:16],
    }


def since_launch(tree, until_s):
    """CPU from exec to the reading at `until_s`, by clock ticks (utime + stime, ended threads included)."""
    at, row = min(tree.samples, key=lambda s: abs(s[0] - until_s))
    per_process = {pid: {"name": v[0], "cpu_ms_per_min": v[5] * 1000 / (at / 60)} for pid, v in row.items()}
    return {"to_s": at, "cpu_ms_per_min": Tree.totals(row)[4] * 1000 / (at / 60), "processes": per_process}


def side_by_side(host, session, args, app_bin, floor, picture):
    """Start-up runs, then the app and the floors running side by side; the figures for one tray host.

    `picture`: the app shows the running time drawn into its picture (the default), not as a label."""
    result = {"mode": "picture" if picture else "label"}
    print("== start-up", flush=True)
    app_markers = {
        "registered": lambda e: e[0] == "register",
        "first_render": lambda e: e[0] == "keyring",
        "tray_state": lambda e: e[0] == "tooltip",
        # In the picture the running time arrives as a new icon after the signed-in state.
        "running_time": ((lambda e: e[0] == "icon", "tray_state") if picture
                         else lambda e: e[0] == "label" and len(e[2]) > 1),
    }
    floor_markers = {"registered": lambda e: e[0] == "register", "first_render": lambda e: e[0] == "tooltip"}
    wall_before = time.time() * 1000
    result["startup"] = startup_runs(host, session.env, [
        ("app", [app_bin], app_markers),
        ("floor", [floor, "--page", "--tray"], floor_markers),
        ("floor_tray", [floor, "--tray"], {"registered": lambda e: e[0] == "register"}),
    ], args.startup_runs)
    result["startup_requests"] = len(service_request_times(session, "/api/v1/time-clock", wall_before))
    for label, marks in result["startup"].items():
        for name, values in marks.items():
            print(f"{label} exec → {name}: median {median(values):.0f} ms ({spread(values, '{:.0f}')})",
                  flush=True)

    settled_from = max(args.settle, EARLY_WINDOW_S)
    print(f"== memory and CPU, side by side (the first {EARLY_WINDOW_S:.0f} s, then {args.minutes} min settled "
          f"from {settled_from:.0f} s)", flush=True)
    launched = time.monotonic()
    trees = [Tree("app", subprocess.Popen([app_bin], env=session.env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)),
             Tree("floor", subprocess.Popen([floor, "--page", "--tray"], env=session.env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)),
             Tree("floor_tray", subprocess.Popen([floor, "--tray"], env=session.env,
                                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))]
    try:
        app_pid = str(trees[0].process.pid)
        steps = int(round((settled_from + args.minutes * 60) / READING_INTERVAL_S))
        for step in range(1, steps + 1):
            time.sleep(max(0.0, launched + step * READING_INTERVAL_S - time.monotonic()))
            at = time.monotonic() - launched
            for tree in trees:
                tree.sample(at)
        with host.lock:
            shown = [e for e in host.events if e[2] and e[2][0] == app_pid
                     and (e[0] == "icon" if picture else e[0] == "label" and len(e[2]) > 1)]
        result["app_working"] = bool(shown)
        result["tray_updates"] = {}
        for tree in trees:
            pid = str(tree.process.pid)
            with host.lock:
                counts = {kind: sum(1 for e in host.events if e[0] == kind and e[2][0] == pid)
                          for kind in ("icon", "tooltip", "label")}
            result["tray_updates"][tree.label] = counts
    finally:
        for tree in trees:
            tree.process.terminate()
            tree.process.wait(10)
    result["trees"], result["early"], result["readings"] = {}, {}, {}
    for tree in trees:
        result["readings"][tree.label] = tree.readings()
        result["early"][tree.label] = {**summarize(tree.window(0, EARLY_WINDOW_S)),
                                       "since_launch": since_launch(tree, EARLY_WINDOW_S)}
        result["trees"][tree.label] = t = summarize(tree.window(settled_from, float("inf")))
        print(f"{tree.label}: PSS {t['pss_mb']:.1f} MB ({t['pss_spread']}), USS {t['private_mb']:.1f} MB, "
              f"USS growth {t['private_growth_mb_per_h']:+.1f} MB/h (noise {t['private_noise_mb']:.2f} MB), "
              f"anonymous {t['anonymous_first']:.1f} → {t['anonymous_last']:.1f} MB "
              f"({t['anonymous_growth_mb_per_h']:+.1f} MB/h, noise {t['anonymous_noise_mb']:.2f} MB), "
              f"CPU {t['cpu_ms_per_min']:.1f} ms/min; first {EARLY_WINDOW_S:.0f} s: "
              f"{result['early'][tree.label]['since_launch']['cpu_ms_per_min']:.1f} ms/min", flush=True)
        for p in t["processes"].values():
            print(f"    {p['name']:<18} PSS {p['pss_mb']:6.1f} MB  USS {p['private_mb']:6.1f} MB "
                  f"({p['private_growth_mb_per_h']:+.1f} MB/h)  anonymous {p['anonymous_mb']:6.1f} MB "
                  f"({p['anonymous_growth_mb_per_h']:+.1f} MB/h)  CPU {p['cpu_ms_per_min']:6.1f} ms/min  "
                  f"wake-ups {p['wakeups_per_s']:.2f}/s", flush=True)
        for process, thread, wakeups, cpu in t["threads"][:8]:
            print(f"      {process:<16} {thread:<16} {cpu:6.1f} ms/min  {wakeups:5.2f}/s", flush=True)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True, help="release build with the bench targets")
    parser.add_argument("--auto-build", required=True, help="build with automation, for signing in and the tick")
    parser.add_argument("--port", required=True)
    parser.add_argument("--minutes", type=float, default=3.0, help="length of the ticking window (≥ 2)")
    parser.add_argument("--settle", type=float, default=EARLY_WINDOW_S,
                        help="seconds from launch to the settled window (never before the first 180 s end)")
    parser.add_argument("--startup-runs", type=int, default=7)
    parser.add_argument("--tick-seconds", type=float, default=30.0)
    parser.add_argument("--output", help="the Markdown file whose results section is replaced")
    parser.add_argument("--json", help="where to keep every raw figure")
    parser.add_argument("--hosts", default="fake,xfce",
                        help="tray hosts to measure under: fake (bench-tray-host), xfce (Xfce's panel, xfwm4 compositing)")
    parser.add_argument("--from-json", help="only write the report of figures kept by an earlier run")
    args = parser.parse_args()
    if args.from_json:
        with open(args.from_json, encoding="utf-8") as kept:
            return report_and_write(json.load(kept), args)
    source, build, auto = (os.path.abspath(p) for p in (args.source, args.build, args.auto_build))
    hosts = set(args.hosts.split(","))

    os.environ.update(VANTRO_BIN=os.path.join(auto, "vantro"), VANTRO_BUILD_DIR=build, VANTRO_SOURCE_DIR=source,
                      VANTRO_SERVICE_PORT=args.port)
    sys.path.insert(0, os.path.join(source, "tests", "integration"))
    import harness  # noqa: E402  (reads the variables above)

    started = datetime.datetime.now(datetime.timezone.utc)
    load_start = load()
    figures = {"machine": machine(), "date": started.strftime("%Y-%m-%d %H:%M UTC"), "load_start": load_start,
               "minutes": args.minutes, "settle": args.settle}

    print("== panel bundle", flush=True)
    figures["bundle"] = bundle_sizes(source, build)
    print(json.dumps(figures["bundle"]), flush=True)

    print("== status image drawing (Google Benchmark)", flush=True)
    figures["render"] = render_benchmark(os.path.join(build, "bench", "render_benchmark"))
    figures["render_instructions"] = {}
    for name, values in figures["render"].items():
        count = instructions_per_frame(os.path.join(build, "bench", "render_benchmark"), name)
        figures["render_instructions"][name] = count
        print(f"{name}: median {median(values):.1f} µs ({spread(values)}), "
              f"{count / 1000 if count else float('nan'):.0f} k instructions per frame", flush=True)

    floor = os.path.join(build, "bench", "vantro-floor")
    app_bin = os.path.join(build, "vantro")
    # Under the benchmark's host the running time is the item's label, a new text each second (the user's
    # other choice); under Xfce's panel it is drawn into the picture, as every user there has it by default.
    with harness.AppSession(devserver=False, start_app=False, time_in_icon=False) as session:
        session.start_devserver(demo=True)
        host = TrayHost(os.path.join(build, "bench", "bench-tray-host"), session.env)
        try:
            print("== sign-in through the panel and the panel's tick", flush=True)
            figures["tick"] = sign_in_and_time_ticks(harness, session, args.tick_seconds, True)
            print(json.dumps({k: (median(v) if isinstance(v, list) else v) for k, v in figures["tick"].items()}),
                  flush=True)

            if "fake" in hosts:
                print("== under the benchmark's tray host", flush=True)
                figures.update(side_by_side(host, session, args, app_bin, floor, picture=False))
        finally:
            host.stop()
        if "xfce" in hosts:
            # Xfce's panel takes the watcher's name; the benchmark's host only observes the bus.
            print("== under Xfce's panel (xfwm4 compositing)", flush=True)
            session.start_tray_host()
            session.forget_time_in_icon()
            host = TrayHost(os.path.join(build, "bench", "bench-tray-host"), session.env, "--observe")
            try:
                figures["xfce"] = side_by_side(host, session, args, app_bin, floor, picture=True)
            finally:
                host.stop()

    figures["load_end"] = load()
    print(json.dumps({"load_start": load_start, "load_end": figures["load_end"]}), flush=True)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(figures, out, indent=1, default=str)
    report_and_write(figures, args)


def report_and_write(figures, args):
    if "trees" not in figures and "xfce" not in figures:
        return
    report = render_report(figures, args)
    print(report)
    if args.output:
        write_results(args.output, report)


# ---- docs/BENCHMARKS.md ------------------------------------------------------------
def web_cpu(tree):
    return sum(p["cpu_ms_per_min"] for p in tree["processes"].values() if p["name"].startswith("WebKitWebPro"))


def target_cells(t):
    """One tray host's figures against the targets of the idle work: {target: (text, met)}."""
    app, fl, ft = t["trees"]["app"], t["trees"]["floor"], t["trees"]["floor_tray"]
    st = t["startup"]
    cells = {}
    cpu_ratio = ratio(app["cpu_ms_per_min"], fl["cpu_ms_per_min"])
    cells["cpu"] = (f"{app['cpu_ms_per_min']:.0f} ms/min = {cpu_ratio:.2f} × {fl['cpu_ms_per_min']:.0f} "
                    f"(tray-only floor {ft['cpu_ms_per_min']:.0f})", cpu_ratio <= 1.1)
    if "early" in t:
        early, early_floor = t["early"]["app"]["since_launch"], t["early"]["floor"]["since_launch"]
        early_ratio = ratio(early["cpu_ms_per_min"], early_floor["cpu_ms_per_min"])
        cells["early"] = (f"{early['cpu_ms_per_min']:.0f} ms/min = {early_ratio:.2f} × "
                          f"{early_floor['cpu_ms_per_min']:.0f}", early_ratio <= 1.5)
    else:
        cells["early"] = ("not measured", None)
    web, web_floor = web_cpu(app), web_cpu(fl)
    cells["web"] = (f"{web:.1f} ms/min (floor's {web_floor:.1f})", web <= web_floor + 10)
    cells["wakeups"] = (f"{app['wakeups_per_s']:.1f}/s (page floor {fl['wakeups_per_s']:.1f}/s)", None)
    pss_ratio = ratio(app["pss_mb"], fl["pss_mb"])
    cells["pss"] = (f"{app['pss_mb']:.1f} MB = {pss_ratio:.2f} × {fl['pss_mb']:.1f}", pss_ratio <= 1.1)
    growth, noise = app["private_growth_mb_per_h"], app["private_noise_mb"]
    cells["uss"] = (f"{growth:+.2f} MB/h over {app['minutes']:.0f} min (noise {noise:.2f} MB; "
                    f"floor {fl['private_growth_mb_per_h']:+.2f})",
                    abs(growth) * app["minutes"] / 60 <= 2 * max(noise, 0.05))
    if "anonymous_growth_mb_per_h" in app:
        growth, noise = app["anonymous_growth_mb_per_h"], app["anonymous_noise_mb"]
        cells["anonymous"] = (f"{growth:+.2f} MB/h over {app['minutes']:.0f} min, {app['anonymous_first']:.1f} → "
                              f"{app['anonymous_last']:.1f} MB (noise {noise:.2f} MB; floor "
                              f"{fl['anonymous_growth_mb_per_h']:+.2f})",
                              abs(growth) * app["minutes"] / 60 <= 2 * max(noise, 0.05))
    else:
        cells["anonymous"] = ("not measured", None)
    reg, reg_floor = median(st["app"].get("registered", [])), median(st.get("floor_tray", {}).get("registered", []))
    cells["registered"] = (f"{reg:.0f} ms = {ratio(reg, reg_floor):.2f} × {reg_floor:.0f}", None)
    fr, fr_floor = median(st["app"].get("first_render", [])), median(st["floor"].get("first_render", []))
    cells["render"] = (f"{fr:.0f} ms = {ratio(fr, fr_floor):.2f} × {fr_floor:.0f}", None)
    return cells


TARGETS = [
    ("cpu", "whole-tree CPU, hidden and working, settled, vs the page floor", "≤ 1.1 ×"),
    ("early", "whole-tree CPU over the first 3 min after a start, vs the page floor's", "≤ 1.5 ×"),
    ("web", "web process CPU, hidden, vs the page floor's web process", "≤ floor + 10 ms/min"),
    ("wakeups", "wake-ups (context switches), whole tree", "–"),
    ("pss", "whole-tree PSS vs the page floor (WebKit window + tray)", "≤ 1.1 ×"),
    ("uss", "private memory (USS) growth, whole tree, settled window", "change within 2 × noise"),
    ("anonymous", "anonymous memory (the processes' own, without library pages) growth, whole tree, settled window",
     "change within 2 × noise"),
    ("registered", "exec → item registered vs the tray-only floor (medians)", "–"),
    ("render", "exec → page's first render vs the page floor (medians)", "–"),
]


def targets_table(f):
    hosts = [(name, target_cells(t)) for name, t in host_figures(f)]
    lines = ["| target | budget | " + " | ".join(f"{name} | met" for name, _ in hosts) + " |",
             "|---|---|" + "---|---|" * len(hosts)]
    mark = lambda met: "–" if met is None else "yes" if met else "**no**"
    for key, label, budget in TARGETS:
        lines.append(f"| {label} | {budget} | " + " | ".join(f"{c[key][0]} | {mark(c[key][1])}" for _, c in hosts) + " |")
    b = f["bundle"]
    lines.append(f"| panel bundle, minified JS + CSS | ≤ 40 KB | " + " | ".join(
        f"{b['total_min'] / 1024:.1f} KB | {mark(b['total_min'] <= 40 * 1024)}" for _ in hosts) + " |")
    return lines


def host_figures(f):
    """[(the host's name and the app's mode there, its figures)] for each host measured."""
    mode = lambda t: "time in the picture" if t.get("mode", "label") == "picture" else "time as the label"
    hosts = (("benchmark's tray host", f if "trees" in f else None), ("Xfce's panel", f.get("xfce")))
    return [(f"{name}, {mode(t)}", t) for name, t in hosts if t]


def thread_lines(f):
    lines = []
    for name, t in host_figures(f):
        lines += ["", f"Threads of the app under {name} (settled window; CPU and context switches):", "",
                  "| process | thread | CPU ms/min | wake-ups/s |", "|---|---|---|---|"]
        for row in t["trees"]["app"].get("threads", []):
            p, th, n = row[:3]
            cpu = f"{row[3]:.1f}" if len(row) > 3 else "–"
            lines.append(f"| {p} | {th} | {cpu} | {n:.2f} |")
    return lines


def process_lines(f):
    lines = ["| host | program | window | process | PSS MB | USS MB | USS growth MB/h | CPU ms/min | wake-ups/s |",
             "|---|---|---|---|---|---|---|---|---|"]
    for name, t in host_figures(f):
        host = name.split(",")[0]
        for label in ("app", "floor", "floor_tray"):
            windows = [("settled", t["trees"][label])]
            if "early" in t:
                windows.insert(0, ("first 3 min", t["early"][label]))
            for window, w in windows:
                since = w.get("since_launch", {}).get("processes", {})
                for pid, p in w["processes"].items():
                    cpu = since.get(pid, {}).get("cpu_ms_per_min", p["cpu_ms_per_min"])
                    lines.append(f"| {host} | {label} | {window} | {p['name']} | {p['pss_mb']:.1f} | "
                                 f"{p.get('private_mb', float('nan')):.1f} | "
                                 f"{p.get('private_growth_mb_per_h', float('nan')):+.1f} | {cpu:.1f} | "
                                 f"{p['wakeups_per_s']:.2f} |")
    return lines


def render_report(f, args):
    rows = []
    targets = targets_table(f)
    original = f
    if "trees" not in f and "xfce" in f:
        f = {**f, **f["xfce"]}

    def row(item, figure, value, floor, unit, budget, met, note=""):
        r = ratio(value, floor) if floor is not None else None
        rows.append(f"| {item} | {figure} | {value:.{2 if value < 10 else 1}f} {unit} | "
                    + (f"{floor:.{2 if floor < 10 else 1}f} {unit}" if floor is not None else "–") + " | "
                    + (f"{r:.2f}" if r is not None else "–") + f" | {budget} | "
                    + ("–" if met is None else "yes" if met else "**no**") + f" | {note} |")

    app, fl, ft = f["trees"]["app"], f["trees"]["floor"], f["trees"]["floor_tray"]
    row("1 memory", "PSS, whole tree (median)", app["pss_mb"], fl["pss_mb"], "MB", "≤ 1.1 × floor",
        app["pss_mb"] <= 1.1 * fl["pss_mb"], f"spread {app['pss_spread']} / floor {fl['pss_spread']}")
    row("1 memory", "RSS, whole tree (median)", app["rss_mb"], fl["rss_mb"], "MB", "–", None,
        "shared pages counted in each process")
    noise_h = max(app["noise_mb"], fl["noise_mb"])
    row("1 memory", f"PSS growth over {app['minutes']:.1f} min", app["growth_mb_per_h"], fl["growth_mb_per_h"],
        "MB/h", "no growth beyond noise",
        abs(app["growth_mb_per_h"]) * app["minutes"] / 60 <= 3 * max(noise_h, 0.05) + abs(fl["growth_mb_per_h"]) * fl["minutes"] / 60,
        f"first {app['pss_first']:.1f} → last {app['pss_last']:.1f} MB; residual noise {app['noise_mb']:.2f} MB")
    if "private_mb" in app:
        row("1 memory", "private memory (USS), whole tree (median)", app["private_mb"], fl["private_mb"], "MB", "–",
            None, "pages no other process shares")
        row("1 memory", f"private memory growth over {app['minutes']:.1f} min", app["private_growth_mb_per_h"],
            fl["private_growth_mb_per_h"], "MB/h", "no growth beyond noise",
            abs(app["private_growth_mb_per_h"]) * app["minutes"] / 60
            <= 3 * max(app["private_noise_mb"], fl["private_noise_mb"], 0.05)
            + abs(fl["private_growth_mb_per_h"]) * fl["minutes"] / 60,
            f"first {app['private_first']:.1f} → last {app['private_last']:.1f} MB; "
            f"residual noise {app['private_noise_mb']:.2f} MB")
    row("2 CPU", "CPU time per minute, whole tree, settled", app["cpu_ms_per_min"], fl["cpu_ms_per_min"], "ms/min",
        "≤ 1.1 × floor", app["cpu_ms_per_min"] <= 1.1 * fl["cpu_ms_per_min"],
        f"30-s chunks {spread(app['cpu_chunks'])}; tray-only floor {ft['cpu_ms_per_min']:.1f} ms/min; "
        f"by clock ticks: app {app['cpu_ticks_ms_per_min']:.0f}, floor {fl['cpu_ticks_ms_per_min']:.0f} ms/min")
    row("2 CPU", "wake-ups (context switches) per second, whole tree", app["wakeups_per_s"], fl["wakeups_per_s"],
        "/s", "–", None, f"tray-only floor {ft['wakeups_per_s']:.1f}/s")
    render = f["render"]
    for case, label in [("working", "\"0:07:30\""), ("on_break", "\"☕ 12:34:56\"")]:
        value = median(render[f"draw/{case}"])
        floor = median(render[f"draw_floor/{case}"])
        counts = f.get("render_instructions", {})
        app_count, floor_count = counts.get(f"draw/{case}"), counts.get(f"draw_floor/{case}")
        instructions = (f"; {app_count / 1000:.0f} k instructions per frame, floor {floor_count / 1000:.0f} k"
                        if app_count and floor_count else "")
        row("3 tray image", f"drawing {label} per frame (median of 9)", value, floor, "µs", "≤ 50 µs", value <= 50,
            f"spread {spread(render[f'draw/{case}'])} µs{instructions}")
    st = f["startup"]
    reg = median(st["app"].get("registered", []))
    row("4 start-up", "exec → item registered (median)", reg, median(st["floor"].get("registered", [])), "ms",
        "≤ 300 ms", reg <= 300, f"runs {spread(st['app'].get('registered', []), '{:.0f}')} ms")
    if st["app"].get("first_render"):
        fr = median(st["app"]["first_render"])
        row("4 start-up", "exec → page's first render (its first keyring read)", fr,
            median(st["floor"].get("first_render", [])), "ms", "≤ 800 ms", fr <= 800,
            f"runs {spread(st['app']['first_render'], '{:.0f}')} ms; floor: its page's script ran")
    if st["app"].get("tray_state"):
        row("4 start-up", "exec → signed-in state in the tray (restored, refreshed)", median(st["app"]["tray_state"]),
            None, "ms", "–", None, f"runs {spread(st['app']['tray_state'], '{:.0f}')} ms")
    if st["app"].get("running_time"):
        row("4 start-up", "exec → running time in the tray (its label)", median(st["app"]["running_time"]), None, "ms",
            "–", None, f"runs {spread(st['app']['running_time'], '{:.0f}')} ms")
    b = f["bundle"]
    row("5 bundle", "minified JS + CSS", (b["total_min"]) / 1024, None, "KB", "≤ 40 KB", b["total_min"] <= 40 * 1024,
        f"JS {b['js']} B + CSS {b['css_min']} B; gzip {b['total_min_gz']} B; source CSS {b['css']} B")
    tick = f.get("tick")
    if tick and tick["tick"]:
        single = median(tick["tick"])
        row("6 panel tick", "one tick, clock view shown (median)", single, None, "ms", "≤ 1 ms",
            single <= 1, f"{len(tick['tick'])} ticks: max {max(tick['tick']):.2f} ms, "
            f"with layout median {median(tick['layout']):.2f} ms; timer resolution {tick['resolution']:.3f} ms; "
            f"the hidden panel's visibilityState: {tick.get('hidden_visibility_state')}")

    m = f["machine"]
    lines = [
        f"Measured {f['date']} on {m['os']}, kernel {m['kernel']}, {m['cpu']} × {m['cores']} cores, "
        f"{m['memory_gb']:.1f} GB, WebKitGTK {m['webkit']}.",
        f"Load average (1, 5, 15 min) at the start {' '.join(f['load_start'])}, at the end {' '.join(f['load_end'])} "
        "(the cores are shared with other builds: CPU figures are CPU time, not wall time).",
        f"Command: `scripts/bench --minutes {args.minutes:g} --startup-runs {args.startup_runs} --hosts {args.hosts}"
        + f"` (start-up runs: {args.startup_runs}, memory read "
        f"every 15 s from launch; the first 3 min, then a settled window of {args.minutes:g} min from "
        f"{max(args.settle, EARLY_WINDOW_S):.0f} s; tray hosts: {args.hosts}).",
        "",
        "Targets of the idle work, each host in its own window (app and floors side by side in it):",
        "",
        *targets,
        "",
        "Everything measured, under " + host_figures(original)[0][0] + ":",
        "",
        "| item | figure | app | floor | ratio | budget | met | notes |",
        "|---|---|---|---|---|---|---|---|",
        *rows,
        "",
        "Per process, each window (PSS and USS at its last reading, USS growth its slope; CPU of the first 3 min"
        " from exec by clock ticks, settled CPU by the scheduler's account):",
        "",
        *process_lines(original),
    ]
    lines.append("")
    lines.append("Tray updates the host saw from each program (whole run, icons read after NewIcon; tooltips and"
                 " labels signalled): " + "; ".join(f"{k}: " + ", ".join(f"{n} {kind}s" for kind, n in v.items())
                                                     for k, v in f["tray_updates"].items()) + ".")
    lines += thread_lines(original)
    return "\n".join(lines)


def write_results(path, report):
    begin, end = "<!-- results:begin -->", "<!-- results:end -->"
    text = read(path) or f"# Benchmarks\n\n{begin}\n{end}\n"
    if begin not in text:
        text += f"\n{begin}\n{end}\n"
    head, rest = text.split(begin, 1)
    tail = rest.split(end, 1)[1]
    with open(path, "w", encoding="utf-8") as out:
        out.write(f"{head}{begin}\n{report}\n{end}{tail}")


if __name__ == "__main__":
    main()
