"""The table of port strings (tests/ports/port_strings.json) through the
Python package: each port opens and reads slot 0, or is refused, as the
table says, with the port library's message; dorvel, a C host and the
Ansible module read the same table."""

import json
import os
import socket
from typing import Any, Dict, Iterator

import pytest

import dorvel

from conftest import TOP

with open(os.path.join(TOP, "tests", "ports", "port_strings.json"), encoding="utf-8") as _table:
    CASES = json.load(_table)["cases"]

REFUSALS = {"argument": dorvel.PortArgumentError, "refused": dorvel.PortRefusedError,
            "not-found": dorvel.PortNotFoundError}


@pytest.fixture(scope="module")
def places(tmp_path_factory: pytest.TempPathFactory) -> Iterator[Dict[str, str]]:
    """What the table's ports name: a folder, a simulated printer with 7 in
    slot 0, and a loopback port that refuses connections (bound, never
    listening)."""
    with dorvel.Simulator(values={0: 7}) as printer, socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        yield {"{dir}": str(tmp_path_factory.mktemp("port-strings")),
               "{tcp_short}": "127.1:%d" % printer.port, "{tcp}": printer.address,
               "{closed}": "127.0.0.1:%d" % holder.getsockname()[1]}


def replaced(text: str, places: Dict[str, str]) -> str:
    for name, value in places.items():
        text = text.replace(name, value)
    return text


@pytest.mark.parametrize("case", CASES, ids=[case["port"] for case in CASES])
def test_each_port_string_goes_as_the_table_says(port_library: None, places: Dict[str, str],
                                                 case: Dict[str, Any]) -> None:
    uri = replaced(case["port"], places)
    outcome = case["outcome"]
    if outcome in REFUSALS:
        with pytest.raises(REFUSALS[outcome]) as refused:
            dorvel.open(uri)
        if outcome == "argument":
            assert str(refused.value) == "cannot open %s (DORVEL_PORT_ERR_ARGUMENT -1)" % replaced(
                case["message"], places)
        return
    with dorvel.open(uri) as printer:
        if outcome == "read":
            assert printer.get([0]) == {0: case["value"]}
        else:
            assert outcome == "no-reply"
            with pytest.raises(dorvel.NoReplyError):
                printer.get([0])
