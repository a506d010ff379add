"""Prints the Markdown table of a hidden-route run from the JSON measure.py kept.

    python3 bench/hidden_route/report.py build/bench/hidden-route.json [more.json ...]
"""

import json
import statistics
import sys

TITLES = {
    "app": "(a) today's app, panel kept (release `vantro`)",
    "kept": "(a′) the same panel behind the bench's wrapper (times the show)",
    "released": "(b) web view and web context released while hidden",
    "controller": "(c) controller in JavaScriptCore, no WebKit in the process",
    "controller-linked": "(c′) the same, linked against WebKit as the app is (loaded, unused)",
}


def fmt(value, pattern="{:.1f}"):
    return "–" if value is None else pattern.format(value)


def main():
    rows = []
    loads = []
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as f:
            run = json.load(f)
        print(f"<!-- {path}: {run['date']}, load at start {' '.join(run['load_start'])}, "
              f"at end {' '.join(run['load_end'])} -->")
        for label, v in run["variants"].items():
            rows.append((label, v))
            loads.extend(v.get("load_1min", []))
    print("| state | processes | PSS MB | USS MB | CPU ms/min | show → signed-in view drawn, ms (median, range) "
          "| show → page's first message, ms | polls in the window | push → refresh, ms |")
    print("|---|---|---|---|---|---|---|---|---|")
    for label, v in rows:
        f = v["figures"]
        processes = ", ".join(f"{p['name']} {p['pss_mb']:.1f}/{p['private_mb']:.1f}/{p['cpu_ms_per_min']:.0f}"
                              for p in f["processes"].values())
        shown = [s["shown_ms"] for s in v.get("shows", []) if s.get("shown_ms") is not None]
        first = [s["page_first_message_ms"] for s in v.get("shows", []) if s.get("page_first_message_ms") is not None]
        show = (f"{statistics.median(shown):.0f} ({min(shown):.0f}–{max(shown):.0f})" if shown
                else "no view" if label.startswith("controller") else "see (a′)" if label == "app" else "–")
        first_text = f"{statistics.median(first):.0f}" if first else "–"
        push = v.get("push", {})
        push_text = (f"{push['refresh_after_ms']}" if push.get("refresh_after_ms") is not None
                     else f"no refresh ({push.get('delivered', '?')} delivered)" if push else "–")
        print(f"| {TITLES.get(label, label)} | {processes} | {f['pss_mb']:.1f} | {f['private_mb']:.1f} "
              f"| {f['cpu_ms_per_min']:.0f} | {show} | {first_text} | {v.get('service_requests_in_window', '–')} "
              f"| {push_text} |")
    if loads:
        print(f"\nLoad average (1 min) during the readings: {min(loads):.2f}–{max(loads):.2f}, "
              f"median {statistics.median(loads):.2f}.")


if __name__ == "__main__":
    main()
