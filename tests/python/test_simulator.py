"""dorvel.Simulator: start, wait for the port, stop, find the program."""

import gc
import os
import re
import signal
import socket
import stat
import subprocess
import sys
import threading
import time
from typing import List

import pytest

import dorvel
from dorvel import _simulator

from conftest import wait_for_log


def script(tmp_path, text: str) -> str:  # type: ignore[no-untyped-def]
    path = tmp_path / "fake-sim"
    path.write_text("#!/bin/sh\n" + text + "\n")
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return str(path)


def test_start_serve_and_stop() -> None:
    with dorvel.Simulator() as sim:
        assert re.fullmatch(r"tcp://127\.0\.0\.1:\d+", sim.uri), sim.uri
        assert sim.address == sim.uri[len("tcp://"):] and 0 < sim.port < 65536
        port = sim.port
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            wait_for_log(sim, "opened")
        assert sim.returncode is None and sim.pid is not None and sim.pid > 0
        sim.stop()
        assert sim.returncode == 0
        assert sim.log().splitlines()[-1] == "dorvel-printer-sim: stopped (SIGTERM); 0 unrecognised byte(s)"
        with pytest.raises(ValueError, match="not running"):
            sim.uri
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
    assert sim.log() == ""


def test_two_at_once_get_ports_of_their_own() -> None:
    with dorvel.Simulator() as first, dorvel.Simulator() as second:
        assert first.port != second.port


def test_options_become_the_programs_options() -> None:
    sim = dorvel.Simulator(values={0: 5, 7: 0x20}, faults=["no-reply", "garbled"], reply_delay_ms=300,
                           fault_setting=121, clamp_writes=9, split_reply=3, drop_after=4, idle_timeout=0)
    assert sim.arguments == ["--listen", "127.0.0.1:0", "--set", "0=5", "--set", "7=32",
                             "--fault", "no-reply", "--fault", "garbled", "--reply-delay", "300",
                             "--fault-setting", "121", "--clamp-writes", "9", "--split-reply", "3",
                             "--drop-after", "4", "--idle-timeout", "0"]
    assert dorvel.Simulator(faults="ignore-writes").arguments[-2:] == ["--fault", "ignore-writes"]


@pytest.mark.parametrize("options,message", [
    # Slots 0 to 7, as everywhere in the package; a setting number is refused.
    ({"values": {119: 5}}, "a slot must be an integer from 0 to 7 (slot i is the printer's setting 119 + i), "
                           "not 119"),
    ({"values": {8: 1}}, "a slot must be an integer from 0 to 7 (slot i is the printer's setting 119 + i), not 8"),
    ({"values": {-1: 1}}, "a slot must be an integer from 0 to 7 (slot i is the printer's setting 119 + i), not -1"),
    ({"values": {"0": 1}}, "a slot must be an integer from 0 to 7 (slot i is the printer's setting 119 + i), "
                           "not '0'"),
    ({"values": {True: 1}}, "a slot must be an integer from 0 to 7 (slot i is the printer's setting 119 + i), "
                            "not True"),
    ({"values": {0: 65536}}, "the value of slot 0 must be an integer from 0 to 65535, not 65536"),
    ({"values": {0: "5"}}, "the value of slot 0 must be an integer from 0 to 65535, not '5'"),
    ({"faults": ["--pty"]}, "a fault must be a name"),
    ({"reply_delay_ms": -1}, "--reply-delay must be an integer from 0 to 600000, not -1"),
    ({"clamp_writes": True}, "--clamp-writes must be an integer"),
])
def test_bad_options_raise_value_error(options, message) -> None:  # type: ignore[no-untyped-def]
    with pytest.raises(ValueError) as raised:
        dorvel.Simulator(**options)
    assert str(raised.value).startswith(message), str(raised.value)


def test_values_are_slots(port_library) -> None:  # type: ignore[no-untyped-def]
    with dorvel.Simulator(values={0: 7, 7: 0x20}) as sim:
        with dorvel.open(sim.uri) as printer:
            assert printer.get() == {0: 7, 1: 3, 2: 2, 3: 5, 4: 1, 5: 0, 6: 4, 7: 32}


def test_a_fault_the_program_refuses_is_reported_with_its_message() -> None:
    with pytest.raises(dorvel.SimulatorError) as raised:
        with dorvel.Simulator(faults=["melted"]):
            pass
    assert re.match(r".*dorvel-printer-sim exited with status 2 before it listened: dorvel-printer-sim: .*melted",
                    str(raised.value), re.S), str(raised.value)


def test_a_program_that_names_no_port_is_stopped_after_the_start_timeout(tmp_path) -> None:  # type: ignore[no-untyped-def]
    program = script(tmp_path, "echo starting >&2\nexec sleep 30")
    sim = dorvel.Simulator(program=program, start_timeout=0.5)
    start = time.monotonic()
    with pytest.raises(dorvel.SimulatorError) as raised:
        sim.start()
    assert time.monotonic() - start < 10
    assert str(raised.value) == "%s named no port within 0.5 s; its log: starting" % program
    assert sim.returncode == -15


