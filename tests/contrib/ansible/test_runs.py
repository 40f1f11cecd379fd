"""dorvel_buzzer in playbooks against three simulated printers: the first run
writes, the second writes nothing, check mode writes nothing, diff mode shows
before and after."""

from conftest import FACTORY, expected, profile, read_values, reads_only, stats

# Each printer's settings, slots and values as numbers and as text; printer 1
# already has slot 7 as its settings say, printer 2 slot 5.
SETTINGS = [{0: 7, 3: 32}, {"1": "4", 7: 10}, {0: 65535, 5: 0, "6": 9}]
# The same slots with other values, for the check-mode run after the first.
OTHER_SETTINGS = [{0: 8, 3: 32}, {"1": 4, 7: 10}, {0: 0, 5: 1, "6": 9}]


def test_first_run_writes_what_differs_and_the_second_writes_nothing(ansible, fleet) -> None:
    printers = fleet(3)
    items = [{"port": port, "settings": settings} for port, settings in zip(printers.ports, SETTINGS)]

    first = ansible.playbook("buzzers.yml", {"printers": items})
    assert first.returncode == 0, first.stderr
    assert first.stats() == stats(changed=1)
    assert first.items("buzzers") == [expected(port, settings, FACTORY)
                                      for port, settings in zip(printers.ports, SETTINGS)]
    # One write per printer, of the slots that differed only.
    writes = [[line for line in printers.since_mark(index) if line.startswith("set-values")] for index in range(3)]
    assert writes == [["set-values 119=7 122=32"], ["set-values 120=4"], ["set-values 119=65535 125=9"]]
    assert [read_values(port) for port in printers.ports] == [
        dict(FACTORY, **profile(settings)) for settings in SETTINGS]

    printers.mark()
    second = ansible.playbook("buzzers.yml", {"printers": items})
    assert second.returncode == 0, second.stderr
    assert second.stats() == stats(changed=0)
    after_first = [dict(FACTORY, **profile(settings)) for settings in SETTINGS]
    assert second.items("buzzers") == [expected(port, settings, values)
                                       for port, settings, values in zip(printers.ports, SETTINGS, after_first)]
    assert [printers.since_mark(index) for index in range(3)] == [
        reads_only(settings, values) for settings, values in zip(SETTINGS, after_first)]


def test_check_mode_reports_the_values_it_would_write_and_writes_nothing(ansible, fleet) -> None:
    printers = fleet(3)
    items = [{"port": port, "settings": settings} for port, settings in zip(printers.ports, SETTINGS)]
    assert ansible.playbook("buzzers.yml", {"printers": items}).returncode == 0
    values = [dict(FACTORY, **profile(settings)) for settings in SETTINGS]

    printers.mark()
    others = [{"port": port, "settings": settings} for port, settings in zip(printers.ports, OTHER_SETTINGS)]
    check = ansible.playbook("buzzers.yml", {"printers": others}, "--check")
    assert check.returncode == 0, check.stderr
    assert check.stats() == stats(changed=1)
    assert check.items("buzzers") == [expected(port, settings, before, dry_run=True)
                                      for port, settings, before in zip(printers.ports, OTHER_SETTINGS, values)]
    assert [item["state"] for item in check.items("buzzers")] == ["would_change", "unchanged", "would_change"]
    assert [printers.since_mark(index) for index in range(3)] == [
        reads_only(settings, before) for settings, before in zip(OTHER_SETTINGS, values)]
    assert [read_values(port) for port in printers.ports] == values


def test_diff_mode_gives_before_and_after(ansible, fleet) -> None:
    printers = fleet(3)
    items = [{"port": port, "settings": settings} for port, settings in zip(printers.ports, SETTINGS)]
    for options in (["--diff", "--check"], ["--diff"]):
        run = ansible.playbook("buzzers.yml", {"printers": items}, *options)
        assert run.returncode == 0, run.stderr
        diffs = [item.pop("diff") for item in run.items("buzzers")]
        assert diffs == [{"before": {slot: FACTORY[slot] for slot in profile(settings)},
                          "after": profile(settings),
                          "before_header": port + " (before)", "after_header": port + " (after)"}
                         for port, settings in zip(printers.ports, SETTINGS)], options
    # Without diff mode there is no diff.
    run = ansible.playbook("buzzers.yml", {"printers": items})
    assert ["diff" in item for item in run.items("buzzers")] == [False, False, False]
