"""python3 -m dorvel: the package's small command line, as a process, with
dorvel's options, units, messages and exit statuses."""

import os
import signal
import subprocess
import sys
import time
from typing import Dict, List, Optional, Tuple

import pytest

from conftest import commands, wait_for_log

pytestmark = pytest.mark.usefixtures("port_library")

CONTROL = "printer-control 20 (standard mode, reset layout and font)"
WRITE_NOTICE = ("dorvel: interrupted: finishing the write so that the printer leaves its setting mode "
                "(a second signal ends dorvel at once)\n")


def run(*arguments: str, env: Optional[Dict[str, str]] = None, **options: object) -> Tuple[int, str, str]:
    done = subprocess.run([sys.executable, "-m", "dorvel", *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60, check=False, env=env, **options)  # type: ignore[call-overload]
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def start(*arguments: str) -> "subprocess.Popen[str]":
    return subprocess.Popen([sys.executable, "-m", "dorvel", *arguments], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


FACTORY_TEXT = "".join("slot %d  setting %d  value %d\n" % (slot, 119 + slot, value)
                       for slot, value in enumerate([1, 3, 2, 5, 1, 0, 4, 10]))


def test_get_set_ring(sim) -> None:  # type: ignore[no-untyped-def]
    assert run("-p", sim.uri, "get") == (0, FACTORY_TEXT, "")
    assert run("--port", sim.uri, "set", "0=7", "3=0x20") == (
        0, "slot 0  setting 119  value 7  verified\nslot 3  setting 122  value 32  verified\n", "")
    # The options go before or after the command, as dorvel's do.
    assert run("get", "3", "0", "-p", sim.uri, "--timeout", "5000") == (
        0, "slot 0  setting 119  value 7\nslot 3  setting 122  value 32\n", "")
    assert run("-p", sim.uri, "set", "--no-verify", "1=010") == (0, "slot 1  setting 120  value 10\n", "")
    assert run("-p", sim.uri, "ring", "1", "3") == (0, "ring command sent (first 0x01, second 0x03)\n", "")
    assert commands(wait_for_log(sim, "closed by the host", 5))[-4:] == [
        "value request 119 -> 7", CONTROL, "ring 01 03", CONTROL]


def test_the_port_from_dorvel_port_else_the_built_in_simulator(sim, tmp_path) -> None:  # type: ignore[no-untyped-def]
    env = dict(os.environ, DORVEL_PORT=sim.uri)
    assert run("get", "0", env=env) == (0, "slot 0  setting 119  value 1\n", "")
    assert run("get", "0", env=dict(os.environ, DORVEL_PORT="bogus")) == (
        2, "", "dorvel: DORVEL_PORT bogus: unknown transport; use sim, sim:FILE, tcp://HOST[:PORT], a serial device "
               "such as /dev/ttyUSB0 (or serial:PATH), or a USB printer device such as /dev/usb/lp0 (or usblp:PATH)\n")
    env = dict(os.environ, HOME=str(tmp_path), XDG_STATE_HOME=str(tmp_path / "state"))
    env.pop("DORVEL_PORT", None)
    assert run("set", "2=9", env=env) == (0, "slot 2  setting 121  value 9  verified\n",
                                          "dorvel: no printer chosen (no --port or DORVEL_PORT): using the built-in "
                                          "simulated printer\n")
    assert run("-q", "get", "2", env=env) == (0, "slot 2  setting 121  value 9\n", "")
    assert (tmp_path / "state" / "dorvel" / "sim-state").is_file()


def test_the_timeout_is_in_milliseconds(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(faults=["no-reply"])
    begun = time.monotonic()
    status, out, err = run("-p", sim.uri, "--timeout", "200", "get", "0")
    elapsed = time.monotonic() - begun
    assert (status, out) == (1, "")
    assert err == "dorvel: reading slot 0 (setting 119): RESULT_NO_REPLY (-64): the printer sent nothing back\n"
    # Well under the default wait of 2000 ms: 200 is milliseconds, not seconds.
    assert elapsed < 1.9, elapsed


def test_a_failed_get_prints_what_it_read(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(faults=["no-reply"], fault_setting=121)
    status, out, err = run("--timeout", "200", "-p", sim.uri, "get")
    assert (status, out) == (1, FACTORY_TEXT[:FACTORY_TEXT.index("slot 2")])
    assert err == "dorvel: reading slot 2 (setting 121): RESULT_NO_REPLY (-64): the printer sent nothing back\n"
    assert commands(wait_for_log(sim, "closed by the host")) == [
        "value request 119 -> 1", "value request 120 -> 3", "value request 121 -> 2"]


def test_a_verify_mismatch_exits_1(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(faults=["ignore-writes"])
    status, out, err = run("-p", sim.uri, "set", "0=7")
    assert (status, out) == (1, "")
    assert err == "dorvel: the values written did not all read back: slot 0 (setting 119) written 7, read back 1\n"


def test_a_read_back_that_fails_names_its_slot(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(faults=["no-reply"], fault_setting=122)
    status, out, err = run("-p", sim.uri, "--timeout", "200", "set", "0=7", "3=8")
    assert (status, out) == (1, "slot 0  setting 119  value 7  verified\n")
    assert err == ("dorvel: written, but reading slot 3 (setting 122) back failed: RESULT_NO_REPLY (-64): the "
                   "printer sent nothing back\n")


# Refused command lines, each also given to dorvel: the same message (but for
# the program named in the pointer to the help) and the same exit status 2,
# and nothing sent.
BAD_COMMAND_LINES = [
    ["get", "8"],
    ["get", "+1"],
    ["get", " 1"],
    ["get", "1.0"],
    ["get", "0x"],
    ["set", "0"],
    ["set", "8=1"],
    ["set", "0=65536"],
    ["set", "0=-1"],
    ["set", "0=1", "0x0=2"],
    ["ring", "1", "0x100"],
    ["ring", "256", "1"],
    ["--timeout", "inf", "get"],
    ["--timeout", "nan", "get"],
    ["--timeout", "0", "get"],
    ["--timeout", "600001", "get"],
    ["--timeout", "0.5", "get"],
    ["--timeout", "1e3", "get"],
    ["--gap", "10001", "get"],
    ["--gap", "0x2711", "get"],
    ["-p", "bogus://192.0.2.10", "get"],
    ["-p", "tcp://127.0.0.1:99999", "get"],
    ["-p", "tcp://:9100", "get"],
    ["-p", "sim:", "get"],
    ["get", "0", "--bogus"],
    ["--time", "5", "get"],
]


@pytest.mark.parametrize("arguments", BAD_COMMAND_LINES, ids=[" ".join(a) for a in BAD_COMMAND_LINES])
def test_a_bad_command_line_is_refused_as_dorvel_refuses_it(sim, arguments: List[str]) -> None:  # type: ignore[no-untyped-def]
    dorvel_program = os.environ.get("DORVEL_CLI")
    if not dorvel_program:
        pytest.skip("DORVEL_CLI does not name dorvel (CTest sets it)")
    line = arguments if "-p" in arguments else ["-p", sim.uri] + arguments
    status, out, err = run(*line)
    theirs = subprocess.run([dorvel_program, *line], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                            check=False)
    assert (status, out) == (2, "")
    assert theirs.returncode == 2
    assert err == theirs.stderr.decode().replace("(see dorvel --help)", "(see python3 -m dorvel --help)")
    sim.stop()
    assert "connection from" not in sim.log()


@pytest.mark.parametrize("arguments,message", [
    ([], "dorvel: no command given\nusage: python3 -m dorvel [OPTIONS] get [SLOT...]\n"),
    (["gte"], "dorvel: unknown command 'gte'\nusage: python3 -m dorvel [OPTIONS] get [SLOT...]\n"),
    (["tcp://192.0.2.10", "get"],
     "dorvel: unknown command 'tcp://192.0.2.10': the port goes with -p, as python3 -m dorvel -p tcp://192.0.2.10 "
     "get\nusage: python3 -m dorvel [OPTIONS] get [SLOT...]\n"),
    (["-p", "sim:a", "-p", "sim:b", "get"],
     "dorvel: --port is given more than once: python3 -m dorvel drives one printer (dorvel drives several) "
     "(see python3 -m dorvel --help)\n"),
    (["set"], "dorvel: set: name at least one SLOT=VALUE, as 2=5 (see python3 -m dorvel --help)\n"),
])
def test_usage_errors(arguments: List[str], message: str) -> None:
    status, out, err = run(*arguments)
    assert (status, out) == (2, "")
    assert err.startswith(message), err


def test_a_port_that_cannot_be_opened_exits_3(sim) -> None:  # type: ignore[no-untyped-def]
    uri = sim.uri
    sim.stop()
    status, out, err = run("-p", uri, "get")
    assert (status, out) == (3, "")
    assert err.startswith("dorvel: cannot open %s: " % uri) and err.endswith("(DORVEL_PORT_ERR_REFUSED -4)\n")


def test_no_library_exits_4(sim, monkeypatch) -> None:  # type: ignore[no-untyped-def]
    monkeypatch.setenv("DORVEL_LIBRARY", "/nowhere/libDorvel.so.1")
    status, out, err = run("-p", sim.uri, "get")
    assert (status, out) == (4, "")
    assert err.startswith("dorvel: cannot load /nowhere/libDorvel.so.1 (named by DORVEL_LIBRARY): ")


# ---------------------------------------------------------------------------
# stdout that cannot be written: exit 5
# ---------------------------------------------------------------------------


@pytest.mark.parametrize("arguments", [["get"], ["--help"]])
def test_a_full_disk_exits_5_with_one_message(sim, arguments: List[str]) -> None:  # type: ignore[no-untyped-def]
    with open("/dev/full", "w") as full:
        done = subprocess.run([sys.executable, "-m", "dorvel", "-p", sim.uri, *arguments], stdout=full,
                              stderr=subprocess.PIPE, timeout=60, check=False)
    assert done.returncode == 5
    assert done.stderr.decode() == "dorvel: cannot write the output to stdout: No space left on device\n"


def test_a_closed_pipe_exits_5_quietly(sim) -> None:  # type: ignore[no-untyped-def]
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        done = subprocess.run([sys.executable, "-m", "dorvel", "-p", sim.uri, "get"], stdout=write_end,
                              stderr=subprocess.PIPE, timeout=60, check=False)
    finally:
        os.close(write_end)
    assert (done.returncode, done.stderr.decode()) == (5, "")


def test_a_printer_failure_wins_over_the_output(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(faults=["no-reply"], fault_setting=120)
    with open("/dev/full", "w") as full:
        done = subprocess.run([sys.executable, "-m", "dorvel", "-p", sim.uri, "--timeout", "200", "get"],
                              stdout=full, stderr=subprocess.PIPE, timeout=60, check=False)
    assert done.returncode == 1
    assert done.stderr.decode() == (
        "dorvel: reading slot 1 (setting 120): RESULT_NO_REPLY (-64): the printer sent nothing back\n"
        "dorvel: cannot write the output to stdout: No space left on device\n")


# ---------------------------------------------------------------------------
# Signals: the library call under way finishes, then no further call
# ---------------------------------------------------------------------------

SIGNALS = [(signal.SIGINT, 130, "SIGINT"), (signal.SIGTERM, 143, "SIGTERM"), (signal.SIGHUP, 129, "SIGHUP")]


@pytest.mark.parametrize("number,status,name", SIGNALS, ids=[name for _, _, name in SIGNALS])
def test_a_signal_during_a_set_lets_the_printer_leave_its_setting_mode(simulator, number: int, status: int,
                                                                       name: str) -> None:
    # Each reply comes late: the signal arrives while the set runs.
    sim = simulator(reply_delay_ms=300)
    program = start("-p", sim.uri, "--timeout", "10000", "set", "0=7", "3=9")
    wait_for_log(sim, "mode-enter")
    program.send_signal(number)
    out, err = program.communicate(timeout=60)
    assert (program.returncode, out) == (status, "")
    assert err == WRITE_NOTICE + (
        "dorvel: interrupted by %s: the write finished; slots 0, 3 (settings 119, 122) not verified\n" % name)
    # The write ran to its end, mode-exit included; nothing was read back.
    assert commands(wait_for_log(sim, "closed by the host")) == [
        CONTROL, "mode-enter (setting mode)", "set-values 119=7 122=9", "mode-exit (normal mode)"]


def test_a_second_signal_ends_the_set_at_once_with_a_warning(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(reply_delay_ms=5000)
    program = start("-p", sim.uri, "--timeout", "20000", "set", "0=7")
    wait_for_log(sim, "mode-enter")
    program.send_signal(signal.SIGTERM)
    assert program.stderr is not None
    assert program.stderr.readline() == WRITE_NOTICE
    program.send_signal(signal.SIGINT)
    out, err = program.communicate(timeout=60)
    assert (program.returncode, out) == (130, "")
    assert err == ("dorvel: second signal: exiting at once; the printer may be left in its setting mode, where it "
                   "prints nothing: run the set again, or switch the printer off and on\n")


def test_a_signal_during_a_get_stops_before_the_next_slot(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(reply_delay_ms=200)
    program = start("-p", sim.uri, "--timeout", "10000", "get")
    wait_for_log(sim, "value request 120")
    program.send_signal(signal.SIGINT)
    out, err = program.communicate(timeout=60)
    asked = commands(wait_for_log(sim, "closed by the host"))
    # What was asked for was read and printed; no slot after it was asked for.
    count = len(asked)
    assert 2 <= count < 8 and asked == ["value request %d -> %d" % (119 + slot, value) for slot, value in
                                        enumerate([1, 3, 2, 5, 1, 0, 4, 10][:count])]
    assert (program.returncode, out) == (130, FACTORY_TEXT[:FACTORY_TEXT.index("slot %d" % count)])
    not_read = list(range(count, 8))
    assert err == "dorvel: interrupted by SIGINT: %s %s (%s %s) not read\n" % (
        "slot" if len(not_read) == 1 else "slots", ", ".join(map(str, not_read)),
        "setting" if len(not_read) == 1 else "settings", ", ".join(str(119 + slot) for slot in not_read))


def test_a_signal_during_the_ring_check_sends_no_ring(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(reply_delay_ms=500)
    program = start("-p", sim.uri, "--timeout", "10000", "ring", "1", "3")
    wait_for_log(sim, "value request 119")
    program.send_signal(signal.SIGHUP)
    out, err = program.communicate(timeout=60)
    assert (program.returncode, out) == (129, "")
    assert err == "dorvel: interrupted by SIGHUP before the ring command was sent\n"
    assert commands(wait_for_log(sim, "closed by the host")) == ["value request 119 -> 1"]
