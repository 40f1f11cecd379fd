"""dorvel_buzzer with a list of printers, ports and names of the
configuration file: one dorvel run for all of them, each printer's result
under printers keyed by its entry, check and diff modes; a failed printer
fails the task naming each failed one, the others still applied and
reported; a wrong list is refused before anything is sent."""

from typing import Dict, List

from conftest import FACTORY, IGNORED, NO_REPLY, expected, read_values, reads_only, stats

SETTINGS = {0: 7, "3": "32"}
# The values of the printer that already has them.
SET = dict(FACTORY, **{"0": 7, "3": 32})


def recording_dorvel(ansible, tmp_path) -> str:  # type: ignore[no-untyped-def]
    """A dorvel that writes its arguments (without the program's name), one
    a line, and a line "--" to calls.log beside it, then runs the build's."""
    script = tmp_path / "dorvel"
    script.write_text('#!/bin/sh\nprintf "%%s\\n" "$@" -- >> "%s"\nexec "%s" "$@"\n'
                      % (tmp_path / "calls.log", ansible.dorvel))
    script.chmod(0o755)
    return str(script)


def calls(tmp_path) -> List[List[str]]:  # type: ignore[no-untyped-def]
    """The argument lists of the runs of recording_dorvel."""
    text = (tmp_path / "calls.log").read_text()
    return [run.split("\n") for run in text.split("\n--\n") if run]


def config_file(tmp_path, printers: Dict[str, str]) -> str:  # type: ignore[no-untyped-def]
    path = tmp_path / "printers.toml"
    path.write_text("".join('[printer.%s]\nport = "%s"\n\n' % item for item in printers.items()))
    return str(path)


def test_a_list_runs_dorvel_once_and_reports_each_printer(ansible, fleet, tmp_path) -> None:
    printers = fleet(2)
    ready = fleet(1, "--set", "0=7", "--set", "3=32")
    config = config_file(tmp_path, {"kitchen": ready.ports[0]})
    program = recording_dorvel(ansible, tmp_path)
    entries = [printers.ports[0], "kitchen", printers.ports[1]]
    item = {"printers": entries, "settings": SETTINGS, "config": config, "dorvel": program}

    first = ansible.playbook("buzzers.yml", {"printers": [item]})
    assert first.returncode == 0, first.stderr
    assert first.stats() == stats(changed=1)
    (result,) = first.items("buzzers")
    assert result == {"changed": True, "failed": False, "exit_status": 0, "printers": {
        printers.ports[0]: expected(printers.ports[0], SETTINGS, FACTORY),
        "kitchen": expected(ready.ports[0], SETTINGS, SET, printer="kitchen"),
        printers.ports[1]: expected(printers.ports[1], SETTINGS, FACTORY)}}
    assert list(result["printers"]) == entries
    # One dorvel for the three, in the order given.
    assert calls(tmp_path) == [["--json", "--port=" + printers.ports[0], "--printer=kitchen",
                                "--port=" + printers.ports[1], "--config", config, "--timeout", "5000",
                                "--library", ansible.library, "apply", "-"]]
    assert [[line for line in printers.since_mark(index) if line.startswith("set-values")] for index in (0, 1)] == [
        ["set-values 119=7 122=32"]] * 2
    assert ready.since_mark(0) == reads_only(SETTINGS, SET)
    assert [read_values(port) for port in printers.ports + ready.ports] == [SET] * 3

    printers.mark()
    ready.mark()
    second = ansible.playbook("buzzers.yml", {"printers": [item]})
    assert second.returncode == 0, second.stderr
    assert second.stats() == stats(changed=0)
    (result,) = second.items("buzzers")
    assert result == {"changed": False, "failed": False, "exit_status": 0, "printers": {
        printers.ports[0]: expected(printers.ports[0], SETTINGS, SET),
        "kitchen": expected(ready.ports[0], SETTINGS, SET, printer="kitchen"),
        printers.ports[1]: expected(printers.ports[1], SETTINGS, SET)}}
    assert [printers.since_mark(index) for index in (0, 1)] + [ready.since_mark(0)] == [
        reads_only(SETTINGS, SET)] * 3
    assert len(calls(tmp_path)) == 2


