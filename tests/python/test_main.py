"""python3 -m dorvel: the package's small command line, as a process."""

import subprocess
import sys
from typing import List, Tuple

import pytest

pytestmark = pytest.mark.usefixtures("port_library")


def run(*arguments: str) -> Tuple[int, str, str]:
    done = subprocess.run([sys.executable, "-m", "dorvel", *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60, check=False)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


FACTORY_TEXT = "".join("slot %d  setting %d  value %d\n" % (slot, 119 + slot, value)
                       for slot, value in enumerate([1, 3, 2, 5, 1, 0, 4, 10]))


def test_get_set_ring(sim) -> None:  # type: ignore[no-untyped-def]
    assert run(sim.uri, "get") == (0, FACTORY_TEXT, "")
    assert run(sim.uri, "set", "0=7", "3=0x20") == (
        0, "slot 0  setting 119  value 7  verified\nslot 3  setting 122  value 32  verified\n", "")
    assert run(sim.uri, "get", "3", "0") == (0, "slot 0  setting 119  value 7\nslot 3  setting 122  value 32\n", "")
    assert run(sim.uri, "ring", "1", "3") == (0, "ring command sent (first 0x01, second 0x03)\n", "")


def test_a_failed_get_prints_what_it_read(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(faults=["no-reply"], fault_setting=121)
    status, out, err = run("--timeout", "0.2", sim.uri, "get")
    assert (status, out) == (1, FACTORY_TEXT[:FACTORY_TEXT.index("slot 2")])
    assert err == "dorvel: reading slot 2 (setting 121): RESULT_NO_REPLY (-64): the printer sent nothing back\n"


def test_a_verify_mismatch_exits_1(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(faults=["ignore-writes"])
    status, out, err = run(sim.uri, "set", "0=7")
    assert (status, out) == (1, "")
    assert err == "dorvel: the values written did not all read back: slot 0 (setting 119) written 7, read back 1\n"


@pytest.mark.parametrize("arguments,message", [
    (["get", "8"], "dorvel: slot: want a number from 0 to 7 (decimal or 0x hex), not '8'\n"),
    (["set", "0"], "dorvel: set: want SLOT=VALUE, not '0'\n"),
    (["set", "0=65536"], "dorvel: value: want a number from 0 to 65535 (decimal or 0x hex), not '65536'\n"),
    (["ring", "1", "0x100"], "dorvel: second: want a number from 0 to 255 (decimal or 0x hex), not '0x100'\n"),
])
def test_a_bad_command_line_sends_nothing(sim, arguments: List[str], message: str) -> None:  # type: ignore[no-untyped-def]
    assert run(sim.uri, *arguments) == (2, "", message)
    sim.stop()
    assert "connection from" not in sim.log()


def test_usage_errors_and_port_errors(sim, refusing_uri) -> None:  # type: ignore[no-untyped-def]
    status, out, err = run(sim.uri)
    assert (status, out) == (2, "") and "COMMAND" in err
    uri = refusing_uri
    status, out, err = run(uri, "get")
    assert (status, out) == (3, "")
    assert err.startswith("dorvel: cannot open %s: " % uri) and err.endswith("(DORVEL_PORT_ERR_REFUSED -4)\n")


def test_no_library_exits_4(sim, monkeypatch) -> None:  # type: ignore[no-untyped-def]
    monkeypatch.setenv("DORVEL_LIBRARY", "/nowhere/libDorvel.so.1")
    status, out, err = run(sim.uri, "get")
    assert (status, out) == (4, "")
    assert err.startswith("dorvel: cannot load /nowhere/libDorvel.so.1 (named by DORVEL_LIBRARY): ")
