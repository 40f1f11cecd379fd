"""The collection as Ansible sees it: ansible-doc renders the module's
documentation without a warning, the documented options are the module's,
galaxy.yml carries the project's version, the collection builds, and the
examples of the module and of the README are valid playbooks."""

import json
import os
import re
import runpy
import subprocess
import tarfile

import yaml

from conftest import environment_value

MODULE = "dorvel.printer.dorvel_buzzer"
INVENTORY = "dorvel.printer.dorvel_printers"


def collection_dir() -> str:
    return os.path.join(environment_value("DORVEL_TEST_COLLECTIONS"), "ansible_collections", "dorvel", "printer")


def module_path() -> str:
    return os.path.join(collection_dir(), "plugins", "modules", "dorvel_buzzer.py")


def test_ansible_doc_renders_the_module_without_a_warning(ansible) -> None:
    done = ansible.doc("-t", "module", MODULE)
    assert (done.returncode, done.stderr) == (0, "")
    lines = done.stdout.splitlines()
    assert lines[0] == "> DORVEL.PRINTER.DORVEL_BUZZER    (%s)" % module_path()
    for heading in ("ADDED IN: version 1.2.0 of dorvel.printer", "OPTIONS (= is mandatory):", "= settings",
                    "- port", "- printer", "ATTRIBUTES:", "NOTES:", "EXAMPLES:", "RETURN VALUES:"):
        assert heading in lines, heading

    listed = ansible.doc("-t", "module", "-l", "dorvel.printer")
    assert (listed.returncode, listed.stderr) == (0, "")
    assert re.split(r"\s+", listed.stdout.strip(), maxsplit=1) == [
        MODULE, "Keep the buzzer settings of receipt printers a..."]


def test_ansible_doc_renders_the_inventory_plugin_and_its_example(ansible) -> None:
    path = os.path.join(collection_dir(), "plugins", "inventory", "dorvel_printers.py")
    done = ansible.doc("-t", "inventory", INVENTORY)
    assert (done.returncode, done.stderr) == (0, "")
    lines = done.stdout.splitlines()
    assert lines[0] == "> DORVEL.PRINTER.DORVEL_PRINTERS    (%s)" % path
    for heading in ("ADDED IN: version 1.3.0 of dorvel.printer", "= plugin", "- config", "- group", "- keyed_groups",
                    "EXAMPLES:"):
        assert heading in lines, heading
    listed = ansible.doc("-t", "inventory", "-l", "dorvel.printer")
    assert (listed.returncode, listed.stderr) == (0, "")
    assert re.split(r"\s+", listed.stdout.strip(), maxsplit=1) == [
        INVENTORY, "The printers of a configuration file of dorv..."]

    doc = json.loads(ansible.doc("--json", "-t", "inventory", INVENTORY).stdout)[INVENTORY]
    assert {name: option["type"] for name, option in doc["doc"]["options"].items()} == {
        "plugin": "str", "config": "str", "group": "str", "compose": "dict", "groups": "dict", "keyed_groups": "list",
        "leading_separator": "boolean", "strict": "bool", "use_extra_vars": "bool"}
    example = yaml.safe_load(doc["examples"])
    assert example["plugin"] == INVENTORY
    assert set(example) <= set(doc["doc"]["options"]), example


def test_documented_options_are_the_modules(ansible) -> None:
    done = ansible.doc("--json", "-t", "module", MODULE)
    assert (done.returncode, done.stderr) == (0, "")
    doc = json.loads(done.stdout)[MODULE]
    # The module's globals, loaded as a file (it runs nothing unless it is the main program).
    module = runpy.run_path(module_path(), run_name="dorvel_buzzer")
    documented = {name: (option["type"], option.get("required", False))
                  for name, option in doc["doc"]["options"].items()}
    assert documented == {name: (option["type"], option.get("required", False))
                          for name, option in module["ARGUMENT_SPEC"].items()}
    assert documented == {"port": ("str", False), "printer": ("str", False), "printers": ("list", False),
                          "settings": ("dict", True),
                          "config": ("path", False), "timeout": ("int", False), "dorvel": ("path", False),
                          "library": ("path", False)}
    assert {name: doc["doc"]["attributes"][name]["support"] for name in ("check_mode", "diff_mode")} == {
        "check_mode": "full", "diff_mode": "full"}
    assert sorted(doc["return"]) == ["after", "before", "changed", "changes", "code", "diff", "error",
                                     "exit_status", "may_be_in_setting_mode", "port", "printer", "printers", "result",
                                     "state", "stderr"]
    # Every example uses the module with documented options only.
    for task in yaml.safe_load(doc["examples"]):
        assert set(task[MODULE]) <= set(documented), task


