"""Prints the accessibility tree of every application on the session's
AT-SPI bus as JSON: one entry per node with its role, name, description,
object attributes and text. Run in the test session's environment (a separate
process, since the AT-SPI client binds to the bus it first finds)."""

import json

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 60


def text_of(node):
    if "Text" not in node.get_interfaces():
        return None
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def walk(node, depth, out):
    if node is None or depth > MAX_DEPTH:
        return
    out.append({"role": node.get_role_name(), "name": node.get_name(), "description": node.get_description(),
                "attributes": dict(node.get_attributes() or {}), "text": text_of(node), "depth": depth})
    for index in range(node.get_child_count()):
        walk(node.get_child_at_index(index), depth + 1, out)


def main():
    desktop = Atspi.get_desktop(0)
    out = []
    for index in range(desktop.get_child_count()):
        walk(desktop.get_child_at_index(index), 0, out)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