def test_check_and_diff_modes_over_a_list(ansible, fleet, tmp_path) -> None:
    printers = fleet(2)
    ready = fleet(1, "--set", "0=7", "--set", "3=32")
    config = config_file(tmp_path, {"kitchen": ready.ports[0]})
    entries = [printers.ports[0], "kitchen", printers.ports[1]]
    item = {"printers": entries, "settings": SETTINGS, "config": config}

    check = ansible.playbook("buzzers.yml", {"printers": [item]}, "--check", "--diff")
    assert check.returncode == 0, check.stderr
    assert check.stats() == stats(changed=1)
    (result,) = check.items("buzzers")
    assert result.pop("diff") == [
        {"before": {"0": 1, "3": 5}, "after": {"0": 7, "3": 32},
         "before_header": printers.ports[0] + " (before)", "after_header": printers.ports[0] + " (after)"},
        {"before": {"0": 7, "3": 32}, "after": {"0": 7, "3": 32},
         "before_header": "kitchen (before)", "after_header": "kitchen (after)"},
        {"before": {"0": 1, "3": 5}, "after": {"0": 7, "3": 32},
         "before_header": printers.ports[1] + " (before)", "after_header": printers.ports[1] + " (after)"}]
    assert result == {"changed": True, "failed": False, "exit_status": 0, "printers": {
        printers.ports[0]: expected(printers.ports[0], SETTINGS, FACTORY, dry_run=True),
        "kitchen": expected(ready.ports[0], SETTINGS, SET, dry_run=True, printer="kitchen"),
        printers.ports[1]: expected(printers.ports[1], SETTINGS, FACTORY, dry_run=True)}}
    assert [result["printers"][entry]["state"] for entry in entries] == ["would_change", "unchanged", "would_change"]
    # Read, nothing written.
    assert [printers.since_mark(index) for index in (0, 1)] == [reads_only(SETTINGS, FACTORY)] * 2
    assert [read_values(port) for port in printers.ports] == [FACTORY] * 2

    written = ansible.playbook("buzzers.yml", {"printers": [item]}, "--diff")
    assert written.returncode == 0, written.stderr
    (result,) = written.items("buzzers")
    assert [(diff["before"], diff["after"]) for diff in result["diff"]] == [
        ({"0": 1, "3": 5}, {"0": 7, "3": 32}), ({"0": 7, "3": 32}, {"0": 7, "3": 32}),
        ({"0": 1, "3": 5}, {"0": 7, "3": 32})]
    assert [read_values(port) for port in printers.ports] == [SET] * 2
    # Without diff mode there is no diff.
    (result,) = ansible.playbook("buzzers.yml", {"printers": [item]}).items("buzzers")
    assert "diff" not in result


