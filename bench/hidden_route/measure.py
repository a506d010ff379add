"""Measures three ways for the app to be hidden, one after the other in one private session under Xfce's panel.

    python3 bench/hidden_route/measure.py --build build/bench [--port 18480] [--minutes 2] [--settle 60]
                                          [--shows 5] [--json FILE]

Needs the release build with -DVANTRO_BENCH=ON (targets vantro, vantro-devserver, bench-tray-host,
vantro-hidden-released, vantro-hidden-controller); bench/hidden_route/run builds them and runs this.

The session: display, bus, keyring, the substitute service, Xfce's panel (xfwm4 compositing) as the tray host,
the time drawn into the tray's picture (the default there). A user's session is put into the keyring as the app
stores it, and the user is clocked in from another device, so every program below comes up signed in and working
by restoring that session, as the release app does after a sign-in.

  app         the release `vantro`: panel (window, web view, web context) kept while hidden
  kept        vantro-hidden-released without --release-after: the same panel, behind the bench's wrapper that
              times showing it (the app's own show time)
  released    vantro-hidden-released --release-after N: window, web view and web context destroyed N s after
              start-up and after each hide; made again, page reloaded, when the panel is asked for
  controller  vantro-hidden-controller: the panel's controller in a JavaScriptCore context, no web view
  controller-linked  the same program linked as the app is, WebKit's libraries loaded but never used
                     (not in the default --only)

Each runs alone: memory and CPU readings every 15 s from --settle seconds after launch for --minutes, then --shows
clicks on the tray item (Activate, as a tray host sends it), each timed to the signed-in view being drawn,
then Escape, which hides the panel.
"""

import argparse
import datetime
import json
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
import run_bench  # noqa: E402
from run_bench import Tree, load, machine, median, summarize  # noqa: E402

EMAIL, PASSWORD = "dana@acme.test", "hidden route"
READING_S = 15.0

STORE_SESSION = r"""
import json, sys
import gi
gi.require_version("Secret", "1")
from gi.repository import Secret
facts, session = json.loads(sys.argv[1]), sys.argv[2]
schema = Secret.Schema.new(facts["keyringSchema"], Secret.SchemaFlags.NONE,
                           {"service": Secret.SchemaAttributeType.STRING, "account": Secret.SchemaAttributeType.STRING})
Secret.password_store_sync(schema, {"service": facts["keyringService"], "account": "session"},
                           Secret.COLLECTION_DEFAULT, "Vantro session", session, None)
"""


