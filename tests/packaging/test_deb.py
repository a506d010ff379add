"""The Debian package: named after the package name and version, declares
what the executable links against, unpacks to the same tree as an install,
and the unpacked executable starts, creates its panel window and stops
cleanly on SIGTERM."""

import re
import subprocess
from pathlib import Path

import pytest

from package_support import (APP_ID, BUILD_DIR, EXPECTED_FILES, IDENTITY, SOURCE_DIR, check_desktop_entry,
                             files_under, read_desktop_entry, run)

ARCH = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True, check=True).stdout.strip()
DEB = BUILD_DIR / f"{IDENTITY['packageName']}_{IDENTITY['version']}_{ARCH}.deb"


def control_field(name: str) -> str:
    result = run(["dpkg-deb", "--field", str(DEB), name])
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


def package_names(relation: str) -> set:
    """Every package a Depends-style field names, alternatives included."""
    names = set()
    for clause in relation.split(","):
        for alternative in clause.split("|"):
            names.add(re.sub(r"\s*\(.*\)|:\w+$", "", alternative.strip()))
    return names - {""}


@pytest.fixture(scope="module")
def unpacked(tmp_path_factory):
    root = tmp_path_factory.mktemp("root")
    result = run(["dpkg-deb", "-x", str(DEB), str(root)])
    assert result.returncode == 0, result.stderr
    return root


def test_package_is_named_after_the_package_name_and_version():
    assert DEB.is_file(), f"{DEB} missing"
    fields = {name: control_field(name) for name in ("Package", "Version", "Architecture")}
    assert fields == {"Package": IDENTITY["packageName"], "Version": IDENTITY["version"], "Architecture": ARCH}
    assert control_field("Description").splitlines()[0] == IDENTITY["description"]


def test_package_declares_its_runtime_needs():
    depends = package_names(control_field("Depends"))
    # From the shared libraries, and what the linker cannot see.
    assert {"libc6", "libstdc++6", "libglib2.0-0", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsecret-1-0",
            "libcurl4"} <= depends
    assert {"default-dbus-session-bus", "dbus-session-bus"} <= depends
    assert "gnome-keyring" in package_names(control_field("Recommends"))


def test_lintian_finds_nothing_to_report():
    # Errors and warnings both count; informational tags do not.
    result = run(["lintian", "--fail-on", "error,warning", str(DEB)])
    assert result.returncode == 0, result.stdout + result.stderr


def test_manual_page_renders_and_names_the_program(unpacked):
    page = unpacked / "usr" / "share" / "man" / "man1" / "vantro.1.gz"
    result = run(["man", "--warnings", "-E", "ascii", "-l", str(page)], env={"MANWIDTH": "80", "PATH": "/usr/bin:/bin"})
    assert result.returncode == 0, result.stderr
    assert result.stderr == "", result.stderr  # groff's warnings
    text = " ".join(result.stdout.split())
    assert "NAME vantro - the Vantro time clock in the system tray" in text
    assert "Open at Login on or off" in text


def test_package_unpacks_to_the_installed_tree(unpacked):
    assert files_under(unpacked) == {f"usr/{name}" for name in EXPECTED_FILES}
    check_desktop_entry(read_desktop_entry(unpacked / "usr" / "share" / "applications" / f"{APP_ID}.desktop"))


def owning_package(path: str) -> str:
    """The package that ships a library path; with merged /usr a file may be
    registered under /lib or /usr/lib, and through a symlink or its target."""
    candidates = [path, str(Path(path).resolve())]
    for candidate in list(candidates):
        if candidate.startswith("/usr/"):
            candidates.append(candidate[len("/usr"):])
        else:
            candidates.append("/usr" + candidate)
    for candidate in candidates:
        result = run(["dpkg", "-S", candidate])
        if result.returncode == 0:
            return result.stdout.split(":")[0].split(",")[0].strip()
    return ""


def test_every_library_the_executable_needs_resolves_and_is_declared(unpacked):
    executable = unpacked / "usr" / "bin" / "vantro"
    ldd = run(["ldd", str(executable)])
    assert ldd.returncode == 0, ldd.stderr
    assert "not found" not in ldd.stdout, ldd.stdout
    resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", ldd.stdout, re.MULTILINE))

    dynamic = run(["readelf", "-d", str(executable)])
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", dynamic.stdout)
    assert needed, dynamic.stdout

    depends = package_names(control_field("Depends"))
    owners = {soname: owning_package(resolved.get(soname, "")) for soname in needed}
    undeclared = {soname: owner for soname, owner in owners.items() if owner not in depends}
    assert not undeclared, f"libraries from packages missing in Depends ({depends}): {undeclared}"


def test_unpacked_app_runs_and_its_login_item_starts_the_installed_executable(unpacked, tmp_path):
    executable = unpacked / "usr" / "bin" / "vantro"
    login_copy = tmp_path / "login-item.desktop"
    result = run([str(SOURCE_DIR / "tests" / "support" / "with_session.sh"),
                  str(SOURCE_DIR / "tests" / "packaging" / "run_installed.sh"), str(executable), str(login_copy),
                  APP_ID],
                 timeout=90)
    report, _, stderr = result.stdout.partition("--- stderr\n")
    seen = dict(line.split("=", 1) for line in report.splitlines() if line[:1].isalpha() and "=" in line)
    assert result.returncode == 0, result.stdout + result.stderr
    assert seen.get("window"), f"no panel window; app stderr:\n{stderr}"
    assert seen.get("exe") == str(executable)
    assert seen.get("status") == "0", f"{seen}; app stderr:\n{stderr}"

    # "Open at Login" wrote an autostart entry that runs this executable as a
    # login start ("--at-login"), under the product's name.
    assert seen.get("login_item") == str(login_copy), f"no login item written: {report}"
    entry = read_desktop_entry(login_copy)
    assert (entry["Name"], entry["Exec"], entry["Type"]) == \
        (IDENTITY["productName"], f"{executable} --at-login", "Application")
    validation = run(["desktop-file-validate", str(login_copy)])
    assert validation.returncode == 0, validation.stdout + validation.stderr
