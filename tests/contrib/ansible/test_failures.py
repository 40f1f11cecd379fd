"""dorvel_buzzer's failures: a printer that does not answer, a closed port,
a write that does not read back, wrong settings and options (refused before
anything is sent), no dorvel, a program that prints no JSON or is killed, a
library that does not load."""

import re

from conftest import FACTORY, IGNORED, NO_REPLY, no_reply_stderr, read_values


def test_a_printer_that_does_not_answer_fails_with_the_result_name(ansible, fleet, closed_port) -> None:
    silent = fleet(1, "--fault", "no-reply")
    closed = closed_port
    closed_address = closed[len("tcp://"):]
    items = [{"port": silent.ports[0], "settings": {0: 7, 3: 32}, "timeout": 200},
             {"port": closed, "settings": {0: 7}, "timeout": 200}]
    run = ansible.playbook("buzzers.yml", {"printers": items, "ignore_errors": True})
    assert run.returncode == 0, run.stderr
    assert run.stats() == IGNORED
    no_reply, refused = run.items("buzzers")

    assert no_reply_stderr(silent.ports[0], no_reply.pop("stderr")) == [
        "dorvel: %s: apply: slot 0 (setting 119) could not be read: RESULT_NO_REPLY (-64)" % silent.ports[0],
        "dorvel: %s: apply failed: nothing was written" % silent.ports[0]]
    assert no_reply.pop("changes") == []
    assert no_reply == {
        "changed": False, "failed": True,
        "msg": "%s: apply failed: %s" % (silent.ports[0], NO_REPLY),
        "result": "RESULT_NO_REPLY", "code": -64, "exit_status": 1, "error": None,
        "state": "failed", "before": {}, "after": {}, "may_be_in_setting_mode": False,
        "port": silent.ports[0], "printer": None}
    # The printer was asked for slot 0 and nothing was written.
    assert silent.since_mark(0)[:2] == ["connection from 127.0.0.1:PORT opened", "value request 119 -> 1"]
    assert [line for line in silent.since_mark(0) if re.match("mode-enter|set-values", line)] == []

    refused_message = ("connection refused by %s: nothing listens there. Check the address and the port "
                       "(9100 is the usual one) and that the printer's network interface is on." % closed_address)
    assert refused.pop("stderr") == "dorvel: %s: apply failed: %s\n" % (closed, refused_message)
    assert refused.pop("changes") == []
    assert refused == {
        "changed": False, "failed": True,
        "msg": "%s: apply failed: %s" % (closed, refused_message),
        "result": None, "code": None, "exit_status": 3, "error": None,
        "state": "failed", "before": {}, "after": {}, "may_be_in_setting_mode": False,
        "port": closed, "printer": None}


def test_a_write_that_does_not_read_back_fails_as_changed(ansible, fleet) -> None:
    deaf = fleet(1, "--fault", "ignore-writes")
    port = deaf.ports[0]
    run = ansible.playbook("buzzers.yml", {"printers": [{"port": port, "settings": {0: 7, 3: 5}}],
                                           "ignore_errors": True})
    assert run.returncode == 0, run.stderr
    assert run.stats() == dict(IGNORED, changed=1)
    (result,) = run.items("buzzers")
    assert result.pop("stderr") == (
        "dorvel: %s: apply slot 0 (setting 119) failed verification: wrote 7, read back 1\n"
        "dorvel: %s: apply failed: the values written could not all be verified\n" % (port, port))
    # The write was sent, so the printer may have changed: the task says so.
    assert result == {
        "changed": True, "failed": True,
        "msg": "%s: apply failed: the values written could not all be verified: "
               "slot 0 (setting 119) wrote 7, read back 1" % port,
        "result": "RESULT_OK", "code": 1, "exit_status": 1, "error": None,
        "state": "failed", "before": {"0": 1, "3": 5}, "after": {"0": 1, "3": 5},
        "changes": [{"slot": 0, "setting": 119, "before": 1, "after": 7, "verified": False, "read_back": 1,
                     "read_result": "RESULT_OK"}],
        "may_be_in_setting_mode": False, "port": port, "printer": None}
    assert [line for line in deaf.since_mark(0) if line.startswith("set-values")] == [
        "set-values not applied (fault ignore-writes): 119=7"]