def test_the_timeout_is_dorvels_as_its_help_gives_it(ansible) -> None:
    """The module passes its timeout to dorvel --timeout, whose range and
    default are the port library's table: the module checks that range, and
    its documentation and the collection's README state it."""
    done = subprocess.run([environment_value("DORVEL_PROGRAM"), "--help"], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    found = re.search(r"^  --timeout INT:NUMBER (\d+) to (\d+)=(\d+)$", done.stdout, re.M)
    assert found, done.stdout
    low, high = int(found.group(1)), int(found.group(2))
    module = runpy.run_path(module_path(), run_name="dorvel_buzzer")
    assert (module["TIMEOUT_MIN_MS"], module["TIMEOUT_MAX_MS"]) == (low, high)
    doc = json.loads(ansible.doc("--json", "-t", "module", MODULE).stdout)[MODULE]
    assert "; %d to %d." % (low, high) in " ".join(doc["doc"]["options"]["timeout"]["description"])
    with open(os.path.join(collection_dir(), "README.md"), encoding="utf-8") as readme:
        assert "(`--timeout`), %d to %d |" % (low, high) in readme.read()


def test_galaxy_metadata_and_the_built_collection(ansible, tmp_path) -> None:
    with open(os.path.join(collection_dir(), "galaxy.yml")) as file:
        galaxy = yaml.safe_load(file)
    assert {key: galaxy[key] for key in ("namespace", "name", "version", "readme", "authors", "license")} == {
        "namespace": "dorvel", "name": "printer", "version": environment_value("DORVEL_TEST_VERSION"),
        "readme": "README.md", "authors": ["The Dorvel authors"], "license": ["MIT"]}
    with open(os.path.join(collection_dir(), "meta", "runtime.yml")) as file:
        assert yaml.safe_load(file) == {"requires_ansible": ">=2.14.0"}

    done = subprocess.run(["ansible-galaxy", "collection", "build", "--output-path", str(tmp_path), collection_dir()],
                          env=ansible.env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    assert (done.returncode, done.stderr) == (0, ""), done.stdout
    archive = tmp_path / ("dorvel-printer-%s.tar.gz" % galaxy["version"])
    with tarfile.open(archive) as tar:
        assert sorted(member.name for member in tar.getmembers() if member.isfile()) == [
            "FILES.json", "MANIFEST.json", "README.md", "meta/runtime.yml", "plugins/inventory/dorvel_printers.py",
            "plugins/modules/dorvel_buzzer.py"]


def syntax_check(ansible, path: str) -> subprocess.CompletedProcess:  # type: ignore[no-untyped-def]
    return subprocess.run(["ansible-playbook", "-i", ansible.inventory, "--syntax-check", path], env=ansible.env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)


def test_the_examples_are_valid_playbooks(ansible, tmp_path) -> None:
    done = ansible.doc("--json", "-t", "module", MODULE)
    examples = yaml.safe_load(json.loads(done.stdout)[MODULE]["examples"])
    play = tmp_path / "examples.yml"
    play.write_text(yaml.safe_dump([{"hosts": "localhost", "gather_facts": False, "tasks": examples}]))
    with open(os.path.join(collection_dir(), "README.md")) as file:
        readme = file.read()
    # The README's YAML: two playbooks and the inventory plugin's source.
    blocks = re.findall(r"```yaml\n(.*?)```", readme, re.S)
    assert [type(yaml.safe_load(block)).__name__ for block in blocks] == ["list", "dict", "list"]
    # Its addresses are the documentation's own.
    addresses = re.findall(r"\b\d+\.\d+\.\d+\.\d+\b", readme)
    assert addresses and [address for address in addresses if not address.startswith("192.0.2.")] == []
    plays = [play]
    for number, block in enumerate(blocks[0::2]):
        plays.append(tmp_path / ("readme-%d.yml" % number))
        plays[-1].write_text(block)
    for path in plays:
        checked = syntax_check(ansible, str(path))
        assert checked.returncode == 0, checked.stdout + checked.stderr
        assert re.sub(r"\s+", " ", checked.stdout).strip() == "playbook: %s" % path
    inventory_doc = json.loads(ansible.doc("--json", "-t", "inventory", INVENTORY).stdout)[INVENTORY]
    source = yaml.safe_load(blocks[1])
    assert source["plugin"] == INVENTORY
    assert set(source) <= set(inventory_doc["doc"]["options"]), source
