import os

import pytest

from devserver_harness import DevServer

PASSWORD = "correct horse battery"


@pytest.fixture
def binary():
    path = os.environ.get("VANTRO_DEVSERVER")
    assert path and os.path.exists(path), "set VANTRO_DEVSERVER to the vantro-devserver binary"
    return path


@pytest.fixture
def server(binary, tmp_path):
    instance = DevServer(binary, tmp_path / "data", tmp_path / "ca").start()
    yield instance
    instance.stop()


@pytest.fixture
def acme(server):
    """Two workspaces; ada works in acme only, sam in both."""
    server.add_workspace("acme", "Acme Logistics")
    server.add_workspace("globex", "Globex Retail")
    server.add_user("ada@acme.test", PASSWORD, ["acme"], name="Ada Palmer", location_name="Main Warehouse")
    server.add_user("sam@example.test", PASSWORD, ["acme", "globex"], name="Sam Rivera")
    return server
