"""The inventory plugin dorvel.printer.dorvel_printers: the printers of a
configuration file of dorvel as hosts with the local connection, found
where dorvel finds the file; a file it cannot take fails the source with
its reason; and a play over those hosts, one per printer, run by forks."""

import json
import os
import re

from conftest import FACTORY, IGNORED, NO_REPLY, expected, module_result, read_values, stats

PLUGIN = "dorvel.printer.dorvel_printers"
CONFIG = ('default = "counter"\n\n[printer.kitchen]\nport = "tcp://192.0.2.10"\n\n'
          '[printer.counter]\nport = "tcp://192.0.2.11:9100"\ntimeout = 200\n\n'
          '[printer.till-1]\nport = "/dev/ttyUSB0"\nbaud = 19200\nparity = "even"\n')


def source(tmp_path, *lines: str) -> str:  # type: ignore[no-untyped-def]
    """An inventory source of the plugin, with more lines of options."""
    path = tmp_path / "site.dorvel_printers.yml"
    path.write_text("\n".join(["plugin: " + PLUGIN, *lines, ""]))
    return str(path)


def host_vars(config: str, name: str, port: str, options: dict) -> dict:
    return {"ansible_connection": "local", "ansible_python_interpreter": "{{ ansible_playbook_python }}",
            "dorvel_printer": name, "dorvel_port": port, "dorvel_config": config, "dorvel_options": options}


def test_the_files_printers_are_hosts_in_its_order(ansible, tmp_path) -> None:
    (tmp_path / "printers.toml").write_text(CONFIG)
    config = str(tmp_path / "printers.toml")
    # A relative config is the source's folder's; groups groups by the host variables.
    done = ansible.inventory_list(source(tmp_path, "config: printers.toml", "groups:",
                                         "  networked: dorvel_port.startswith('tcp://')"))
    assert (done.returncode, done.stderr) == (0, ""), done.stderr
    assert json.loads(done.stdout) == {
        "_meta": {"hostvars": {
            "kitchen": host_vars(config, "kitchen", "tcp://192.0.2.10", {}),
            "counter": host_vars(config, "counter", "tcp://192.0.2.11:9100", {"timeout": 200}),
            "till-1": host_vars(config, "till-1", "/dev/ttyUSB0", {"baud": 19200, "parity": "even"})}},
        "all": {"children": ["ungrouped", "dorvel_printers", "networked"]},
        "dorvel_printers": {"hosts": ["kitchen", "counter", "till-1"]},
        "networked": {"hosts": ["kitchen", "counter"]}}


def test_without_config_the_file_is_the_one_dorvel_reads(ansible, tmp_path) -> None:
    named = tmp_path / "named.toml"
    named.write_text('[printer.named]\nport = "sim"\n')
    home_config = os.path.join(ansible.env["XDG_CONFIG_HOME"], "dorvel", "config.toml")
    os.makedirs(os.path.dirname(home_config))
    with open(home_config, "w") as file:
        file.write('[printer.home]\nport = "sim"\n')
    cases = [({"DORVEL_CONFIG": str(named)}, "named", str(named)),
             ({}, "home", home_config),
             # dorvel takes XDG_CONFIG_HOME only when it is absolute.
             ({"XDG_CONFIG_HOME": "relative", "HOME": os.path.dirname(ansible.env["XDG_CONFIG_HOME"])},
              "home", home_config)]
    for env, host, path in cases:
        done = ansible.inventory_list(source(tmp_path, "group: tills"), **env)
        assert (done.returncode, done.stderr) == (0, ""), env
        listed = json.loads(done.stdout)
        assert listed["tills"] == {"hosts": [host]}, env
        assert listed["_meta"]["hostvars"][host]["dorvel_config"] == path, env


def test_a_file_the_plugin_cannot_take_fails_the_source(ansible, tmp_path) -> None:
    config = tmp_path / "printers.toml"
    cases = [
        (None, "cannot be read: No such file or directory"),
        ('[printer.kitchen]\nport = "sim"\nport = "sim"\n', "not a TOML file: Cannot overwrite a value (at line 3, column 13)"),
        ("printer = 5\n", "printer: must be tables, [printer.NAME]"),
        ("[printer]\nkitchen = 5\n", "printer.kitchen: must be a table, [printer.kitchen]"),
        ('[printer.kitchen]\ntimeout = 200\n', "printer.kitchen: port: required"),
        ('[printer.kitchen]\nport = 9100\n', "printer.kitchen: port: must be a string (any --port form)"),
        ('[printer."front desk"]\nport = "sim"\n',
         "printer.'front desk': a printer's name is made of letters, digits, '_', '.' and '-'"),
    ]
    for text, message in cases:
        if text is None:
            config.unlink(missing_ok=True)
        else:
            config.write_text(text)
        done = ansible.inventory_list(source(tmp_path, "config: " + str(config)))
        assert done.returncode == 1, text
        # Ansible wraps its warnings at the terminal's width, at spaces and after "-".
        warnings = re.sub(r"\s+", "", done.stderr)
        assert re.sub(r"\s+", "", "with auto plugin: %s: %s [WARNING]" % (config, message)) in warnings, (
            text, done.stderr)


def test_a_play_over_the_printers_one_host_each(ansible, fleet, tmp_path) -> None:
    printers = fleet(2)
    ready = fleet(1, "--set", "0=7", "--set", "3=32")
    silent = fleet(1, "--fault", "no-reply")
    config = tmp_path / "printers.toml"
    # The silent till's short timeout comes from the file.
    config.write_text('[printer.kitchen]\nport = "%s"\n\n[printer.bar]\nport = "%s"\n\n[printer.counter]\n'
                      'port = "%s"\n\n[printer.till]\nport = "%s"\ntimeout = 200\n'
                      % (printers.ports[0], printers.ports[1], ready.ports[0], silent.ports[0]))
    inventory = source(tmp_path, "config: " + str(config))
    settings = {0: 7, 3: 32}
    run = ansible.playbook("printer_hosts.yml", {"settings": settings, "ignore_errors": True}, "--forks", "4",
                           inventory=inventory)
    assert run.returncode == 0, run.stderr
    assert {host: run.stats(host) for host in ("kitchen", "bar", "counter", "till")} == {
        "kitchen": stats(changed=1), "bar": stats(changed=1), "counter": stats(changed=0), "till": IGNORED}
    set_values = dict(FACTORY, **{"0": 7, "3": 32})
    for host, port, values in (("kitchen", printers.ports[0], FACTORY), ("bar", printers.ports[1], FACTORY),
                               ("counter", ready.ports[0], set_values)):
        assert module_result(run.task("buzzer", host)) == expected(port, settings, values, printer=host), host
    assert [run.outcome("buzzer", host) for host in ("kitchen", "bar", "counter", "till")] == ["ok"] * 3 + ["ignored"]
    till = run.task("buzzer", "till")
    assert (till["changed"], till["msg"], till["result"], till["port"], till["printer"]) == (
        False, "till: apply failed: " + NO_REPLY, "RESULT_NO_REPLY", silent.ports[0], "till")
    assert [read_values(port) for port in printers.ports] == [set_values] * 2
