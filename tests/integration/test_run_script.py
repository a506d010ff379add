"""scripts/run without a display stops everything it started, on every path:
the run time ending, Ctrl-C, and a plain kill of the script."""

import os
import signal
import socket
import subprocess
import tempfile
import uuid

import pytest

from harness import BUILD_DIR, SERVICE_PORT, SOURCE_DIR, wait_for


def marked_processes(mark):
    """Processes whose environment carries `mark`: everything the run started."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mark.encode() in f.read():
                    with open(f"/proc/{pid}/cmdline", "rb") as c:
                        found.append((int(pid), c.read().replace(b"\0", b" ").decode(errors="replace")[:120]))
        except OSError:
            continue
    return found


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", int(port))) == 0


def app_running(mark):
    return any(os.path.basename(cmd.split(" ")[0]) == "vantro" for _, cmd in marked_processes(mark))


def end_by_ctrl_c(run):
    os.killpg(run.pid, signal.SIGINT)  # the terminal sends it to the foreground group


def end_by_kill(run):
    run.terminate()  # the script alone


@pytest.mark.parametrize("ending", [None, end_by_ctrl_c, end_by_kill],
                         ids=["run time over", "ctrl-c", "kill of the script"])
def test_everything_scripts_run_started_stops_when_it_ends(ending):
    assert not listening(SERVICE_PORT), "the service port is taken before the run"
    mark = "VANTRO_RUN_TEST_MARK=" + uuid.uuid4().hex
    with tempfile.TemporaryDirectory(prefix="vantro-run-") as root:
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith(("DBUS_", "XDG_"))}
        env.update(HOME=root, XDG_STATE_HOME=os.path.join(root, "state"), VANTRO_RUN_BUILD=os.path.abspath(BUILD_DIR),
                   VANTRO_RUN_PORT=str(SERVICE_PORT), VANTRO_RUN_OUT=os.path.join(root, "out"),
                   VANTRO_RUN_SECONDS="4" if ending is None else "600")
        key, value = mark.split("=", 1)
        env[key] = value
        run = subprocess.Popen([os.path.join(SOURCE_DIR, "scripts", "run")], env=env, start_new_session=True,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            wait_for(lambda: listening(SERVICE_PORT) and app_running(mark), timeout=60,
                     what="the service and the app")
            if ending:
                ending(run)
            run.wait(90)
            try:
                wait_for(lambda: not marked_processes(mark), timeout=10, what="every started process to end")
            except AssertionError:
                raise AssertionError(f"still running after scripts/run ended: {marked_processes(mark)}") from None
        finally:
            if run.poll() is None:
                os.killpg(run.pid, signal.SIGKILL)
            for pid, _ in marked_processes(mark):  # never leave anything behind, even on failure
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        assert not listening(SERVICE_PORT)