def test_a_failed_printer_fails_the_task_and_the_others_are_reported(ansible, fleet, closed_port) -> None:
    good = fleet(1)
    silent = fleet(1, "--fault", "no-reply")
    deaf = fleet(1, "--fault", "ignore-writes")
    good_port, silent_port, deaf_port = good.ports[0], silent.ports[0], deaf.ports[0]
    closed_address = closed_port[len("tcp://"):]
    entries = [good_port, silent_port, closed_port, deaf_port]
    item = {"printers": entries, "settings": {0: 7}, "timeout": 200}
    run = ansible.playbook("buzzers.yml", {"printers": [item], "ignore_errors": True})
    assert run.returncode == 0, run.stderr
    assert run.stats() == dict(IGNORED, changed=1)
    (result,) = run.items("buzzers")

    stderr = result.pop("stderr").splitlines()
    refused = ("connection refused by %s: nothing listens there. Check the address and the port (9100 is the "
               "usual one) and that the printer's network interface is on." % closed_address)
    assert [line for line in stderr if not line.startswith("  ")] == [
        "dorvel: %s: apply: slot 0 (setting 119) could not be read: RESULT_NO_REPLY (-64): "
        "The printer sent nothing back: check that it is switched on, online and connected to this port, "
        "that the line settings (--baud, --parity, --flow) match the printer's, and try a longer --timeout."
        % silent_port,
        "dorvel: %s: apply failed: nothing was written" % silent_port,
        "dorvel: %s: apply failed: %s" % (closed_port, refused),
        "dorvel: %s: apply slot 0 (setting 119) failed verification: wrote 7, read back 1" % deaf_port,
        "dorvel: %s: apply failed: the values written could not all be verified" % deaf_port], stderr
    none = {"state": "failed", "before": {}, "after": {}, "changes": [], "may_be_in_setting_mode": False,
            "printer": None, "changed": False, "failed": True}
    assert result == {
        # The write to the deaf printer was sent.
        "changed": True, "failed": True, "exit_status": 1, "error": None,
        "msg": "3 of 4 printers failed: %s: RESULT_NO_REPLY (-64); %s: port not opened (exit status 3); "
               "%s: not verified" % (silent_port, closed_port, deaf_port),
        "printers": {
            good_port: expected(good_port, {0: 7}, FACTORY),
            silent_port: dict(none, port=silent_port, exit_status=1, result="RESULT_NO_REPLY", code=-64,
                              msg="%s: apply failed: %s" % (silent_port, NO_REPLY)),
            closed_port: dict(none, port=closed_port, exit_status=3, result=None, code=None,
                              msg="%s: apply failed: %s" % (closed_port, refused)),
            deaf_port: dict(none, port=deaf_port, exit_status=1, result="RESULT_OK", code=1, changed=True,
                            before={"0": 1}, after={"0": 1},
                            changes=[{"slot": 0, "setting": 119, "before": 1, "after": 7, "verified": False,
                                      "read_back": 1, "read_result": "RESULT_OK"}],
                            msg="%s: apply failed: the values written could not all be verified: "
                                "slot 0 (setting 119) wrote 7, read back 1" % deaf_port)}}
    assert read_values(good_port) == dict(FACTORY, **{"0": 7})
    assert [line for line in silent.since_mark(0) if line.startswith(("mode-enter", "set-values"))] == []


def test_a_wrong_list_is_refused_before_anything_is_sent(ansible, fleet, tmp_path) -> None:
    printer = fleet(1)
    port = printer.ports[0]
    config = config_file(tmp_path, {"kitchen": port})
    unknown = "ftp://192.0.2.1"
    transports = ("unknown transport; use sim, sim:FILE, tcp://HOST[:PORT], a serial device such as /dev/ttyUSB0 "
                  "(or serial:PATH), or a USB printer device such as /dev/usb/lp0 (or usblp:PATH)")
    # The module's own refusals, then dorvel's, each refusing the whole list.
    cases = [
        ({"printers": []}, "printers: no printer given; give at least one, a name or a port"),
        ({"printers": ["kitchen", ""]}, "printers: entry 2 is empty"),
        ({"printers": [port, "kitchen", port]}, "printers: %s is given twice" % port),
        ({"printers": ["kitchen"], "port": port}, "parameters are mutually exclusive: port|printer|printers"),
        ({"printers": ["kitchen"], "settings": {9: 1}}, "settings: slot 9 is not a slot (0 to 7)"),
        ({"printers": [port, "ghost"]},
         "dorvel: --printer ghost: no such printer in %s (it has kitchen) (exit status 2)" % config),
        # A name that starts with "-" is still a name.
        ({"printers": ["kitchen", "-v"]},
         "dorvel: --printer -v: no such printer in %s (it has kitchen) (exit status 2)" % config),
        ({"printers": [port, unknown]}, "dorvel: --port %s: %s (exit status 2)" % (unknown, transports)),
        ({"printers": ["kitchen", port]},
         "dorvel: --printer kitchen and --port %s name the same printer 127.0.0.1 port %s: two engines would "
         "fight over one printer; give each printer once (exit status 2)" % (port, port.rsplit(":", 1)[1])),
    ]
    items = [dict({"settings": {0: 7}, "config": config}, **case) for case, _ in cases]
    run = ansible.playbook("buzzers.yml", {"printers": items, "ignore_errors": True})
    assert run.returncode == 0, run.stderr
    results = run.items("buzzers")
    assert [result["msg"] for result in results] == [message for _, message in cases]
    assert [(result["failed"], result["changed"]) for result in results] == [(True, False)] * len(cases)
    # dorvel ran for the last four only, and reported no printer.
    assert [(result.get("exit_status"), result.get("printers")) for result in results] == (
        [(None, None)] * 5 + [(2, {})] * 4)
    assert printer.since_mark(0, connections=0) == []
    assert read_values(port) == FACTORY
