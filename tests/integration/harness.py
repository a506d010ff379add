"""Brings up a private desktop session and the real app for end-to-end tests.

    with AppSession() as app:          # display, bus, keyring, app, driver
        app.invoke("load_session")      # a bridge call from the real page
        app.find("button").click()

Everything runs on loopback in a temporary folder: its own HOME and XDG
folders, a private D-Bus session bus, an unlocked gnome-keyring (Secret
Service), an Xvfb display, optionally the substitute service, the `vantro`
binary (built with automation) and WebKitWebDriver attached to it. All of it
is stopped and removed when the `with` block ends.
"""

import base64
import contextlib
import hashlib
import http.client
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
import uuid

BIN = os.environ.get("VANTRO_BIN", "build/test/vantro")
BUILD_DIR = os.environ.get("VANTRO_BUILD_DIR", "build/test")
SOURCE_DIR = os.environ.get("VANTRO_SOURCE_DIR", ".")
# The build's identity and settings, as it wrote them out (cmake/BuildFacts.cmake).
with open(os.path.join(BUILD_DIR, "generated", "build_facts.json")) as facts_file:
    BUILD_FACTS = json.load(facts_file)
SERVICE_PORT = os.environ.get("VANTRO_SERVICE_PORT", str(BUILD_FACTS["servicePort"]))
KEYRING_PASSWORD = "vantro-test"
ESCAPE = "\ue00c"  # WebDriver's key code for Escape
# The question the panel asks before each punch that needs confirming.
CONFIRMATIONS = {
    "Start break": "Start a break and pause the clock?",
    "End break": "End your break and clock back in?",
    "Clock out": "Clock out and stop the clock?",
}
# After each punch of a plain day, the button that shows the new state.
DAY = [("Clock in", "Start break"), ("Start break", "End break"),
       ("End break", "Clock out"), ("Clock out", "Clock in")]


# `window.__vantroPost(message)`: one raw bridge message through the bridge
# script's document events (the page's transport, see panel/shell/shell.ts),
# with ids far above the page's own.
BRIDGE_POST = """
if (!window.__vantroPost) {
  let nextId = 1e9;
  window.__vantroPost = (message) => new Promise((resolve, reject) => {
    const id = nextId++;
    const onReply = (event) => {
      const reply = JSON.parse(event.detail);
      if (reply.id !== id) return;
      document.removeEventListener('vantro-bridge-reply', onReply);
      if ('error' in reply) reject(new Error(reply.error)); else resolve(reply.ok);
    };
    document.addEventListener('vantro-bridge-reply', onReply);
    const call = new CustomEvent('vantro-bridge-call', {detail: JSON.stringify({id, message}), cancelable: true});
    if (document.dispatchEvent(call)) {
      document.removeEventListener('vantro-bridge-reply', onReply);
      reject(new Error('the shell bridge is not available'));
    }
  });
}
"""


class _LoopbackHTTPSConnection(http.client.HTTPSConnection):
    """HTTPS to 127.0.0.1 that still sends and verifies the service's host name."""

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), self.timeout)
        self.sock = self._context.wrap_socket(sock, server_hostname=self.host)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# How long an app may take to come up before a test gives up on it: long
# enough for a machine busy with a build beside the tests; a healthy start
# ends the wait as soon as the app says it is up.
APP_START_LIMIT_S = 180