class Program:
    """One measured program, its output's marks ("WHAT MICROSECONDS [detail]") collected by a thread."""

    def __init__(self, argv, env):
        self.launched = time.monotonic()
        self.process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.marks, self.errors = [], []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(self.process.stdout, self.marks), daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.errors), daemon=True).start()

    def _read(self, stream, into):
        for line in stream:
            with self.lock:
                into.append((time.monotonic_ns() // 1000, line.rstrip("\n")))

    def wait_mark(self, name, after_us, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                for _, line in self.marks:
                    parts = line.split(" ", 2)
                    if parts[0] == name and int(parts[1]) >= after_us:
                        return int(parts[1])
            time.sleep(0.005)
        return None

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(5)


def working(session):
    try:
        return "Working" in json.dumps(session.tray()["tooltip"])
    except Exception:  # noqa: BLE001  (no item yet)
        return False


def panel_visible(session):
    try:
        return bool(session.panel_window_ids(only_visible=True))
    except Exception:  # noqa: BLE001
        return False


def push_check(session):
    """A push to the user: does the program take it and ask the service (its refresh)?"""
    before = time.time() * 1000
    try:
        delivered = session.admin("POST", "/admin/push", {"email": EMAIL})["delivered"]
    except Exception as error:  # noqa: BLE001
        return {"error": str(error)}
    try:
        asked = session.wait_request("/api/v1/time-clock", after_ms=before, timeout=10)
        return {"delivered": delivered, "refresh_after_ms": round(asked["at_ms"] - before)}
    except AssertionError:
        return {"delivered": delivered, "refresh_after_ms": None}


def measure(label, argv, session, args, can_show):
    print(f"== {label}: {' '.join(os.path.basename(a) for a in argv)}", flush=True)
    program = Program(argv, session.env)
    result = {"argv": [os.path.basename(a) for a in argv]}
    tree = Tree(label, program.process)
    try:
        deadline = time.monotonic() + 60
        while not working(session) and time.monotonic() < deadline:
            time.sleep(0.2)
        result["working_after_s"] = round(time.monotonic() - program.launched, 2) if working(session) else None
        try:
            result["tooltip"] = session.tray()["tooltip"]
        except Exception as error:  # noqa: BLE001
            result["tooltip"] = f"no item: {error}"
        print(f"   tray says working after {result['working_after_s']} s: {result['tooltip']}", flush=True)
        window_from_ms = time.time() * 1000 + max(0.0, args.settle - (time.monotonic() - program.launched)) * 1000
        loads = []
        steps = int(round((args.settle + args.minutes * 60) / READING_S))
        for step in range(1, steps + 1):
            time.sleep(max(0.0, program.launched + step * READING_S - time.monotonic()))
            at = time.monotonic() - program.launched
            if at >= args.settle - 0.5:
                tree.sample(at)
                loads.append(os.getloadavg()[0])
        result["still_working"] = working(session)
        result["service_requests_in_window"] = len(run_bench.service_request_times(session, "/api/v1/time-clock",
                                                                                    window_from_ms))
        result["push"] = push_check(session)
        print(f"   requests in the window: {result['service_requests_in_window']}, push: {result['push']}",
              flush=True)
        result["load_1min"] = loads
        result["figures"] = summarize(tree)
        result["readings"] = tree.readings()
        f = result["figures"]
        print(f"   PSS {f['pss_mb']:.1f} MB  USS {f['private_mb']:.1f} MB  CPU {f['cpu_ms_per_min']:.1f} ms/min  "
              f"(load {min(loads):.2f}–{max(loads):.2f})", flush=True)
        for p in f["processes"].values():
            print(f"     {p['name']:<18} PSS {p['pss_mb']:6.1f}  USS {p['private_mb']:6.1f}  "
                  f"CPU {p['cpu_ms_per_min']:6.1f} ms/min", flush=True)
        shows = []
        if can_show:
            for _ in range(args.shows):
                if "--release-after" in argv:
                    program.wait_mark("released", 0, timeout=5)  # released already, or never (then noted)
                    while not any(line.startswith("released") for _, line in program.marks):
                        time.sleep(0.1)
                    released_before = sum(1 for _, line in program.marks if line.startswith("released"))
                else:
                    released_before = 0
                before_processes = len(run_bench.process_tree(program.process.pid))
                start = time.monotonic_ns() // 1000
                session.click_tray()
                shown = program.wait_mark("shown", start, timeout=30)
                first = program.wait_mark("page-first-message", start, timeout=0.01)
                shows.append({"shown_ms": (shown - start) / 1000 if shown else None,
                              "page_first_message_ms": (first - start) / 1000 if first else None,
                              "processes_before": before_processes})
                print(f"   show: {shows[-1]}", flush=True)
                time.sleep(1.0)
                session.x11("xdotool", "key", "Escape", check=False)  # the page hides its window on Escape
                deadline = time.monotonic() + 5
                while panel_visible(session) and time.monotonic() < deadline:
                    time.sleep(0.05)
                if "--release-after" in argv:
                    deadline = time.monotonic() + args.release_after + 20
                    while (sum(1 for _, line in program.marks if line.startswith("released")) <= released_before
                           and time.monotonic() < deadline):
                        time.sleep(0.1)
                else:
                    time.sleep(2.0)
        result["shows"] = shows
    finally:
        program.stop()
        result["marks"] = program.marks[-40:]
        result["stderr"] = [line for _, line in program.errors][-40:]
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="release build with -DVANTRO_BENCH=ON")
    parser.add_argument("--port", default=os.environ.get("VANTRO_BENCH_PORT", "18480"))
    parser.add_argument("--minutes", type=float, default=2.0)
    parser.add_argument("--settle", type=float, default=60.0)
    parser.add_argument("--shows", type=int, default=5)
    parser.add_argument("--release-after", type=int, default=15)
    parser.add_argument("--only", default="app,kept,released,controller")
    parser.add_argument("--json", help="where to keep every figure")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    bench = os.path.join(build, "bench")
    os.environ.update(VANTRO_BIN=os.path.join(build, "vantro"), VANTRO_BUILD_DIR=build, VANTRO_SOURCE_DIR=SOURCE,
                      VANTRO_SERVICE_PORT=str(args.port))
    sys.path.insert(0, os.path.join(SOURCE, "tests", "integration"))
    import harness  # noqa: E402  (reads the variables above)

    variants = {
        "app": ([os.path.join(build, "vantro")], False),
        "kept": ([os.path.join(bench, "vantro-hidden-released")], True),
        "released": ([os.path.join(bench, "vantro-hidden-released"), "--release-after", str(args.release_after)],
                     True),
        "controller": ([os.path.join(bench, "vantro-hidden-controller")], False),
        "controller-linked": ([os.path.join(bench, "vantro-hidden-controller-linked")], False),
    }
    figures = {"machine": machine(), "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
               "load_start": load(), "minutes": args.minutes, "settle": args.settle,
               "release_after": args.release_after, "variants": {}}
    with harness.AppSession(devserver=False, start_app=False) as session:
        session.start_devserver()
        urls = session.add_user(EMAIL, PASSWORD, {"acme": "Acme"}, name="Dana Example")
        token = session.wire_sign_in("acme", EMAIL, PASSWORD, device_name="Desktop bench")
        stored = {"token": token, "baseUrl": urls["acme"], "subdomain": "acme", "workspaceName": "Acme",
                  "userName": "Dana Example"}
        subprocess.run(["/usr/bin/python3", "-c", STORE_SESSION, json.dumps(harness.BUILD_FACTS),
                        json.dumps(stored, separators=(",", ":"))], env=session.env, check=True, timeout=20)
        phone = session.wire_sign_in("acme", EMAIL, PASSWORD, device_name="Phone")
        session.wire_punch("acme", phone, "in")
        session.start_tray_host()
        session.forget_time_in_icon()
        for label in args.only.split(","):
            argv, can_show = variants[label]
            figures["variants"][label] = measure(label, argv, session, args, can_show)
    figures["load_end"] = load()
    print(json.dumps({"load_start": figures["load_start"], "load_end": figures["load_end"]}), flush=True)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(figures, out, indent=1, default=str)


if __name__ == "__main__":
    main()
