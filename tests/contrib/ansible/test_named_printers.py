"""dorvel_buzzer with printers named in a configuration file of dorvel: the
file gives the port and the line options, the result names the printer."""

from conftest import FACTORY, IGNORED, NO_REPLY, no_reply_stderr, read_values


def test_printers_by_name_from_the_configuration_file(ansible, fleet, tmp_path) -> None:
    printers = fleet(2)
    silent = fleet(1, "--fault", "no-reply")
    config = tmp_path / "printers.toml"
    # The silent till's short timeout comes from the file: the task gives none.
    config.write_text('[printer.kitchen]\nport = "%s"\n\n[printer.counter]\nport = "%s"\n\n'
                      '[printer.till]\nport = "%s"\ntimeout = 200\n'
                      % (printers.ports[0], printers.ports[1], silent.ports[0]))
    items = [{"printer": name, "config": str(config), "settings": settings, "no_timeout": True}
             for name, settings in (("kitchen", {0: 7}), ("counter", {3: 5}), ("till", {0: 7}), ("ghost", {0: 7}))]
    run = ansible.playbook("buzzers.yml", {"printers": items, "ignore_errors": True})
    assert run.returncode == 0, run.stderr
    # The loop counts as changed (kitchen) and as failed, the failure ignored.
    assert run.stats() == dict(IGNORED, changed=1)
    kitchen, counter, till, ghost = run.items("buzzers")

    assert kitchen == {
        "changed": True, "failed": False, "state": "changed", "before": {"0": 1}, "after": {"0": 7},
        "changes": [{"slot": 0, "setting": 119, "before": 1, "after": 7, "verified": True, "read_back": 7,
                     "read_result": "RESULT_OK"}],
        "may_be_in_setting_mode": False, "port": printers.ports[0], "printer": "kitchen", "exit_status": 0}
    assert counter == {
        "changed": False, "failed": False, "state": "unchanged", "before": {"3": 5}, "after": {"3": 5},
        "changes": [], "may_be_in_setting_mode": False, "port": printers.ports[1], "printer": "counter",
        "exit_status": 0}
    assert read_values(printers.ports[0]) == dict(FACTORY, **{"0": 7})
    assert printers.since_mark(1)[1:-1] == ["value request 122 -> 5"]

    assert no_reply_stderr("till", till.pop("stderr")) == [
        "dorvel: till: apply: slot 0 (setting 119) could not be read: RESULT_NO_REPLY (-64)",
        "dorvel: till: apply failed: nothing was written"]
    assert till.pop("changes") == []
    assert till == {
        "changed": False, "failed": True, "msg": "till: apply failed: " + NO_REPLY,
        "result": "RESULT_NO_REPLY", "code": -64, "exit_status": 1, "error": None,
        "state": "failed", "before": {}, "after": {}, "may_be_in_setting_mode": False,
        "port": silent.ports[0], "printer": "till"}

    error = "--printer ghost: no such printer in %s (it has kitchen, counter, till)" % config
    assert ghost["msg"] == "dorvel: %s (exit status 2)" % error
    assert (ghost["error"], ghost["exit_status"], ghost["failed"], ghost["changed"]) == (error, 2, True, False)
