"""The table of port strings (tests/ports/port_strings.json) through
dorvel_buzzer: each port is read (its slot 0 as the table says, nothing
written), or the task fails as dorvel does for it, with the port library's
message for a refused port; dorvel, a C host and the Python package read the
same table."""

import json
import os

from conftest import HERE

with open(os.path.join(HERE, "..", "..", "ports", "port_strings.json"), encoding="utf-8") as _table:
    CASES = json.load(_table)["cases"]


def replaced(text: str, places: dict) -> str:
    for name, value in places.items():
        text = text.replace(name, value)
    return text


def test_each_port_string_goes_as_the_table_says(ansible, fleet, closed_port, tmp_path) -> None:
    printer = fleet(1, "--set", "0=7")
    endpoint = printer.endpoints[0]
    places = {"{dir}": str(tmp_path), "{tcp_short}": "127.1:" + endpoint.rsplit(":", 1)[1], "{tcp}": endpoint,
              "{closed}": closed_port[len("tcp://"):]}
    # Each asks for the value the table reads, so that nothing is written.
    items = [{"port": replaced(case["port"], places), "settings": {0: case.get("value", 1)}} for case in CASES]
    run = ansible.playbook("buzzers.yml", {"printers": items, "ignore_errors": True})
    assert run.returncode == 0, run.stderr
    results = run.items("buzzers")
    assert len(results) == len(CASES)
    for case, item, result in zip(CASES, items, results):
        outcome = case["outcome"]
        where = "%s: %s" % (item["port"], result)
        if outcome == "read":
            assert (result["failed"], result["changed"], result["state"]) == (False, False, "unchanged"), where
            assert result["before"] == {"0": case["value"]}, where
        elif outcome == "no-reply":
            assert (result["failed"], result["exit_status"], result["result"]) == (True, 1, "RESULT_NO_REPLY"), where
        elif outcome in ("refused", "not-found"):
            assert (result["failed"], result["exit_status"], result["result"]) == (True, 3, None), where
        else:
            assert outcome == "argument"
            message = "--port " + replaced(case["message"], places)
            assert (result["failed"], result["exit_status"], result["error"]) == (True, 2, message), where
            assert result["msg"] == "dorvel: %s (exit status 2)" % message, where


def test_each_port_string_goes_as_the_table_says_in_a_list(ansible, fleet, closed_port, tmp_path) -> None:
    """The same table through printers, each port a list of its own (two
    ports of one printer would be refused together): the list form passes
    a port to dorvel as --port=PORT, which must read it as --port PORT."""
    printer = fleet(1, "--set", "0=7")
    endpoint = printer.endpoints[0]
    places = {"{dir}": str(tmp_path), "{tcp_short}": "127.1:" + endpoint.rsplit(":", 1)[1], "{tcp}": endpoint,
              "{closed}": closed_port[len("tcp://"):]}
    ports = [replaced(case["port"], places) for case in CASES]
    items = [{"printers": [port], "settings": {0: case.get("value", 1)}} for port, case in zip(ports, CASES)]
    run = ansible.playbook("buzzers.yml", {"printers": items, "ignore_errors": True})
    assert run.returncode == 0, run.stderr
    results = run.items("buzzers")
    assert len(results) == len(CASES)
    for case, port, result in zip(CASES, ports, results):
        outcome = case["outcome"]
        where = "%s: %s" % (port, result)
        if outcome == "argument":
            message = "--port " + replaced(case["message"], places)
            assert (result["failed"], result["exit_status"], result["printers"]) == (True, 2, {}), where
            assert result["msg"] == "dorvel: %s (exit status 2)" % message, where
            continue
        (entry,) = result["printers"].values()
        assert list(result["printers"]) == [port], where
        if outcome == "read":
            assert (result["failed"], entry["failed"], entry["state"]) == (False, False, "unchanged"), where
            assert entry["before"] == {"0": case["value"]}, where
        elif outcome == "no-reply":
            assert (result["failed"], entry["exit_status"], entry["result"]) == (True, 1, "RESULT_NO_REPLY"), where
            assert result["msg"] == "1 of 1 printer failed: %s: RESULT_NO_REPLY (-64)" % port, where
        else:
            assert outcome in ("refused", "not-found"), where
            assert (result["failed"], entry["exit_status"], entry["result"]) == (True, 3, None), where
            assert result["msg"] == "1 of 1 printer failed: %s: port not opened (exit status 3)" % port, where
