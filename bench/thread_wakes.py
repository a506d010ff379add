"""When each thread of a running process wakes: reads every thread's context
switches from /proc every 50 ms for a while and prints, per thread, how many
there were and when, so wake-ups that come in bursts show what starts them.

    thread_wakes.py PID [SECONDS]     (default 30)

Reads /proc only; the process is not stopped or traced.
"""

import os
import sys
import time


def switches(pid):
    counts = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as status:
                fields = dict(line.split(":", 1) for line in status if ":" in line)
        except OSError:
            continue  # the thread ended
        counts[tid] = (fields["Name"].strip(),
                       int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"]))
    return counts


def main():
    pid = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    start = time.monotonic()
    last = switches(pid)
    bursts = {}
    while time.monotonic() - start < seconds:
        time.sleep(0.05)
        now = switches(pid)
        at = time.monotonic() - start
        for tid, (name, count) in now.items():
            if tid in last and count != last[tid][1]:
                bursts.setdefault((name, tid), []).append((at, count - last[tid][1]))
        last = now
    for (name, tid), seen in sorted(bursts.items(), key=lambda item: -sum(n for _, n in item[1])):
        total = sum(n for _, n in seen)
        print(f"{name}/{tid}: {total} switches, {total / seconds:.2f}/s; at " +
              " ".join(f"{at:.2f}s:{n}" for at, n in seen))


if __name__ == "__main__":
    main()
