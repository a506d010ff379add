"""Start a vantro-devserver and talk to it over real HTTPS.

Used by the contract tests here; other tests may import it too (add this
folder to sys.path). The binary comes from $VANTRO_DEVSERVER.
"""

import base64
import hashlib
import hmac
import http.client
import json
import os
import selectors
import signal
import socket
import ssl
import struct
import subprocess
import time
import urllib.parse

START_TIMEOUT_S = 20
REQUEST_TIMEOUT_S = 15


class LoopbackHTTPSConnection(http.client.HTTPSConnection):
    """HTTPS to 127.0.0.1 that still sends and verifies the given host name."""

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), self.timeout)
        self.sock = self._context.wrap_socket(sock, server_hostname=self.host)


class Answer:
    def __init__(self, status, headers, text):
        self.status = status
        self.headers = headers
        self.text = text

    def header(self, name):
        return self.headers.get(name.lower())

    @property
    def json(self):
        return json.loads(self.text) if self.text else {}


class DevServer:
    def __init__(self, binary, data_dir, ca_dir, demo=False):
        self.binary = binary
        self.data_dir = str(data_dir)
        self.ca_dir = str(ca_dir)
        self.demo = demo
        self.process = None
        self.info = None

    # -- life cycle ---------------------------------------------------------
    def start(self):
        args = [self.binary, "--listen", "127.0.0.1:0", "--admin", "127.0.0.1:0",
                "--data", self.data_dir, "--ca-dir", self.ca_dir]
        if self.demo:
            args.append("--demo")
        os.makedirs(self.data_dir, exist_ok=True)
        self.stderr = open(os.path.join(self.data_dir, "stderr.log"), "ab")
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.stderr)
        self.info = json.loads(self._read_line(START_TIMEOUT_S))
        self.context = ssl.create_default_context(cafile=self.info["ca_file"])
        return self

    def _read_line(self, timeout_s):
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        try:
            if not selector.select(timeout_s):
                self.stop()
                raise RuntimeError("devserver did not start in time")
        finally:
            selector.close()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("devserver exited: %r" % self.process.wait(5))
        return line

    def stop(self):
        """SIGTERM, then wait; returns the exit status."""
        if self.process is None:
            return None
        process, self.process = self.process, None
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        try:
            status = process.wait(15)
        except subprocess.TimeoutExpired:
            process.kill()
            status = process.wait(5)
        process.stdout.close()
        self.stderr.close()
        return status

    def restart(self):
        self.stop()
        return self.start()

    # -- addresses ----------------------------------------------------------
    @property
    def port(self):
        return self.info["port"]

    @property
    def domain(self):
        return self.info["domain"]

    def host(self, subdomain=None):
        return self.domain if subdomain is None else "%s.%s" % (subdomain, self.domain)

    # -- the wire API -------------------------------------------------------
    def connect(self, host):
        return LoopbackHTTPSConnection(host, self.port, context=self.context, timeout=REQUEST_TIMEOUT_S)

    def call(self, host, method, path, body=None, token=None, raw_body=None, headers=None):
        connection = self.connect(host)
        try:
            sent = dict(headers or {})
            sent.setdefault("Accept", "application/json")
            payload = raw_body
            if body is not None:
                payload = json.dumps(body)
            if payload is not None:
                sent["Content-Type"] = "application/json"
            if token:
                sent["Authorization"] = "Bearer " + token
            connection.request(method, path, body=payload, headers=sent)
            response = connection.getresponse()
            text = response.read().decode("utf-8")
            return Answer(response.status, {k.lower(): v for k, v in response.getheaders()}, text)
        finally:
            connection.close()

    def lookup(self, email, host=None):
        return self.call(host or self.host(), "POST", "/app/workspace-lookup", {"email": email})

    def login(self, subdomain, email, password, code=None, device_name="Vantro Desktop (Mac)"):
        return self.call(self.host(subdomain), "POST", "/api/v1/auth/login",
                         {"email": email, "password": password, "device_name": device_name, "code": code})

    def sign_in(self, subdomain, email, password, code=None):
        answer = self.login(subdomain, email, password, code)
        assert answer.status == 200, answer.text
        return answer.json["token"]

    def time_clock(self, subdomain, token):
        return self.call(self.host(subdomain), "GET", "/api/v1/time-clock", token=token)

    def punch(self, subdomain, token, action, punch_id):
        return self.call(self.host(subdomain), "POST", "/api/v1/time-clock/" + action,
                         {"client_punch_id": punch_id, "source": "desktop"}, token=token)

    # -- the admin API ------------------------------------------------------
    def admin(self, method, path, body=None, query=None):
        url = urllib.parse.urlsplit(self.info["admin_url"])
        connection = http.client.HTTPConnection(url.hostname, url.port, timeout=REQUEST_TIMEOUT_S)
        try:
            if query:
                path += "?" + urllib.parse.urlencode(query)
            payload = None if body is None else json.dumps(body)
            connection.request(method, path, body=payload, headers={"Content-Type": "application/json"})
            response = connection.getresponse()
            text = response.read().decode("utf-8")
            return Answer(response.status, {k.lower(): v for k, v in response.getheaders()}, text)
        finally:
            connection.close()

    def admin_ok(self, method, path, body=None, query=None):
        answer = self.admin(method, path, body, query)
        assert answer.status == 200, answer.text
        return answer.json

    def add_workspace(self, subdomain, name):
        return self.admin_ok("POST", "/admin/workspaces", {"subdomain": subdomain, "name": name})

    def add_user(self, email, password, workspaces, name="Test User", totp_secret=None, location_name=""):
        body = {"email": email, "password": password, "name": name, "workspaces": workspaces,
                "location_name": location_name}
        if totp_secret:
            body["totp_secret"] = totp_secret
        return self.admin_ok("POST", "/admin/users", body)

    def set_clock(self, epoch_ms):
        """Makes the service's clock read `epoch_ms` now."""
        return self.admin_ok("POST", "/admin/clock", {"offset_ms": int(epoch_ms - time.time() * 1000)})

    def entries(self, email):
        return self.admin_ok("GET", "/admin/entries", query={"email": email})


