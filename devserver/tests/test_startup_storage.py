"""The start-up line, the shared development CA, persistence and demo data."""

import json
import os
import ssl
import stat
import subprocess
import uuid

from conftest import PASSWORD
from devserver_harness import DevServer, totp


def test_the_start_line_names_origin_admin_and_ca(server):
    info = server.info
    assert info["service_origin"] == "https://vantro.localhost:%d" % info["port"]
    assert info["admin_url"] == "http://127.0.0.1:%d" % info["admin_port"]
    assert info["ca_file"] == os.path.join(server.ca_dir, "ca.pem")
    assert info["port"] > 0 and info["admin_port"] > 0 and info["port"] != info["admin_port"]
    key_mode = stat.S_IMODE(os.stat(os.path.join(server.ca_dir, "ca-key.pem")).st_mode)
    assert key_mode & 0o077 == 0


def test_the_certificate_covers_the_service_names_only(acme):
    for host in ("vantro.localhost", "acme.vantro.localhost", "staging.vantro.localhost",
                 "acme.staging.vantro.localhost"):
        assert acme.call(host, "POST", "/app/workspace-lookup", {"email": "x"}).status in (200, 404)
    try:
        acme.call("example.com", "GET", "/")
        raise AssertionError("a name outside the certificate was accepted")
    except ssl.SSLCertVerificationError:
        pass


def test_servers_started_together_share_one_ca(binary, tmp_path):
    ca_dir = tmp_path / "ca"
    servers = [DevServer(binary, tmp_path / ("data%d" % i), ca_dir) for i in range(4)]
    processes = []
    try:
        # Start all four before reading any start line, so they race for the CA.
        for s in servers:
            os.makedirs(s.data_dir)
            s.stderr = open(os.path.join(s.data_dir, "stderr.log"), "ab")
            s.process = subprocess.Popen(
                [binary, "--listen", "127.0.0.1:0", "--admin", "127.0.0.1:0", "--data", s.data_dir,
                 "--ca-dir", str(ca_dir)], stdout=subprocess.PIPE, stderr=s.stderr)
            processes.append(s.process)
        for s in servers:
            s.info = json.loads(s._read_line(20))
            s.context = ssl.create_default_context(cafile=str(ca_dir / "ca.pem"))
        for s in servers:
            assert s.lookup("nobody@x.test").status == 200
        assert sorted(os.listdir(ca_dir)) == [".lock", "ca-key.pem", "ca.pem"]
    finally:
        for s in servers:
            s.stop()


def test_sessions_entries_and_punch_ids_survive_a_restart(acme):
    token = acme.sign_in("acme", "ada@acme.test", PASSWORD)
    punch_id = str(uuid.uuid4())
    assert acme.punch("acme", token, "in", punch_id).status == 200
    acme.call(acme.host("acme"), "PUT", "/api/v1/me/preferences", {"timer_basis": "today"}, token=token)

    assert acme.stop() == 0
    acme.start()

    record = acme.time_clock("acme", token)
    assert record.status == 200
    assert record.json["state"] == "clocked_in"
    assert record.json["preferences"]["timer_basis"] == "today"
    assert acme.punch("acme", token, "in", punch_id).status == 200  # replay, not an error
    assert len(acme.entries("ada@acme.test")["entries"]) == 1
    assert acme.lookup("sam@example.test").json["workspaces"][1]["subdomain"] == "globex"


def test_demo_data_signs_in_with_the_printed_details(binary, tmp_path):
    demo = DevServer(binary, tmp_path / "data", tmp_path / "ca", demo=True).start()
    try:
        details = demo.info["demo"]
        users = {u["email"]: u for u in details["users"]}
        plain = next(u for u in users.values() if "totp_secret" not in u and len(u["workspaces"]) == 1)
        twice = next(u for u in users.values() if len(u["workspaces"]) == 2)
        second_factor = next(u for u in users.values() if u.get("totp_secret"))

        token = demo.sign_in(plain["workspaces"][0], plain["email"], details["password"])
        week = demo.time_clock(plain["workspaces"][0], token).json["week_summary"]
        assert len(week["days"]) == 7
        assert len(demo.entries(plain["email"])["entries"]) >= 4  # a week of weekday shifts

        assert len(demo.lookup(twice["email"]).json["workspaces"]) == 2
        subdomain = second_factor["workspaces"][0]
        assert demo.login(subdomain, second_factor["email"], details["password"]).json["requires_two_factor"] is True
        demo.sign_in(subdomain, second_factor["email"], details["password"], totp(second_factor["totp_secret"]))

        # Seeding again on restart keeps the same accounts, secret and history.
        history = len(demo.entries(plain["email"])["entries"])
        demo.restart()
        again = {u["email"]: u for u in demo.info["demo"]["users"]}
        assert again[second_factor["email"]]["totp_secret"] == second_factor["totp_secret"]
        assert len(demo.entries(plain["email"])["entries"]) == history
    finally:
        demo.stop()


def test_bad_command_lines_exit_with_usage(binary, tmp_path):
    for args in ([], ["--listen", "nonsense", "--data", str(tmp_path)],
                 ["--data", str(tmp_path), "--admin", "0.0.0.0:0"], ["--data", str(tmp_path), "--bogus"]):
        result = subprocess.run([binary] + args, capture_output=True, timeout=10)
        assert result.returncode == 2, args