def test_a_program_that_ignores_sigterm_is_killed(tmp_path) -> None:  # type: ignore[no-untyped-def]
    program = script(tmp_path, "trap '' TERM\necho 'listening on 127.0.0.1:9'\nexec sleep 30")
    with dorvel.Simulator(program=program, stop_timeout=0.2) as sim:
        assert sim.uri == "tcp://127.0.0.1:9"
    assert sim.returncode == -9


def test_a_first_line_that_names_no_port_is_refused(tmp_path) -> None:  # type: ignore[no-untyped-def]
    program = script(tmp_path, "echo 'pty /dev/pts/9'\nexec sleep 30")
    with pytest.raises(dorvel.SimulatorError, match="first line is not"):
        dorvel.Simulator(program=program).start()


def test_the_program_is_found_by_its_variable_then_on_path(tmp_path, monkeypatch) -> None:  # type: ignore[no-untyped-def]
    program = os.environ["DORVEL_PRINTER_SIM"]
    assert _simulator.find_program() == program
    monkeypatch.setenv("DORVEL_PRINTER_SIM", str(tmp_path / "nothing"))
    with pytest.raises(dorvel.SimulatorError, match="DORVEL_PRINTER_SIM names .*nothing, which is not an executable"):
        dorvel.Simulator().start()
    monkeypatch.delenv("DORVEL_PRINTER_SIM")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "dorvel-printer-sim").symlink_to(program)
    monkeypatch.setenv("PATH", str(bin_dir))
    assert _simulator.find_program() == str(bin_dir / "dorvel-printer-sim")
    with dorvel.Simulator() as sim:
        assert sim.uri.startswith("tcp://127.0.0.1:")
    monkeypatch.setenv("PATH", str(tmp_path / "empty"))
    with pytest.raises(dorvel.SimulatorError, match="dorvel-printer-sim not found: not beside the package"):
        _simulator.find_program()


# ---------------------------------------------------------------------------
# A simulator never stopped does not outlive its object or its process
# ---------------------------------------------------------------------------


def refused_within(port: int, seconds: float = 10.0) -> bool:
    """Whether connecting to the port is refused, at the latest after
    seconds (a program's end takes a moment)."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=5).close()
        except ConnectionRefusedError:
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)


def end_stray(pid: int) -> None:
    """Kills a simulator that a failed test left running."""
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def test_a_simulator_collected_without_close_is_stopped() -> None:
    sim = dorvel.Simulator().start()
    port, pid = sim.port, sim._process.pid  # type: ignore[union-attr]
    try:
        del sim
        gc.collect()
        assert refused_within(port, 0.0)  # stopped and waited for
        with pytest.raises(ProcessLookupError):
            os.kill(pid, 0)
    finally:
        end_stray(pid)


# A script that starts a simulator, says where, and never stops it.
LEFT_RUNNING = """
import sys, time
import dorvel
sim = dorvel.Simulator().start()
print(sim.port, sim._process.pid, flush=True)
if sys.argv[1] == "sleep":
    time.sleep(60)
"""


def start_script(how: str) -> "subprocess.Popen[str]":
    return subprocess.Popen([sys.executable, "-c", LEFT_RUNNING, how], stdout=subprocess.PIPE, text=True)


def test_a_simulator_left_running_is_stopped_at_the_interpreters_exit() -> None:
    script = start_script("exit")
    out, _ = script.communicate(timeout=60)
    port, pid = (int(word) for word in out.split())
    try:
        assert script.returncode == 0
        assert refused_within(port, 0.0), "the simulator outlived the interpreter that started it"
    finally:
        end_stray(pid)


def test_a_simulator_ends_with_a_process_killed_with_sigkill() -> None:
    script = start_script("sleep")
    try:
        assert script.stdout is not None
        port, pid = (int(word) for word in script.stdout.readline().split())
    finally:
        script.kill()
        script.wait(60)
        if script.stdout is not None:
            script.stdout.close()
    try:
        assert refused_within(port), "the simulator outlived the process that started it, killed with SIGKILL"
    finally:
        end_stray(pid)


def test_a_simulator_started_by_a_thread_that_ends_keeps_running(port_library) -> None:  # type: ignore[no-untyped-def]
    # The parent-death signal follows the thread that forked: the thread
    # that starts a simulator may end long before it is stopped.
    started: List[dorvel.Simulator] = []
    worker = threading.Thread(target=lambda: started.append(dorvel.Simulator().start()))
    worker.start()
    worker.join(60)
    assert not worker.is_alive() and len(started) == 1
    sim = started[0]
    try:
        time.sleep(0.2)
        with dorvel.open(sim.uri) as printer:
            assert printer.get([0]) == {0: 1}
        assert sim.returncode is None
    finally:
        sim.close()
    assert sim.returncode == 0
