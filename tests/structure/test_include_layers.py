"""The shell's folders form layers, and an #include only points down.

A source file includes headers of its own folder and of folders on a lower
layer, never one above it nor beside it, and no chain of includes closes a
circle. The bridge's generated headers (written into the build tree) count
as files of the folder their path names.
"""
import pathlib
import re
import subprocess
import tempfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SOURCES = ROOT / "src"

# Bottom to top; a folder includes only from its own folder or a lower layer.
LAYERS = {
    "base": 0,  # results, owners, locks, text
    "registry": 1,  # the bridge's generated names and shared types
    "common": 2,  # the UI queue, the page's event sink, the application handle (see HIGH_ONLY)
    "desktop": 3,  # login item, notifications, URL opening
    "http": 3,
    "vault": 3,
    "push": 3,
    "panel_window": 3,
    "tray": 4,
    "bridge": 5,
    "shell": 6,
    "platform": 7,  # each platform's adapters, on top of the core
}

# Headers that sit low for what they include, but that only the layers from the one named up may include.
HIGH_ONLY = {
    # Every facility the core built: the bridge's command context and the shell's wiring. A part
    # below them takes the one interface it uses instead.
    "common/app_handle.h": "bridge",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    return path.split("/", 1)[0] if "/" in path else "."


def layer_faults(sources):
    """Every include that points up or sideways, every folder without a layer, every circle.

    `sources` maps a path below src/ ("tray/x.h") to its text. Includes of
    files that are not among `sources` (system headers, D-Bus code generated
    elsewhere) are not judged.
    """
    faults = []
    graph = {}
    for path, text in sources.items():
        source_folder = folder_of(path)
        targets = [t for t in INCLUDE.findall(text) if t in sources]
        graph[path] = targets
        layer = LAYERS.get(source_folder)
        if layer is None:
            faults.append(f"{path}: the folder {source_folder} has no layer")
            continue
        for target in targets:
            target_folder = folder_of(target)
            if target_folder != source_folder and LAYERS.get(target_folder, float("inf")) >= layer:
                faults.append(f"{path} includes {target}, which is not below it")
            elif target in HIGH_ONLY and layer < LAYERS[HIGH_ONLY[target]]:
                faults.append(f"{path} includes {target}, which only {HIGH_ONLY[target]} and above may")
    # Depth-first: a file met again while still on the path closes a circle.
    done, on_path = set(), []

    def visit(path):
        if path in done:
            return
        if path in on_path:
            faults.append("circle: " + " -> ".join(on_path[on_path.index(path):] + [path]))
            return
        on_path.append(path)
        for target in graph.get(path, []):
            visit(target)
        on_path.pop()
        done.add(path)

    for path in graph:
        visit(path)
    return faults


def read_tree(root):
    return {
        str(p.relative_to(root)): p.read_text(encoding="utf-8")
        for p in sorted(root.rglob("*"))
        if p.suffix in (".h", ".cpp")
    }


@pytest.fixture(scope="module")
def shell_sources():
    sources = read_tree(SOURCES)
    with tempfile.TemporaryDirectory() as generated:
        subprocess.run(["node", str(SOURCES / "bridge" / "generate.mjs"), "--cpp", generated], check=True)
        sources.update(read_tree(pathlib.Path(generated)))
    return sources


def test_every_include_of_the_shell_points_down_and_none_closes_a_circle(shell_sources):
    assert "registry/names.h" in shell_sources and "shell/shell_core.cpp" in shell_sources
    assert layer_faults(shell_sources) == []


def test_finds_upward_sideways_and_high_only_includes_a_folder_without_a_layer_and_a_circle():
    fixture = {
        "tray/menu.h": '#include "shell/core.h"\n#include "common/app_handle.h"\n',
        "common/app_handle.h": "",
        "bridge/dispatch.h": '#include "common/app_handle.h"\n',
        "shell/core.h": '#include <string>\n#include "base/x.h"\n',
        "vault/store.h": '#include "push/token.h"\n',
        "push/token.h": "",
        "widgets/knob.h": '#include "base/x.h"\n',
        "base/x.h": '#include "base/y.h"\n',
        "base/y.h": '#include "base/x.h"\n',
        "registry/names.h": '#include "vault/store.h"\n',
    }
    assert layer_faults(fixture) == [
        "tray/menu.h includes shell/core.h, which is not below it",
        "tray/menu.h includes common/app_handle.h, which only bridge and above may",
        "vault/store.h includes push/token.h, which is not below it",
        "widgets/knob.h: the folder widgets has no layer",
        "registry/names.h includes vault/store.h, which is not below it",
        "circle: base/x.h -> base/y.h -> base/x.h",
    ]