def wait_for(predicate, timeout=15.0, interval=0.1, what="condition"):
    """Polls `predicate` until it returns a truthy value; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = predicate()
            if last:
                return last
        except Exception as error:  # the thing we wait for may not exist yet
            last = error
        time.sleep(interval)
    raise AssertionError(f"timed out after {timeout}s waiting for {what} (last: {last!r})")


class WebDriverError(Exception):
    pass


class Element:
    def __init__(self, driver, element_id):
        self.driver = driver
        self.id = element_id

    def click(self):
        self.driver.call("POST", f"/element/{self.id}/click", {})

    def send_keys(self, text):
        self.driver.call("POST", f"/element/{self.id}/value", {"text": text})

    def clear(self):
        self.driver.call("POST", f"/element/{self.id}/clear", {})

    @property
    def text(self):
        return self.driver.call("GET", f"/element/{self.id}/text")

    def attribute(self, name):
        return self.driver.call("GET", f"/element/{self.id}/attribute/{name}")

    def property(self, name):
        return self.driver.call("GET", f"/element/{self.id}/property/{name}")


class Driver:
    """A minimal W3C WebDriver client for WebKitWebDriver."""

    def __init__(self, url):
        self.url = url
        self.session = None

    def _request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            payload = json.loads(error.read() or b"{}").get("value", {})
            raise WebDriverError(f"{method} {path}: {payload.get('error')}: {payload.get('message')}")

    def start(self):
        value = self._request("POST", "/session", {"capabilities": {"alwaysMatch": {}}})
        self.session = value["sessionId"]

    def call(self, method, path, body=None, timeout=60):
        return self._request(method, f"/session/{self.session}{path}", body, timeout)

    def stop(self):
        if self.session:
            try:
                self.call("DELETE", "", timeout=10)
            except Exception:
                pass
            self.session = None


class AppSession:
    """A private session with the real app; see the module's docstring."""

    def __init__(self, keyring=True, devserver=False, start_app=True, window_manager=None, env=None,
                 activatable_services=True, time_in_icon=None, tray=True):
        self.keyring = keyring
        # True: the app starts with a tray host (a stand-in watcher that says a host is registered, unless
        # a real host runs); False: without any, so that it opens as an application window.
        self.with_tray_host = tray
        # True or False: the user's "Show Time in Icon" pick, as if made in an earlier run.
        self.time_in_icon = time_in_icon
        # False: a bus on which nothing can be started on demand (no Secret
        # Service appears by D-Bus activation either).
        self.activatable_services = activatable_services
        self.want_devserver = devserver
        self.start_app = start_app
        self.window_manager = window_manager
        self.extra_env = env or {}
        self.processes = []
        self.app = None
        self.driver = None
        self.devserver = None
        # Processes started by a helper script rather than by _spawn (the tray host).
        self.host_pids = []

    # ---- session ---------------------------------------------------------
    def __enter__(self):
        try:
            self._start_session()
            if self.want_devserver:
                self.start_devserver()
            if self.start_app:
                self.launch()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.driver:
            self.driver.stop()
        self.stop_app()
        for pid in reversed(self.host_pids):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGTERM)
        self.host_pids = []
        for process in reversed(self.processes):
            self._terminate(process)
        self.processes = []
        shutil.rmtree(self.root, ignore_errors=True)
        return False

    def _spawn(self, args, **kwargs):
        process = subprocess.Popen(args, env=kwargs.pop("env", self.env), **kwargs)
        self.processes.append(process)
        return process

    @staticmethod
    def _terminate(process, timeout=10):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)

    def _start_session(self):
        self.root = tempfile.mkdtemp(prefix="vantro-e2e-")
        self.home = os.path.join(self.root, "home")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("DBUS_", "XDG_", "WAYLAND", "GNOME_KEYRING", "WEBKIT_"))}
        for name, sub in [("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                          ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "runtime")]:
            path = os.path.join(self.root, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[name] = path
        env["NO_AT_BRIDGE"] = "1"
        env.update(self.extra_env)
        self.env = env
        if self.time_in_icon is not None:
            os.makedirs(os.path.dirname(self._tray_choices()), exist_ok=True)
            with open(self._tray_choices(), "w") as f:
                f.write(f"[Tray]\nShowTimeInIcon={'true' if self.time_in_icon else 'false'}\n")

        bus_config = ["--session"]
        if not self.activatable_services:
            config = os.path.join(self.root, "bus.conf")
            with open(config, "w") as f:
                f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                        ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                        '<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>'
                        '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                        '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')
            bus_config = [f"--config-file={config}"]
        bus = self._spawn(["dbus-daemon", *bus_config, "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        self.bus = bus

        read_fd, write_fd = os.pipe()
        xvfb = self._spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
                            "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"
        self.xvfb = xvfb

        if self.keyring:
            self.start_keyring()
        if self.window_manager:
            self._spawn(self.window_manager, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)

    def _tray_choices(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], BUILD_FACTS["dataFolder"], "tray.ini")

    def forget_time_in_icon(self):
        """Takes back the "Show Time in Icon" pick: apps started later show what the tray host gets by default."""
        with contextlib.suppress(FileNotFoundError):
            os.remove(self._tray_choices())

    def start_tray_host(self):
        """Starts a real tray host before the app: Xfce's panel with its tray, under xfwm4, set up
        as tests/support/tray_desktops.sh does it. Both stop with the session."""
        script = os.path.join(SOURCE_DIR, "tests", "support", "tray_desktops.sh")
        logs = os.path.join(self.root, "xfce")
        started = subprocess.run(
            ["bash", "-c", 'source "$0"; pids=(); start_xfce_desktop "$1" || exit 1; echo "${pids[@]}"', script, logs],
            env=self.env, capture_output=True, text=True, timeout=60)
        pids = [int(pid) for pid in started.stdout.split()]
        self.host_pids.extend(pids)
        if started.returncode != 0:
            raise RuntimeError("the Xfce tray host did not start: " + started.stderr)

    def start_keyring(self):
        """Starts gnome-keyring's Secret Service on the private bus with an unlocked login keyring."""
        result = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"],
                                input=KEYRING_PASSWORD, env=self.env, capture_output=True, text=True, timeout=20)
        for line in result.stdout.splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                self.env[key] = value
        wait_for(lambda: self.bus_has_name("org.freedesktop.secrets"), what="the Secret Service")

    def bus_has_name(self, name):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                             env=self.env, capture_output=True, text=True, timeout=10).stdout
        return "boolean true" in out

    # ---- substitute service ------------------------------------------------
    def start_devserver(self, demo=False):
        binary = os.path.join(BUILD_DIR, "devserver", "vantro-devserver")
        data = os.path.join(self.root, "devserver")
        os.makedirs(data, exist_ok=True)
        args = [binary, "--listen", f"127.0.0.1:{SERVICE_PORT}", "--admin", "127.0.0.1:0", "--data", data,
                "--ca-dir", os.environ.get("VANTRO_DEV_CA_DIR") or os.path.join(BUILD_DIR, "dev-ca")]
        if demo:
            args.append("--demo")
        process = self._spawn(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.devserver = json.loads(process.stdout.readline())
        self.devserver_process = process
        return self.devserver

    def admin(self, method, path, body=None):
        """Calls the substitute service's admin API; answers the decoded JSON."""
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.devserver["admin_url"] + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as response:
            raw = response.read()
            return json.loads(raw) if raw else None

    def add_user(self, email, password, workspaces, name="Test User", totp_secret=None):
        """Creates the workspaces (subdomain -> name) and a user in them; answers their base URLs."""
        urls = {}
        for subdomain, title in workspaces.items():
            urls[subdomain] = self.admin("POST", "/admin/workspaces", {"subdomain": subdomain, "name": title})["base_url"]
        body = {"email": email, "password": password, "name": name, "workspaces": list(workspaces)}
        if totp_secret:
            body["totp_secret"] = totp_secret
        self.admin("POST", "/admin/users", body)
        return urls

    def entries(self, email):
        return self.admin("GET", "/admin/entries?email=" + urllib.parse.quote(email))

    def devices(self, email):
        """The device tokens registered for `email` at the service."""
        return self.admin("GET", "/admin/devices?email=" + urllib.parse.quote(email))["devices"]

    def wait_request(self, path, method="GET", after_ms=0, timeout=15):
        """Waits for a wire request to `path` logged after `after_ms`; answers the first one."""
        def find():
            return next((r for r in self.requests(path) if r["method"] == method and r["at_ms"] > after_ms), None)
        return wait_for(find, timeout=timeout, what=f"{method} {path} at the service")

    def stop_devserver(self):
        """Stops the substitute service; `start_devserver` brings it back on the same port with the same data."""
        process = self.devserver_process
        self._terminate(process)
        self.processes.remove(process)
        process.stdout.close()

    def wire(self, subdomain, method, path, body=None, token=None):
        """Calls the service's wire API over HTTPS as another client would; answers (status, decoded JSON)."""
        context = ssl.create_default_context(cafile=self.devserver["ca_file"])
        host = self.devserver["domain"] if subdomain is None else f"{subdomain}.{self.devserver['domain']}"
        connection = _LoopbackHTTPSConnection(host, self.devserver["port"], context=context, timeout=15)
        headers = {"Accept": "application/json", "X-Vantro-Client": "integration-test"}
        payload = None
        if body is not None:
            payload = json.dumps(body)
            headers["Content-Type"] = "application/json"
        if token:
            headers["Authorization"] = "Bearer " + token
        try:
            connection.request(method, path, body=payload, headers=headers)
            response = connection.getresponse()
            raw = response.read()
            return response.status, (json.loads(raw) if raw else None)
        finally:
            connection.close()

    def wire_sign_in(self, subdomain, email, password, code=None, device_name="Integration test"):
        """Signs in as a second client of the same user; answers its bearer token."""
        status, answer = self.wire(subdomain, "POST", "/api/v1/auth/login",
                                   {"email": email, "password": password, "device_name": device_name, "code": code})
        assert status == 200 and "token" in answer, (status, answer)
        return answer["token"]

    def wire_punch(self, subdomain, token, action):
        """Punches as that second client with a fresh client punch id; answers the time-clock record."""
        status, answer = self.wire(subdomain, "POST", "/api/v1/time-clock/" + action,
                                   {"client_punch_id": str(uuid.uuid4()), "source": "integration-test"}, token)
        assert status == 200, (status, answer)
        return answer

    def requests(self, path=None):
        query = "?path=" + urllib.parse.quote(path) if path else ""
        return self.admin("GET", "/admin/requests" + query)["requests"]

    # ---- the app -------------------------------------------------------------
    def launch(self, wait_ready=True, app_env=None):
        """Starts `vantro` with the inspector server on and, once the app says it is
        up, attaches WebKitWebDriver to it; `app_env` adds to the app's environment only.

        The waits follow the app: it reports "READY=1" on the notify socket
        (as to a service manager) when its status item exists and its page
        answers, however long a loaded machine takes for that; only an app that
        exits or stays silent for minutes fails here."""
        inspector = free_port()
        notify_path = os.path.join(self.root, f"notify-{uuid.uuid4().hex[:8]}")
        notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        notify.bind(notify_path)
        env = dict(self.env, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{inspector}", NOTIFY_SOCKET=notify_path,
                   **(app_env or {}))
        if self.with_tray_host and not self.bus_has_name("org.kde.StatusNotifierWatcher"):
            watcher = self._spawn(["/usr/bin/python3", os.path.join(SOURCE_DIR, "tests", "support", "named_watcher.py")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            assert watcher.stdout.readline().strip() == "ready", "the stand-in tray host did not start"
        self.stdout_path = os.path.join(self.root, "app.stdout")
        self.stderr_path = os.path.join(self.root, "app.stderr")
        self.app = subprocess.Popen([BIN], env=env, stdout=open(self.stdout_path, "ab"),
                                    stderr=open(self.stderr_path, "ab"))
        try:
            self._wait_app_ready(notify)
        finally:
            notify.close()
            os.unlink(notify_path)
        driver_port = free_port()
        self.driver_process = self._spawn(
            ["WebKitWebDriver", f"--port={driver_port}", f"--target=127.0.0.1:{inspector}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.driver = Driver(f"http://127.0.0.1:{driver_port}")
        wait_for(lambda: self._try_start_driver(), timeout=APP_START_LIMIT_S, what="the WebDriver session")
        if wait_ready:
            wait_for(lambda: self.execute("return document.readyState === 'complete' && !!window.vantroShell"),
                     timeout=20, what="the panel page")
        return self.app

    def _wait_app_ready(self, notify):
        deadline = time.monotonic() + APP_START_LIMIT_S
        notify.settimeout(0.2)
        while time.monotonic() < deadline:
            if self.app.poll() is not None:
                raise AssertionError(f"vantro exited with {self.app.returncode} before it was up: {self.stderr()}")
            try:
                if b"READY=1" in notify.recv(4096).split(b"\n"):
                    return
            except socket.timeout:
                pass
        raise AssertionError(f"vantro did not report that it is up within {APP_START_LIMIT_S} s: {self.stderr()}")

    def _try_start_driver(self):
        if self.app.poll() is not None:
            raise AssertionError(f"vantro exited with {self.app.returncode}: {self.stderr()}")
        try:
            self.driver.start()
            return True
        except (urllib.error.URLError, ConnectionError, WebDriverError):
            return False

    def stop_app(self, timeout=10):
        """Ends the app with SIGTERM; answers its exit status."""
        if self.driver:
            self.driver.stop()
        if getattr(self, "driver_process", None):
            self._terminate(self.driver_process)
            self.processes.remove(self.driver_process)
            self.driver_process = None
        if self.app is None:
            return None
        self._terminate(self.app, timeout)
        status = self.app.returncode
        self.app = None
        return status

    def restart_app(self):
        self.stop_app()
        self.driver = None
        return self.launch()

    def stderr(self):
        try:
            with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except (AttributeError, FileNotFoundError):
            return ""

    # ---- the page --------------------------------------------------------------
    def show_panel(self):
        """Shows the panel as a tray click would (pages only take input while shown)."""
        assert self.facility("window", "show") == {"ok": None}
        wait_for(lambda: self.panel_window_ids(only_visible=True), what="the panel on screen")

    def text(self):
        return self.execute("return document.getElementById('app').innerText")

    def wait_text(self, fragment, timeout=15):
        return wait_for(lambda: fragment in self.text(), timeout=timeout, what=f"text {fragment!r} in the panel")

    def click_button(self, label, timeout=10):
        """Clicks the enabled (and available) button whose visible text is `label`."""
        def find():
            for element in self.find_all("button"):
                if element.text.strip() == label and element.property("disabled") is not True \
                        and element.attribute("aria-disabled") != "true":
                    return element
            return None
        wait_for(find, timeout=timeout, what=f"button {label!r}").click()

    def sign_in(self, email, password, workspace=None, code=None):
        """Goes through the sign-in steps in the real page, as a user would."""
        self.show_panel()
        self.find("input[type=email]").send_keys(email)
        self.click_button("Continue")
        if workspace:
            self.click_button(workspace)
        self.find("input[type=password]").send_keys(password)
        self.click_button("Sign in")
        if code is not None:
            # The second-factor step asks for the password again, with the code.
            field = self.find("input[inputmode=numeric]", timeout=15)
            self.find("input[type=password]").send_keys(password)
            field.send_keys(code() if callable(code) else code)
            self.click_button("Sign in")

    def punch(self, action):
        """Clicks the punch button `action` and, where the panel asks first, confirms it."""
        self.click_button(action)
        question = CONFIRMATIONS.get(action)
        if question:
            self.wait_text(question)
            self.click_button(action)

    def punch_through_a_day(self, after_each=None):
        """Clock in, a break, clock out, waiting for each new state; `after_each(action)` runs after each."""
        for action, next_button in DAY:
            self.punch(action)
            self.wait_text(next_button)
            if after_each:
                after_each(action)

    def execute(self, script, *args):
        return self.driver.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with a `done` callback as its last argument; answers what it passes to `done`."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self.driver.call("POST", "/execute/async", {"script": wrapped, "args": list(args)})

    def post(self, message):
        """Sends one raw bridge message as the page does; answers {"ok": value} or {"error": text}."""
        return self.execute_async(
            BRIDGE_POST + "window.__vantroPost(arguments[0])"
            ".then(v => done({ok: v === undefined ? null : v}), e => done({error: String(e && e.message || e)}));",
            message)

    def invoke(self, command, args=None):
        return self.post({"kind": "command", "name": command, "args": args or {}})

    def facility(self, name, op, args=None):
        return self.post({"kind": "facility", "name": name, "op": op, "args": args or {}})

    def listen_in_page(self, event):
        """Subscribes to a shell event through the page's own bridge; read the payloads with `heard`."""
        self.execute_async("""
            const event = arguments[0];
            window.__vantroHeard = window.__vantroHeard || {};
            window.__vantroHeard[event] = [];
            window.vantroShell.listen(event, (payload) => window.__vantroHeard[event].push(payload))
                .then(() => done(true), (e) => done(String(e)));
        """, event)

    def heard(self, event):
        return self.execute("return (window.__vantroHeard || {})[arguments[0]] || []", event)

    def press_key(self, key):
        """Presses and releases one key (a WebDriver key code such as ESCAPE) on the focused page."""
        self.driver.call("POST", "/actions", {"actions": [{
            "type": "key", "id": "keyboard",
            "actions": [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})
        self.driver.call("DELETE", "/actions")

    def find(self, css, timeout=10):
        def lookup():
            value = self.driver.call("POST", "/element", {"using": "css selector", "value": css})
            return Element(self.driver, next(iter(value.values())))
        return wait_for(lookup, timeout=timeout, what=f"element {css}")

    def find_all(self, css):
        values = self.driver.call("POST", "/elements", {"using": "css selector", "value": css})
        return [Element(self.driver, next(iter(v.values()))) for v in values]

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.driver.call("GET", "/screenshot")))
        return path

    # ---- faults and time (the reliability tests) ---------------------------
    def fault(self, kind, path, count=None, method=None, **details):
        """Adds a fault to the substitute service (kind "delay", "status" or "reset")."""
        body = {"kind": kind, "path": path, **details}
        if count is not None:
            body["count"] = count
        if method:
            body["method"] = method
        return self.admin("POST", "/admin/faults", body)

    def clear_faults(self):
        return self.admin("DELETE", "/admin/faults")

    def kill_devserver(self):
        """Ends the substitute service at once (SIGKILL), as a crash would."""
        process = self.devserver_process
        process.kill()
        process.wait(10)
        self.processes.remove(process)

    def restart_devserver(self):
        """Starts the substitute service again on the same port, with the same data."""
        return wait_for(self.start_devserver, timeout=15, what="the service to start again")

    def advance_page_clock(self, ms):
        """Moves the page's clocks forward so that polls fall due without waiting: the wall clock
        (Date.now) and the monotonic one (performance.now) the page counts the service's time on.
        The service's next successful answer sets the page's idea of its time right again."""
        return self.execute(
            "if (window.__clockOffsetMs === undefined) {"
            "  window.__clockOffsetMs = 0; const realNow = Date.now.bind(Date);"
            "  const realMonotonic = performance.now.bind(performance);"
            "  Date.now = () => realNow() + window.__clockOffsetMs;"
            "  performance.now = () => realMonotonic() + window.__clockOffsetMs; }"
            "window.__clockOffsetMs += arguments[0]; return Date.now();", ms)

    def set_service_clock(self, offset_ms):
        """Sets the service's clock `offset_ms` off the machine's and, with the app running, has it
        hear from the service at once (a refresh), as it would at its next poll."""
        self.admin("POST", "/admin/clock", {"offset_ms": offset_ms})
        if self.app is not None:
            self.emit("refresh-now", {"reason": "test"})

    def page_now(self):
        return self.execute("return Date.now();")

    def emit(self, event, payload=None):
        """Emits a bridge event through the page's own event facility."""
        return self.facility("event", "emit", {"event": event, "payload": payload or {}})

    def round_trip(self):
        """One bridge round trip from the page (is the app responsive?); answers its result."""
        return self.invoke("get_apns_token")

    # ---- the X display -----------------------------------------------------
    def x11(self, *args, check=True):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=20, check=check)

    def panel_window_ids(self, only_visible=False):
        args = ["xdotool", "search"] + (["--onlyvisible"] if only_visible else []) + ["--name", "^Vantro$"]
        out = self.x11(*args, check=False).stdout
        # GTK's client-leader window carries the name too; it is input-only.
        return [wid for wid in out.split()
                if "InputOnly" not in self.x11("xwininfo", "-id", wid, check=False).stdout]

    # ---- the status item on the session bus ----------------------------------
    def busctl(self, *args):
        """Runs busctl on the private session bus; answers the decoded JSON reply."""
        out = self.x11("busctl", "--address=" + self.env["DBUS_SESSION_BUS_ADDRESS"], "--json=short", *args)
        return json.loads(out.stdout)["data"] if out.stdout.strip() else None

    def tray_item_name(self):
        names = self.busctl("call", "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "ListNames")[0]
        found = [n for n in names if n.startswith("org.kde.StatusNotifierItem-")]
        assert len(found) == 1, found
        return found[0]

    def tray(self):
        """What a tray host reads from the app's status item: tooltip, label (the running time or title), icon."""
        name = self.tray_item_name()

        def read(prop):
            return self.busctl("get-property", name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", prop)

        tooltip = read("ToolTip")
        icon = read("IconPixmap")
        return {"tooltip": tooltip[2], "label": read("XAyatanaLabel"),
                "icon": hashlib.sha256(json.dumps(icon).encode()).hexdigest()}

    def click_tray(self):
        """A left click on the status item, as a tray host reports it."""
        self.busctl("call", self.tray_item_name(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                    "Activate", "ii", "640", "10")

    def root_screenshot(self, path):
        self.x11("import", "-window", "root", path)
        return path



@contextlib.contextmanager
def signed_in_session(email, password, name, workspaces=None, tray_host=False, app_env=None, **options):
    """An AppSession with the devserver and one user, signed in and clocked out. With `tray_host`,
    a real tray host (Xfce's panel) holds the item from the app's start; `app_env` adds to the
    app's environment only."""
    with AppSession(devserver=True, start_app=False, **options) as session:
        if tray_host:
            session.start_tray_host()
        session.add_user(email, password, workspaces or {"acme": "Acme"}, name=name)
        session.launch(app_env=app_env)
        session.sign_in(email, password)
        session.wait_text("Clock in")
        yield session


# The session's own folders under AppSession.root: HOME and the XDG ones.
XDG_FOLDERS = ("home", "config", "data", "cache", "state", "runtime")


def files_holding(root, needles, folders=XDG_FOLDERS):
    """Paths (relative to `root`) of the regular files under root/<folder> that contain any of `needles` (bytes)."""
    found = []
    for folder in folders:
        for path, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                full = os.path.join(path, name)
                if not os.path.isfile(full) or os.path.islink(full):
                    continue  # sockets, pipes, dangling links
                with open(full, "rb") as f:
                    content = f.read()
                if any(needle in content for needle in needles):
                    found.append(os.path.relpath(full, root))
    return found
