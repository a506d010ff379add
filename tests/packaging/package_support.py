"""What the packaging tests share: where the production build is, what an
installed tree holds, and readers for desktop entries and PNG pixels."""

import configparser
import json
import os
import struct
import subprocess
import zlib
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("VANTRO_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("VANTRO_PACKAGE_BUILD_DIR", SOURCE_DIR / "build" / "package"))

# The production build's identity and settings, as its build wrote them out.
IDENTITY = json.loads((BUILD_DIR / "generated" / "build_facts.json").read_text())
APP_ID = IDENTITY["appId"]
ICON_SIZES = {"32x32": 32, "128x128": 128, "128x128@2": 256, "256x256": 256}

# Every file an installation holds, relative to the prefix (/usr).
EXPECTED_FILES = {
    "bin/vantro",
    f"share/applications/{APP_ID}.desktop",
    f"share/metainfo/{APP_ID}.metainfo.xml",
    f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    *(f"share/icons/hicolor/{folder}/apps/{APP_ID}.png" for folder in ICON_SIZES),
    f"share/doc/{IDENTITY['packageName']}/copyright",
    f"share/doc/{IDENTITY['packageName']}/changelog.gz",
    "share/man/man1/vantro.1.gz",
}

TEAL = (95, 203, 179)
INK = (14, 58, 58)


def run(args, **kwargs):
    """Runs a command with a time limit and returns the completed process."""
    kwargs.setdefault("timeout", 120)
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def files_under(root: Path) -> set:
    return {str(path.relative_to(root)) for path in root.rglob("*") if path.is_file() or path.is_symlink()}


def read_desktop_groups(path: Path) -> dict:
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    parser.read_string(path.read_text())
    return {name: dict(parser[name]) for name in parser.sections()}


def read_desktop_entry(path: Path) -> dict:
    return read_desktop_groups(path)["Desktop Entry"]


def check_desktop_entry(entry: dict):
    expected = {
        "Type": "Application",
        "Name": IDENTITY["productName"],
        "Comment": IDENTITY["description"],
        "Exec": "vantro",
        "Icon": APP_ID,
        "NoDisplay": "false",
        "StartupNotify": "false",
        "StartupWMClass": APP_ID,
        "Terminal": "false",
    }
    assert {key: entry.get(key) for key in expected} == expected
    assert "Office" in entry["Categories"].split(";")


# The punches a right click on the entry offers (GNOME's dash, KDE's
# launcher, Xfce's menu), each the command a keyboard shortcut would run.
DESKTOP_ACTIONS = {
    "clock-in": ("Clock In", "vantro --clock-in"),
    "start-break": ("Start Break", "vantro --start-break"),
    "end-break": ("End Break", "vantro --end-break"),
    "clock-out": ("Clock Out", "vantro --clock-out"),
    "open": (f"Open {IDENTITY['productName']}", "vantro --open"),
}


def check_desktop_actions(groups: dict):
    listed = [name for name in groups["Desktop Entry"]["Actions"].split(";") if name]
    assert listed == list(DESKTOP_ACTIONS)
    for name, (label, command) in DESKTOP_ACTIONS.items():
        group = groups[f"Desktop Action {name}"]
        assert (group.get("Name"), group.get("Exec")) == (label, command), name


def read_png(path: Path):
    """Decodes a non-interlaced 8-bit RGBA PNG (what Cairo writes) into
    (width, height, rows of RGBA tuples)."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour_type, _, _, interlace = header
    assert (depth, colour_type, interlace) == (8, 6, 0), f"{path}: not 8-bit RGBA, non-interlaced"
    raw, stride = zlib.decompress(idat), width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up = previous[x]
            corner = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + predictor) & 0xFF
        rows.append([tuple(line[i:i + 4]) for i in range(0, stride, 4)])
        previous = line
    return width, height, rows


def nearest_colour(pixel) -> str:
    """'clear', 'teal' or 'ink': what a pixel of the icon shows."""
    if pixel[3] < 128:
        return "clear"
    distance = lambda colour: sum((a - b) ** 2 for a, b in zip(pixel[:3], colour))
    return "teal" if distance(TEAL) < distance(INK) else "ink"