class PushStream:
    """A client of the relay stream: chunked HTTP/1.1 over TLS, read by hand."""

    def __init__(self, server):
        raw = socket.create_connection(("127.0.0.1", server.port), REQUEST_TIMEOUT_S)
        self.sock = server.context.wrap_socket(raw, server_hostname=server.host())
        request = ("GET /push/v1/stream HTTP/1.1\r\nHost: %s:%d\r\nAccept: application/x-ndjson\r\n\r\n"
                   % (server.host(), server.port))
        self.sock.sendall(request.encode())
        self.buffer = b""
        head = self._read_until(b"\r\n\r\n")
        self.status_line = head.split(b"\r\n", 1)[0].decode()
        self.headers = head.decode().lower()
        self.lines = b""

    def _read_until(self, marker):
        while marker not in self.buffer:
            data = self.sock.recv(4096)
            if not data:
                raise EOFError("stream closed")
            self.buffer += data
        head, self.buffer = self.buffer.split(marker, 1)
        return head

    def _read_exact(self, count):
        while len(self.buffer) < count:
            data = self.sock.recv(4096)
            if not data:
                raise EOFError("stream closed")
            self.buffer += data
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def next_message(self, timeout_s=REQUEST_TIMEOUT_S):
        """The next JSON line; socket.timeout when none arrives in time."""
        self.sock.settimeout(timeout_s)
        while b"\n" not in self.lines:
            size = int(self._read_until(b"\r\n").split(b";")[0], 16)
            if size == 0:
                raise EOFError("stream ended")
            self.lines += self._read_exact(size)
            self._read_exact(2)
        line, self.lines = self.lines.split(b"\n", 1)
        return json.loads(line)

    def close(self):
        self.sock.close()


def totp(secret_base32, at_s=None):
    """RFC 6238 code: HMAC-SHA1, 30-second steps, 6 digits."""
    key = base64.b32decode(secret_base32 + "=" * (-len(secret_base32) % 8))
    counter = int((time.time() if at_s is None else at_s) // 30)
    digest = hmac.new(key, struct.pack(">Q", counter), hashlib.sha1).digest()
    offset = digest[-1] & 0x0F
    value = struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF
    return "%06d" % (value % 1000000)
