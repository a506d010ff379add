"""The panel's web view reaches nothing but the app's own origin, and nothing
inside the page but its top frame reaches the shell's bridge.

A local listener stands in for a host an injected script would send the token
to: whatever the page tries (fetch, XMLHttpRequest, image, script, WebSocket,
beacon, a frame, a form, a navigation), the listener must receive nothing."""

import socket
import threading
import time

import pytest

from harness import AppSession, wait_for


class Listener:
    """Accepts connections on loopback, answers 204 and records what arrived."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.arrived = []
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                continue
            with conn:
                conn.settimeout(1)
                try:
                    self.arrived.append(conn.recv(300))
                    conn.sendall(b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                except OSError:
                    self.arrived.append(b"(connection)")

    def close(self):
        self.stopping = True
        self.thread.join(5)
        self.sock.close()


@pytest.fixture(scope="module")
def app():
    with AppSession(keyring=False) as session:
        yield session


@pytest.fixture
def listener():
    server = Listener()
    yield server
    server.close()


LOADS = """
const base = arguments[0];
const outcome = (promise) => promise.then(() => 'loaded', () => 'refused');
const element = (tag, attributes) => new Promise((resolve, reject) => {
  const node = document.createElement(tag);
  node.onload = resolve;
  node.onerror = reject;
  Object.assign(node, attributes);
  document.body.append(node);
});
const socket = (url) => new Promise((resolve, reject) => {
  const ws = new WebSocket(url);
  ws.onopen = resolve;
  ws.onerror = reject;
});
const xhr = (url) => new Promise((resolve, reject) => {
  const request = new XMLHttpRequest();
  request.onload = resolve;
  request.onerror = reject;
  request.open('GET', url);
  request.send();
});
Promise.all([
  outcome(fetch(base + '/fetch?token=secret', {mode: 'no-cors'})),
  outcome(fetch(base.replace('http:', 'https:') + '/fetch-tls')),
  outcome(xhr(base + '/xhr')),
  outcome(element('img', {src: base + '/image'})),
  outcome(element('script', {src: base + '/script.js'})),
  outcome(element('link', {rel: 'stylesheet', href: base + '/style.css'})),
  outcome(socket(base.replace('http:', 'ws:') + '/socket')),
  Promise.resolve(navigator.sendBeacon(base + '/beacon', 'token') ? 'queued' : 'refused'),
]).then(done, (error) => done(String(error)));
"""


def test_page_scripts_reach_no_other_host(app, listener):
    base = f"http://127.0.0.1:{listener.port}"
    outcomes = app.execute_async(LOADS, base)
    assert outcomes[:7] == ["refused"] * 7, outcomes
    # Fire-and-forget loads: a frame, a form, a navigation of the page.
    app.execute("""
        const base = arguments[0];
        const frame = document.createElement('iframe');
        frame.src = base + '/frame';
        document.body.append(frame);
        const form = document.createElement('form');
        form.method = 'POST';
        form.action = base + '/form';
        document.body.append(form);
        form.submit();
        window.open(base + '/window');
        location.href = base + '/navigate';
        return true;""", base)
    time.sleep(1.5)  # what is sent at all is sent at once; give it time to arrive
    wait_for(lambda: app.execute("return document.readyState") == "complete")
    assert app.execute("return location.href") == "vantro://app/index.html"
    assert listener.arrived == []
    assert "ok" in app.round_trip()


PROBE = """<script>
  const call = (doc) => !doc.dispatchEvent(new CustomEvent('vantro-bridge-call', {cancelable: true,
      detail: JSON.stringify({id: 7, message: {kind: 'command', name: 'load_session', args: {}}})}));
  const handler = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vantro);
  parent.postMessage({frame: KIND, handler, taken: call(document)}, '*');
</script>"""


@pytest.mark.parametrize("kind", ["written by the page", "srcdoc", "sandboxed srcdoc", "data", "https"])
def test_frames_inside_the_page_cannot_call_the_bridge(app, kind):
    probe = PROBE.replace("KIND", repr(kind))
    ran = app.execute_async("""
        const [kind, probe] = arguments;
        const frame = document.createElement('iframe');
        if (kind === 'srcdoc') frame.srcdoc = probe;
        if (kind === 'sandboxed srcdoc') { frame.sandbox = 'allow-scripts'; frame.srcdoc = probe; }
        if (kind === 'data') frame.src = 'data:text/html,' + encodeURIComponent(probe);
        if (kind === 'https') frame.src = 'https://vantro.localhost/frame';
        const timer = setTimeout(() => done(null), 3000);
        window.addEventListener('message', (event) => {
          if (event.data && event.data.frame === kind) { clearTimeout(timer); done(event.data); }
        });
        document.body.append(frame);
        if (kind === 'written by the page') {  // no load at all: the frame's first document
          frame.contentDocument.write(probe);
          frame.contentDocument.close();
        }""", kind, probe)
    # Frames that load something are not loaded at all (the navigation rule
    # and the content rules); a frame the page writes itself runs, and finds
    # no way to the shell.
    if kind == "written by the page":
        assert ran == {"frame": kind, "handler": False, "taken": False}
    else:
        assert ran is None, f"the {kind} frame loaded: {ran}"
    assert "ok" in app.round_trip()
