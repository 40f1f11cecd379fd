"""Fixtures of the tests of the Ansible collection dorvel.printer.

CTest runs them (tests/contrib/ansible/CMakeLists.txt) with the build's
programs in the environment:

    DORVEL_PROGRAM            dorvel of the build (its folder is put first on PATH)
    DORVEL_LIBRARY            libDorvel of the build (the playbooks pass it as the option library)
    DORVEL_PRINTER_SIM        dorvel-printer-sim of the build
    DORVEL_TEST_COLLECTIONS   the tree's contrib/ansible (ANSIBLE_COLLECTIONS_PATH)
    DORVEL_TEST_VERSION       the project's version

Every playbook runs ansible-playbook on this machine only: the inventory is
localhost with the local connection, and the printers are dorvel-printer-sim
on 127.0.0.1. Without ansible-playbook the tests are skipped (exit 77).
"""

import json
import os
import re
import selectors
import shutil
import signal
import socket
import subprocess
import time
from typing import Dict, Iterator, List, Optional, Tuple

import pytest
import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
PLAYBOOKS = os.path.join(HERE, "playbooks")
# The factory values of slots 0 to 7 (settings 119 to 126) of every simulated printer.
FACTORY = {"0": 1, "1": 3, "2": 2, "3": 5, "4": 1, "5": 0, "6": 4, "7": 10}
# What dorvel apply says of a printer that does not answer.
NO_REPLY = ("RESULT_NO_REPLY (-64): The printer sent nothing back: check that it is switched on, online and "
            "connected to this port, that the line settings (--baud, --parity, --flow) match the printer's, "
            "and try a longer --timeout. Nothing was written.")
# Ansible counts a task whose failure is ignored as ok and as ignored.
IGNORED = {"changed": 0, "failures": 0, "ignored": 1, "ok": 1, "rescued": 0, "skipped": 0, "unreachable": 0}


def stats(changed: int, ok: int = 1) -> Dict[str, int]:
    """A host's stats after tasks that all went well."""
    return {"changed": changed, "failures": 0, "ignored": 0, "ok": ok, "rescued": 0, "skipped": 0, "unreachable": 0}


# A bound for the steps that wait for another process; never reached when all is well.
WAIT_S = 30


def pytest_configure(config: pytest.Config) -> None:
    if shutil.which("ansible-playbook") is None:
        pytest.exit("ansible-playbook is not installed (Debian package ansible-core): "
                    "the tests of the Ansible collection are skipped", returncode=77)


# A line of the simulator's log about a connection: the printer, the host's
# address, and what became of the connection.
CONNECTION = re.compile(r"dorvel-printer-sim: ([^ ]+): connection from ([^ ]+) (opened|closed .*)")


def connection_events(lines: List[str], what: str = "") -> List[Tuple[str, str, str]]:
    """(printer, host, "opened" or "closed") for each line about a connection
    (only those of one kind when what names it)."""
    events = []
    for line in lines:
        match = CONNECTION.fullmatch(line)
        if match:
            event = (match.group(1), match.group(2), match.group(3).split(" ")[0])
            if what in ("", event[2]):
                events.append(event)
    return events


def open_connections(lines: List[str]) -> List[str]:
    """The connections the lines log opened and not closed, as "PRINTER HOST":
    each close is matched with an open by the printer and the host's address
    (a host's port may come again in a later connection)."""
    still_open: Dict[Tuple[str, str], int] = {}
    for printer, host, what in connection_events(lines):
        still_open[(printer, host)] = still_open.get((printer, host), 0) + (1 if what == "opened" else -1)
    return sorted("%s %s" % key for key, count in still_open.items() if count > 0)


def environment_value(name: str) -> str:
    value = os.environ.get(name)
    if not value:
        pytest.fail(name + " is not set: run these tests through CTest (see conftest.py)")
    return value