# Settings and options the module refuses before dorvel runs, and its message.
REFUSED = [
    ({"settings": {8: 1}}, "settings: slot 8 is not a slot (0 to 7)"),
    ({"settings": {0: 70000}}, "settings: slot 0: value 70000 is outside 0 to 65535"),
    ({"settings": {0: 7, 3: 65536}}, "settings: slot 3: value 65536 is outside 0 to 65535"),
    ({"settings": {0: -1}}, "settings: slot 0: value -1 is outside 0 to 65535"),
    ({"settings": {"x": 1}}, "settings: slot 'x' is not a slot (0 to 7)"),
    ({"settings": {"00": 1}}, "settings: slot 00 is not a slot (0 to 7)"),
    ({"settings": {0: "seven"}}, "settings: slot 0: value 'seven' is not a whole number"),
    ({"settings": {0: 1.5}}, "settings: slot 0: value 1.5 is not a whole number"),
    ({"settings": {0: True}}, "settings: slot 0: value True is not a whole number"),
    ({"settings": {0: None}}, "settings: slot 0: value None is not a whole number"),
    ({"settings": {}}, "settings: no slot given; give at least one, as {0: 7}"),
    ({"settings": {0: 7}, "timeout": 0}, "timeout: 0 is outside 1 to 600000 ms"),
    ({"settings": {0: 7}, "timeout": 600001}, "timeout: 600001 is outside 1 to 600000 ms"),
    ({"settings": {0: 7}, "printer": "kitchen"}, "parameters are mutually exclusive: port|printer|printers"),
]


def test_wrong_settings_and_options_fail_before_anything_is_sent(ansible, fleet) -> None:
    printer = fleet(1)
    items = [dict(case, port=printer.ports[0]) for case, _ in REFUSED]
    items.append({"settings": {0: 7}})
    run = ansible.playbook("buzzers.yml", {"printers": items, "ignore_errors": True})
    assert run.returncode == 0, run.stderr
    results = run.items("buzzers")
    assert [result["msg"] for result in results] == [message for _, message in REFUSED] + [
        "one of the following is required: port, printer, printers"]
    assert [(result["failed"], result["changed"]) for result in results] == [(True, False)] * len(items)
    # Refused by the module itself: dorvel never ran.
    assert ["exit_status" in result for result in results] == [False] * len(items)
    assert printer.since_mark(0, connections=0) == []
    assert read_values(printer.ports[0]) == FACTORY


def test_no_dorvel_no_json_and_no_library_fail_clearly(ansible, fleet, tmp_path) -> None:
    printer = fleet(1)
    empty = tmp_path / "empty-path"
    empty.mkdir()
    scripts = {"garbled": "echo 'not a document'; echo 'dorvel: out of sorts' >&2; exit 4",
               "killed": "kill -KILL $$"}
    for name, text in scripts.items():
        (tmp_path / name).write_text("#!/bin/sh\n" + text + "\n")
        (tmp_path / name).chmod(0o755)
    port = printer.ports[0]
    items = [
        {"port": port, "settings": {0: 7}, "dorvel": "/nonexistent/dorvel"},
        {"port": port, "settings": {0: 7}, "environment": {"PATH": str(empty)}},
        {"port": port, "settings": {0: 7}, "dorvel": "/bin/true"},
        {"port": port, "settings": {0: 7}, "dorvel": "/bin/false"},
        {"port": port, "settings": {0: 7}, "dorvel": str(tmp_path / "garbled")},
        {"port": port, "settings": {0: 7}, "dorvel": str(tmp_path / "killed")},
        {"port": port, "settings": {0: 7}, "library": "/nonexistent/libDorvel.so"},
    ]
    run = ansible.playbook("buzzers.yml", {"printers": items, "ignore_errors": True})
    assert run.returncode == 0, run.stderr
    results = run.items("buzzers")
    library_error = ("cannot load the library /nonexistent/libDorvel.so: /nonexistent/libDorvel.so: "
                     "cannot open shared object file: No such file or directory")
    assert [result["msg"] for result in results] == [
        "dorvel: /nonexistent/dorvel is not an executable file",
        "dorvel was not found on the PATH of the managed host: install the package dorvel-tools, "
        "or give the program's path in the option dorvel",
        "dorvel printed no JSON document (exit status 0)",
        "dorvel printed no JSON document (exit status 1)",
        "dorvel printed no JSON document (exit status 4): dorvel: out of sorts",
        "dorvel printed no JSON document (killed by signal 9)",
        "dorvel: %s (exit status 4)" % library_error,
    ]
    assert [result.get("exit_status") for result in results] == [None, None, 0, 1, 4, -9, 4]
    assert results[-1]["error"] == library_error
    assert [(result["failed"], result["changed"]) for result in results] == [(True, False)] * len(items)
    assert printer.since_mark(0, connections=0) == []
