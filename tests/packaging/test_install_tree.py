"""`cmake --install` of the production build into a staging folder: the
tree holds the app and nothing else, the desktop entry and the AppStream
metadata pass their validators, and the icons show the clock mark."""

import math
import os
import xml.etree.ElementTree as ET

import pytest

from package_support import (APP_ID, BUILD_DIR, EXPECTED_FILES, IDENTITY, ICON_SIZES, check_desktop_actions,
                             check_desktop_entry, files_under, nearest_colour, read_desktop_entry, read_desktop_groups,
                             read_png, run)


@pytest.fixture(scope="module")
def staged(tmp_path_factory):
    destdir = tmp_path_factory.mktemp("stage")
    result = run(["cmake", "--install", str(BUILD_DIR)], env={**os.environ, "DESTDIR": str(destdir)})
    assert result.returncode == 0, result.stdout + result.stderr
    return destdir


@pytest.fixture(scope="module")
def prefix(staged):
    return staged / "usr"


def test_the_tree_holds_the_app_and_nothing_else(staged, prefix):
    assert files_under(staged) == {f"usr/{name}" for name in EXPECTED_FILES}
    executable = prefix / "bin" / "vantro"
    assert os.access(executable, os.X_OK)
    assert executable.read_bytes()[:4] == b"\x7fELF"


def test_the_installed_executable_is_the_production_build(prefix):
    assert IDENTITY["profile"] == "production"
    assert IDENTITY["servicePort"] is None and "localhost" not in IDENTITY["serviceDomain"]
    # The constants the executable was compiled with.
    facts = (BUILD_DIR / "generated" / "base" / "build_facts.h").read_text()
    for compiled in ('dev_ca_file[] = "";', "resolve_loopback = false;", 'push_provider[] = "none";',
                     "service_port = 0;"):
        assert compiled in facts
    binary = (prefix / "bin" / "vantro").read_bytes()
    assert IDENTITY["serviceDomain"].encode() in binary
    # WebDriver automation is compiled out: the executable never allows it.
    imports = run(["nm", "-D", "--undefined-only", str(prefix / "bin" / "vantro")])
    assert imports.returncode == 0, imports.stderr
    assert "webkit_web_context_set_" in imports.stdout
    assert "webkit_web_context_set_automation_allowed" not in imports.stdout


def test_desktop_entry_names_the_app_and_validates(prefix):
    path = prefix / "share" / "applications" / f"{APP_ID}.desktop"
    check_desktop_entry(read_desktop_entry(path))
    check_desktop_actions(read_desktop_groups(path))
    result = run(["desktop-file-validate", str(path)])
    assert (result.returncode, result.stdout + result.stderr) == (0, "")


def test_appstream_metadata_describes_the_app_and_validates(staged, prefix):
    path = prefix / "share" / "metainfo" / f"{APP_ID}.metainfo.xml"
    component = ET.parse(path).getroot()
    identity = IDENTITY
    assert component.get("type") == "desktop-application"
    assert component.findtext("id") == APP_ID
    assert component.findtext("name") == identity["productName"]
    assert component.findtext("summary") == identity["description"]
    assert component.findtext("launchable") == f"{APP_ID}.desktop"
    assert component.find("releases/release").get("version") == identity["version"]
    # Pedantic: hints count as failures too. The tree check also finds the
    # desktop entry and the icon the metadata points at.
    for command in (["appstreamcli", "validate", "--no-net", "--pedantic", str(path)],
                    ["appstreamcli", "validate-tree", "--no-net", "--pedantic", str(staged)]):
        result = run(command)
        output = result.stdout + result.stderr
        assert result.returncode == 0, output
        assert not [line for line in output.splitlines() if line[:2] in ("E:", "W:", "I:", "P:")], output


# Points of the 64-unit icon grid and what each shows: the tile's corner is
# clear, the tile ink, the ring teal, the hand runs up and to the right at
# 42° (its mirror images are ink), the hub is teal.
HAND_X, HAND_Y = 11 * math.sin(math.radians(42)), 11 * math.cos(math.radians(42))
ICON_POINTS = [
    ((0.5, 0.5), "clear"),
    ((32, 4.5), "ink"),
    ((32, 10.6), "teal"),
    ((53.4, 32), "teal"),
    ((32 + HAND_X, 32 - HAND_Y), "teal"),
    ((32 - HAND_X, 32 - HAND_Y), "ink"),
    ((32 + HAND_X, 32 + HAND_Y), "ink"),
    ((32, 22), "ink"),
    ((32, 32), "teal"),
]


@pytest.mark.parametrize("folder", sorted(ICON_SIZES))
def test_png_icons_show_the_clock_mark_at_their_size(prefix, folder):
    size = ICON_SIZES[folder]
    width, height, rows = read_png(prefix / "share" / "icons" / "hicolor" / folder / "apps" / f"{APP_ID}.png")
    assert (width, height) == (size, size)
    scale = size / 64
    seen = {point: nearest_colour(rows[int(point[1] * scale)][int(point[0] * scale)]) for point, _ in ICON_POINTS}
    assert seen == dict(ICON_POINTS)
    # Well inside the tile and clear of the ring the ink is exact.
    assert rows[int(4.5 * scale)][int(32 * scale)] == (14, 58, 58, 255)


def test_scalable_icon_is_an_svg_in_the_icon_grid(prefix):
    root = ET.parse(prefix / "share" / "icons" / "hicolor" / "scalable" / "apps" / f"{APP_ID}.svg").getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg"
    assert root.get("viewBox") == "0 0 64 64"
    text = ET.tostring(root, encoding="unicode")
    # Cairo writes colours as percentages: teal and ink.
    assert "rgb(37.254902%,79.607843%,70.196078%)" in text
    assert "rgb(5.490196%,22.745098%,22.745098%)" in text