class Fleet:
    """dorvel-printer-sim --printers N on 127.0.0.1, its log in a file."""

    def __init__(self, directory: str, count: int, options: List[str]) -> None:
        self.log_path = os.path.join(directory, "sim-%d.log" % id(self))
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [environment_value("DORVEL_PRINTER_SIM"), "--printers", str(count), *options],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log)
        self.endpoints = self._read_endpoints(count)
        self.ports = ["tcp://" + endpoint for endpoint in self.endpoints]
        self._mark = 0

    def _read_endpoints(self, count: int) -> List[str]:
        assert self.process.stdout is not None
        lines = b""
        deadline = time.monotonic() + WAIT_S
        with selectors.DefaultSelector() as selector:
            selector.register(self.process.stdout, selectors.EVENT_READ)
            while lines.count(b"\n") < count:
                left = deadline - time.monotonic()
                if left <= 0 or not selector.select(left):
                    self.stop()
                    pytest.fail("dorvel-printer-sim printed %r in %d s: %s" % (lines, WAIT_S, self.log()))
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    self.stop()
                    pytest.fail("dorvel-printer-sim ended after %r: %s" % (lines, self.log()))
                lines += chunk
        endpoints = []
        for line in lines.decode().splitlines():
            match = re.fullmatch(r"listening on (127\.0\.0\.1:\d+)", line)
            assert match, line
            endpoints.append(match.group(1))
        return endpoints

    def log(self) -> str:
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def _whole_lines(self) -> str:
        """The log up to its last finished line."""
        text = self.log()
        return text[:text.rfind("\n") + 1]

    def mark(self) -> None:
        """Later calls of since_mark see only what is logged from here on.
        The simulator logs a connection's close when it sees it, which may be
        after the host has exited: the mark waits until every connection
        opened so far is logged closed, so that no close of an earlier run
        falls after it."""
        deadline = time.monotonic() + WAIT_S
        while True:
            text = self._whole_lines()
            still_open = open_connections(text.splitlines())
            if not still_open:
                self._mark = len(text)
                return
            if time.monotonic() > deadline:
                pytest.fail("connections of dorvel-printer-sim still open after %d s: %s" % (WAIT_S, still_open))
            time.sleep(0.01)

    def since_mark(self, printer: int, connections: int = 1) -> List[str]:
        """The lines logged for one printer since the mark, once at least
        that many connections to it are logged opened and each of them is
        logged closed (matched by the host's address), without the printer's
        name and with the host's port as PORT."""
        prefix = "dorvel-printer-sim: %s: " % self.endpoints[printer]
        deadline = time.monotonic() + WAIT_S
        while True:
            lines = [line for line in self._whole_lines()[self._mark:].splitlines() if line.startswith(prefix)]
            if len(connection_events(lines, "opened")) >= connections and not open_connections(lines):
                return [re.sub(r"(from 127\.0\.0\.1):\d+", r"\1:PORT", line[len(prefix):]) for line in lines]
            if time.monotonic() > deadline:
                pytest.fail("%d connection(s) of %s not all logged opened and closed after %d s: %s"
                            % (connections, prefix, WAIT_S, lines))
            time.sleep(0.01)

    def stop(self) -> int:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(WAIT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process.stdout is not None:
            self.process.stdout.close()
        return self.process.returncode


@pytest.fixture
def fleet(tmp_path) -> Iterator:  # type: ignore[no-untyped-def]
    """Starts a fleet of simulated printers: fleet(count, *options); stops them all at the end."""
    started: List[Fleet] = []

    def start(count: int = 3, *options: str) -> Fleet:
        started.append(Fleet(str(tmp_path), count, list(options)))
        return started[-1]

    yield start
    for one in started:
        assert one.stop() == 0, one.log()


@pytest.fixture
def closed_port() -> Iterator[str]:
    """A loopback TCP port that refuses connections: bound, so that no one
    else takes it during the test, and not listening."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as holder:
        holder.bind(("127.0.0.1", 0))
        yield "tcp://127.0.0.1:%d" % holder.getsockname()[1]


class Ansible:
    """ansible-playbook and ansible-doc with a private home, temporary folder
    and configuration, the tree's collection, and the build's dorvel first on PATH."""

    def __init__(self, directory: str) -> None:
        self.directory = directory
        home = os.path.join(directory, "home")
        os.makedirs(home)
        config = os.path.join(directory, "ansible.cfg")
        with open(config, "w") as file:
            file.write("[defaults]\n")
        self.inventory = os.path.join(directory, "inventory")
        with open(self.inventory, "w") as file:
            file.write("localhost ansible_connection=local ansible_python_interpreter=/usr/bin/python3\n")
        self.dorvel = environment_value("DORVEL_PROGRAM")
        self.library = environment_value("DORVEL_LIBRARY")
        env = {key: value for key, value in os.environ.items()
               if not key.startswith("ANSIBLE_") and key not in ("DORVEL_PORT", "DORVEL_CONFIG")}
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "ANSIBLE_CONFIG": config,
            "ANSIBLE_COLLECTIONS_PATH": environment_value("DORVEL_TEST_COLLECTIONS"),
            "ANSIBLE_COLLECTIONS_SCAN_SYS_PATH": "false",
            "ANSIBLE_LOCAL_TEMP": os.path.join(directory, "local-tmp"),
            "ANSIBLE_REMOTE_TEMP": os.path.join(directory, "remote-tmp"),
            "ANSIBLE_NOCOLOR": "1",
            "ANSIBLE_RETRY_FILES_ENABLED": "false",
            "PATH": os.path.dirname(self.dorvel) + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
        })
        self.env = env

    def playbook(self, name: str, variables: Dict, *options: str, inventory: str = "") -> "Run":
        """Runs playbooks/NAME with the variables (and dorvel_library), its
        output by the callback result_document (callback_plugins/), on
        localhost or on the hosts of another inventory."""
        # YAML, so that the keys of settings stay numbers where a test gives numbers.
        path = os.path.join(self.directory, "vars-%d.yml" % time.monotonic_ns())
        with open(path, "w") as file:
            yaml.safe_dump(dict(variables, dorvel_library=self.library), file)
        done = subprocess.run(
            ["ansible-playbook", "-i", inventory or self.inventory, "-e", "@" + path, *options, os.path.join(PLAYBOOKS, name)],
            env=dict(self.env, ANSIBLE_STDOUT_CALLBACK="result_document",
                     ANSIBLE_CALLBACK_PLUGINS=os.path.join(HERE, "callback_plugins")),
            stdin=subprocess.DEVNULL,
            capture_output=True, text=True, timeout=300)
        return Run(done)

    def inventory_list(self, source: str, **env: str) -> subprocess.CompletedProcess:
        """ansible-inventory --list of one source, failing when it cannot be parsed, with more environment."""
        return subprocess.run(["ansible-inventory", "-i", source, "--list"],
                              env=dict(self.env, ANSIBLE_INVENTORY_UNPARSED_FAILED="true", **env),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)

    def doc(self, *args: str) -> subprocess.CompletedProcess:
        return subprocess.run(["ansible-doc", *args], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=300)


# What Ansible adds to every result of a module, beside the module's own keys.
ANSIBLE_KEYS = {"invocation", "item", "ansible_loop_var", "stderr_lines", "failed", "changed"}


class Run:
    """One ansible-playbook run: its exit status and the document of the callback result_document."""

    def __init__(self, done: subprocess.CompletedProcess) -> None:
        self.returncode = done.returncode
        self.stderr = done.stderr
        try:
            self.document = json.loads(done.stdout.splitlines()[-1])
        except (ValueError, IndexError):
            pytest.fail("ansible-playbook printed no JSON (exit %d): %s\n%s"
                        % (done.returncode, done.stdout, done.stderr))

    def stats(self, host: str = "localhost") -> Dict:
        return self.document["stats"][host]

    def task(self, name: str, host: str = "localhost") -> Dict:
        """The result of the task of that name on that host, as the callback recorded it."""
        return self._record(name, host)["result"]

    def outcome(self, name: str, host: str = "localhost") -> str:
        """ok, failed, ignored (a failure let go by ignore_errors), skipped or unreachable."""
        return self._record(name, host)["outcome"]

    def _record(self, name: str, host: str) -> Dict:
        for task in self.document["tasks"]:
            if task["name"] == name and task["host"] == host:
                return task
        pytest.fail("no task %r on %s in %s" % (name, host, json.dumps(self.document, indent=1)))

    def items(self, name: str) -> List[Dict]:
        """The results of a looped task, each as the module returned it
        (Ansible's own keys left out) with its changed and failed."""
        return [module_result(result) for result in self.task(name)["results"]]


def profile(settings: Dict) -> Dict[str, int]:
    """Settings as the module's results give them: slots and values as "0": 7."""
    return {str(slot): int(value) for slot, value in settings.items()}


def expected(port: str, settings: Dict, values: Dict[str, int], dry_run: bool = False,
             printer: Optional[str] = None) -> Dict:
    """The module's result for a printer holding values, given settings."""
    wanted = profile(settings)
    before = {slot: values[slot] for slot in wanted}
    differing = sorted(int(slot) for slot in wanted if values[slot] != wanted[slot])
    changes = [{"slot": slot, "setting": 119 + slot, "before": values[str(slot)], "after": wanted[str(slot)],
                "verified": not dry_run, "read_back": None if dry_run else wanted[str(slot)],
                "read_result": None if dry_run else "RESULT_OK"} for slot in differing]
    state = "unchanged" if not differing else "would_change" if dry_run else "changed"
    return {"changed": bool(differing), "failed": False, "state": state, "before": before, "after": wanted,
            "changes": changes, "may_be_in_setting_mode": False, "port": port, "printer": printer, "exit_status": 0}


def reads_only(settings: Dict, values: Dict[str, int]) -> List[str]:
    """A printer's log for a run that reads the slots of settings and writes nothing."""
    reads = ["value request %d -> %d" % (119 + slot, values[str(slot)]) for slot in sorted(map(int, settings))]
    return ["connection from 127.0.0.1:PORT opened", *reads, "connection from 127.0.0.1:PORT closed by the host"]


def no_reply_stderr(label: str, stderr: str) -> List[str]:
    """The first and last lines of what dorvel apply writes on stderr for a silent printer."""
    lines = stderr.splitlines()
    return [lines[0][:len("dorvel: %s: apply: slot 0 (setting 119) could not be read: RESULT_NO_REPLY (-64)" % label)],
            lines[-1]]


def module_result(result: Dict) -> Dict:
    own = {key: value for key, value in result.items() if key not in ANSIBLE_KEYS and not key.startswith("_ansible")}
    return dict(own, changed=result.get("changed"), failed=result.get("failed", False))


@pytest.fixture
def ansible(tmp_path) -> Ansible:  # type: ignore[no-untyped-def]
    return Ansible(str(tmp_path / "ansible"))


def read_values(port: str) -> Dict[str, int]:
    """All eight slots of a printer as dorvel get --json reads them."""
    done = subprocess.run([environment_value("DORVEL_PROGRAM"), "--json", "--port", port, "get"],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr
    entry = json.loads(done.stdout)["printers"][0]
    return {str(item["slot"]): item["value"] for item in entry["settings"]}
