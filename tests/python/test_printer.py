"""dorvel.open and dorvel.Printer against dorvel-printer-sim over TCP and
against the built-in simulated printer (sim:FILE), through libDorvelPort."""

import gc
import threading
import time
from typing import Callable, List, Tuple

import pytest

import dorvel

from conftest import FACTORY, GET_PROGRESS, RING_PROGRESS, SET_PROGRESS, commands, wait_for_log

pytestmark = pytest.mark.usefixtures("port_library")

CONTROL = "printer-control 20 (standard mode, reset layout and font)"
SET_STEPS = [CONTROL, "mode-enter (setting mode)"]


@pytest.fixture(params=["tcp", "sim"])
def printer_uri(request, simulator, tmp_path) -> Callable[..., str]:  # type: ignore[no-untyped-def]
    """Makes the URI of a printer with the faults given, on either kind of
    simulator: dorvel-printer-sim over TCP, or the built-in sim:FILE."""

    def make(faults: Tuple[str, ...] = (), clamp_writes: int = -1, fault_setting: int = -1) -> str:
        if request.param == "tcp":
            sim = simulator(faults=list(faults), clamp_writes=None if clamp_writes < 0 else clamp_writes,
                            fault_setting=None if fault_setting < 0 else fault_setting)
            return sim.uri
        query = ["fault=" + fault for fault in faults]
        if clamp_writes >= 0:
            query.append("clamp-writes=%d" % clamp_writes)
        if fault_setting >= 0:
            query.append("fault-setting=%d" % fault_setting)
        uri = "sim:%s" % (tmp_path / "state")
        return uri + ("?" + "&".join(query) if query else "")

    return make


def closed_log(sim: dorvel.Simulator, connections: int = 1) -> List[str]:
    """The commands of the simulator's log once its connections closed."""
    return commands(wait_for_log(sim, "closed by the host", connections))


# ---------------------------------------------------------------------------
# get, set, ring on both kinds of printer
# ---------------------------------------------------------------------------


def test_get_reads_all_eight_in_slot_order(printer_uri) -> None:  # type: ignore[no-untyped-def]
    with dorvel.open(printer_uri()) as printer:
        values = printer.get()
        assert values == FACTORY and list(values) == list(range(8))
        some = printer.get([3, 0, 3])
        assert some == {0: 1, 3: 5} and list(some) == [0, 3]
        assert printer.get([]) == {}


def test_set_writes_and_reads_back(printer_uri) -> None:  # type: ignore[no-untyped-def]
    uri = printer_uri()
    with dorvel.open(uri) as printer:
        assert printer.set({3: 0x20, 0: 7}) is None
        assert printer.get() == {**FACTORY, 0: 7, 3: 32}
        printer.set({7: 65535}, verify=False)
    with dorvel.open(uri) as printer:
        assert printer.get([0, 3, 7]) == {0: 7, 3: 32, 7: 65535}


def test_ring_checks_then_rings(printer_uri) -> None:  # type: ignore[no-untyped-def]
    with dorvel.open(printer_uri()) as printer:
        assert printer.ring(1, 3) is None
        printer.ring(0, 255, check=False)


def test_what_goes_to_the_printer(sim) -> None:  # type: ignore[no-untyped-def]
    with dorvel.open(sim.uri) as printer:
        printer.get([2])
        printer.set({0: 7, 3: 0x20})
        printer.set({1: 9}, verify=False)
        printer.ring(1, 3)
        printer.ring(0x10, 0x20, check=False)
    assert closed_log(sim) == [
        "value request 121 -> 2",
        *SET_STEPS, "set-values 119=7 122=32", "mode-exit (normal mode)",
        "value request 119 -> 7", "value request 122 -> 32",
        *SET_STEPS, "set-values 120=9", "mode-exit (normal mode)",
        "value request 119 -> 7", CONTROL, "ring 01 03", CONTROL,
        CONTROL, "ring 10 20", CONTROL,
    ]


def test_sim_file_keeps_the_values(tmp_path) -> None:  # type: ignore[no-untyped-def]
    state = tmp_path / "state"
    with dorvel.open("sim:%s" % state) as printer:
        printer.set({5: 1234})
    assert state.is_file()
    with dorvel.open("sim:%s" % state) as printer:
        assert printer.get([5]) == {5: 1234}


def test_many_printers_at_once(tmp_path) -> None:  # type: ignore[no-untyped-def]
    reports: List[List[int]] = [[] for _ in range(16)]
    printers = [dorvel.open("sim:%s" % (tmp_path / ("state%d" % i)), progress=reports[i].append) for i in range(16)]
    try:
        gc.collect()  # the callbacks must outlive this: the engines keep their addresses
        for i, printer in enumerate(printers):
            printer.set({0: i})
        for i, printer in enumerate(printers):
            assert printer.get([0]) == {0: i}
    finally:
        for printer in printers:
            printer.close()
    assert all(report == SET_PROGRESS + GET_PROGRESS * 2 for report in reports)


# ---------------------------------------------------------------------------
# Progress
# ---------------------------------------------------------------------------


def test_progress_gets_the_librarys_percentages(printer_uri) -> None:  # type: ignore[no-untyped-def]
    seen: List[int] = []
    with dorvel.open(printer_uri(), progress=seen.append) as printer:
        printer.get([4])
        assert seen == GET_PROGRESS
        del seen[:]
        printer.get()
        assert seen == GET_PROGRESS * 8
        del seen[:]
        printer.set({0: 7, 1: 8})
        assert seen == SET_PROGRESS + GET_PROGRESS * 2
        del seen[:]
        printer.set({0: 7}, verify=False)
        assert seen == SET_PROGRESS
        del seen[:]
        printer.ring(1, 3)
        assert seen == GET_PROGRESS + RING_PROGRESS
        del seen[:]
        printer.ring(1, 3, check=False)
        assert seen == RING_PROGRESS


def test_what_the_progress_callback_raises_comes_out_of_the_call(sim) -> None:  # type: ignore[no-untyped-def]
    calls: List[int] = []

    def progress(percent: int) -> None:
        calls.append(percent)
        if percent == 25 and calls.count(25) == 1:
            raise KeyboardInterrupt("stop")

    with dorvel.open(sim.uri, progress=progress) as printer:
        with pytest.raises(KeyboardInterrupt, match="stop"):
            printer.get([0])
        # The call ran to its end; the reports after the failure were not passed on.
        assert calls == [0, 12, 25]
        assert printer.get([1]) == {1: 3}
        assert calls == [0, 12, 25] + GET_PROGRESS
    assert closed_log(sim) == ["value request 119 -> 1", "value request 120 -> 3"]


_HUNG: List[dorvel.Printer] = []
REENTRANT_CALLS = [
    ("close", lambda printer: printer.close()),
    ("get", lambda printer: printer.get([1])),
    ("set", lambda printer: printer.set({1: 9})),
    ("ring", lambda printer: printer.ring(1, 3)),
]


@pytest.mark.parametrize("name,use", REENTRANT_CALLS, ids=[name for name, _ in REENTRANT_CALLS])
def test_a_progress_callback_that_uses_its_printer_is_refused(sim, name, use) -> None:  # type: ignore[no-untyped-def]
    holder: List[dorvel.Printer] = []
    outcome: List[BaseException] = []

    def progress(percent: int) -> None:
        if percent == 0 and not outcome:
            use(holder[0])

    def run() -> None:
        try:
            holder[0].get([0])
        except BaseException as error:  # noqa: B902 - the test looks at it
            outcome.append(error)

    printer = dorvel.open(sim.uri, progress=progress)
    holder.append(printer)
    # In a thread of its own, so that a call waiting for itself fails the
    # test at the deadline instead of hanging it.
    caller = threading.Thread(target=run, daemon=True)
    caller.start()
    caller.join(30)
    if caller.is_alive():
        _HUNG.append(printer)  # not closed: the hung call holds it
        pytest.fail("Printer.%s() from the progress callback hung" % name)
    with printer:
        assert len(outcome) == 1 and type(outcome[0]) is RuntimeError, outcome
        assert str(outcome[0]) == (
            "Printer.%s() called from the progress callback of a call on the same printer (%s): a printer makes "
            "one call at a time; use it once that call has returned" % (name, sim.uri))
        # Nothing was closed or sent by the refused call; the printer works on.
        assert not printer.closed
        assert printer.get([0]) == {0: 1}
    assert closed_log(sim) == ["value request 119 -> 1"] * 2


def test_another_thread_waits_for_the_call_under_way(sim) -> None:  # type: ignore[no-untyped-def]
    # Only the callback's own thread is refused: another one waits its turn.
    started = threading.Event()
    results: List[object] = []

    def progress(percent: int) -> None:
        if percent == 0 and not started.is_set():
            started.set()
            time.sleep(0.2)

    with dorvel.open(sim.uri, progress=progress) as printer:
        other = threading.Thread(target=lambda: (started.wait(30), results.append(printer.get([1]))), daemon=True)
        other.start()
        assert printer.get([0]) == {0: 1}
        other.join(30)
        assert not other.is_alive()
    assert results == [{1: 3}]


# ---------------------------------------------------------------------------
# Wrong arguments: ValueError, and nothing sent
# ---------------------------------------------------------------------------

BAD_CALLS = [
    ("get", ([8],), {}, "a slot must be from 0 to 7, not 8"),
    ("get", ([0, -1],), {}, "a slot must be from 0 to 7, not -1"),
    ("get", (["0"],), {}, "a slot must be an integer from 0 to 7, not '0'"),
    ("get", ([True],), {}, "a slot must be an integer from 0 to 7, not True"),
    ("get", ("01",), {}, "slots must be integers from 0 to 7, not '01'"),
    ("set", ({8: 1},), {}, "a slot must be from 0 to 7, not 8"),
    ("set", ({0: 65536},), {}, "the value of slot 0 must be from 0 to 65535, not 65536"),
    ("set", ({0: 1, 1: -1},), {}, "the value of slot 1 must be from 0 to 65535, not -1"),
    ("set", ({0: 1.5},), {}, "the value of slot 0 must be an integer from 0 to 65535, not 1.5"),
    ("set", ({},), {}, "values is empty: name at least one slot to write"),
    ("set", ([(0, 1)],), {}, "values must be a mapping {slot: value}, not [(0, 1)]"),
    ("ring", (256, 0), {}, "first must be from 0 to 255, not 256"),
    ("ring", (0, -1), {}, "second must be from 0 to 255, not -1"),
    ("ring", (1.0, 3), {}, "first must be an integer from 0 to 255, not 1.0"),
]


def test_wrong_arguments_send_nothing(sim) -> None:  # type: ignore[no-untyped-def]
    with dorvel.open(sim.uri) as printer:
        for method, args, kwargs, message in BAD_CALLS:
            with pytest.raises(ValueError) as raised:
                getattr(printer, method)(*args, **kwargs)
            assert str(raised.value) == message
    assert closed_log(sim) == []


@pytest.mark.parametrize("kwargs,message", [
    ({"timeout": 0}, "timeout must be from 0.001 to 600 seconds, not 0"),
    ({"timeout": 601}, "timeout must be from 0.001 to 600 seconds, not 601"),
    ({"timeout": "2"}, "timeout must be a number of seconds, not '2'"),
    ({"timeout": float("inf")}, "timeout must be from 0.001 to 600 seconds, not inf"),
    ({"timeout": float("-inf")}, "timeout must be from 0.001 to 600 seconds, not -inf"),
    ({"timeout": float("nan")}, "timeout must be from 0.001 to 600 seconds, not nan"),
    ({"timeout": 10 ** 400}, "timeout must be from 0.001 to 600 seconds, not 1%s" % ("0" * 400)),
    ({"gap": 11}, "gap must be from 0 to 10 seconds, not 11"),
    ({"gap": float("inf")}, "gap must be from 0 to 10 seconds, not inf"),
    ({"gap": float("nan")}, "gap must be from 0 to 10 seconds, not nan"),
    ({"progress": 5}, "progress must be callable, not 5"),
])
def test_wrong_open_arguments_open_nothing(sim, kwargs, message) -> None:  # type: ignore[no-untyped-def]
    with pytest.raises(ValueError) as raised:
        dorvel.open(sim.uri, **kwargs)
    assert str(raised.value) == message
    with pytest.raises(ValueError, match="uri must be a non-empty string"):
        dorvel.open("")
    sim.stop()
    assert "connection from" not in sim.log()


# ---------------------------------------------------------------------------
# Failures: one class each
# ---------------------------------------------------------------------------


def test_no_reply_stops_at_the_silent_slot(printer_uri) -> None:  # type: ignore[no-untyped-def]
    with dorvel.open(printer_uri(faults=("no-reply",)), timeout=0.2) as printer:
        with pytest.raises(TimeoutError) as raised:
            printer.get()
    error = raised.value
    assert type(error) is dorvel.NoReplyError
    assert (error.code, error.name, error.slot, error.values) == (-64, "RESULT_NO_REPLY", 0, {})
    assert str(error) == "reading slot 0 (setting 119): RESULT_NO_REPLY (-64): the printer sent nothing back"


def test_no_reply_on_one_setting_keeps_what_was_read(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(faults=["no-reply"], fault_setting=121)
    with dorvel.open(sim.uri, timeout=0.2) as printer:
        with pytest.raises(dorvel.NoReplyError) as raised:
            printer.get()
    assert (raised.value.slot, raised.value.values) == (2, {0: 1, 1: 3})
    # The printer is taken as silent: slots 3 to 7 are not asked for.
    assert closed_log(sim) == ["value request 119 -> 1", "value request 120 -> 3", "value request 121 -> 2"]


def test_a_bad_reply_on_one_slot_and_the_others_read(printer_uri) -> None:  # type: ignore[no-untyped-def]
    with dorvel.open(printer_uri(faults=("garbled",), fault_setting=122), timeout=0.5) as printer:
        with pytest.raises(dorvel.BadReplyError) as raised:
            printer.get()
    error = raised.value
    assert (error.code, error.name, error.slot) == (-9991, "RESULT_BAD_REPLY", 3)
    assert error.values == {slot: value for slot, value in FACTORY.items() if slot != 3}


def test_a_reply_for_another_setting(printer_uri) -> None:  # type: ignore[no-untyped-def]
    with dorvel.open(printer_uri(faults=("other-setting",))) as printer:
        with pytest.raises(dorvel.CommunicationError) as raised:
            printer.get([1])
    assert (raised.value.code, raised.value.name, raised.value.slot) == (-50, "RESULT_COMMUNICATION_ERROR", 1)


def test_the_ring_check_fails_on_a_silent_printer(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(faults=["no-reply"])
    with dorvel.open(sim.uri, timeout=0.2) as printer:
        with pytest.raises(dorvel.NoReplyError) as raised:
            printer.ring(1, 3)
        assert str(raised.value).startswith("the printer did not answer before the ring: RESULT_NO_REPLY (-64)")
        printer.ring(1, 3, check=False)  # the ring itself gets no reply
    assert closed_log(sim) == ["value request 119 -> 1", CONTROL, "ring 01 03", CONTROL]


def test_writes_the_printer_ignores_fail_the_verify(printer_uri) -> None:  # type: ignore[no-untyped-def]
    with dorvel.open(printer_uri(faults=("ignore-writes",))) as printer:
        with pytest.raises(dorvel.VerifyError) as raised:
            printer.set({0: 7, 3: 0x20})
        printer.set({0: 7}, verify=False)
    error = raised.value
    assert (error.slot, error.written, error.read, error.mismatches) == (0, 7, 1, {0: (7, 1), 3: (32, 5)})
    assert (error.code, error.name) == (None, "VERIFY_MISMATCH")


def test_clamped_writes_fail_the_verify_of_the_slot_clamped(printer_uri) -> None:  # type: ignore[no-untyped-def]
    with dorvel.open(printer_uri(clamp_writes=9)) as printer:
        with pytest.raises(dorvel.VerifyError) as raised:
            printer.set({0: 7, 3: 0x20})
        assert printer.get([0, 3]) == {0: 7, 3: 9}
    assert raised.value.mismatches == {3: (32, 9)}
    assert str(raised.value) == ("the values written did not all read back: slot 3 (setting 122) written 32, "
                                 "read back 9")


def test_a_read_back_that_fails_names_its_slot(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(faults=["no-reply"], fault_setting=122)
    with dorvel.open(sim.uri, timeout=0.2) as printer:
        with pytest.raises(dorvel.NoReplyError) as raised:
            printer.set({0: 7, 3: 8, 4: 9})
    assert (raised.value.slot, raised.value.values) == (3, {0: 7})
    assert str(raised.value).startswith("written, but reading slot 3 (setting 122) back failed: RESULT_NO_REPLY")


def test_a_refused_connection(sim) -> None:  # type: ignore[no-untyped-def]
    uri = sim.uri
    sim.stop()
    with pytest.raises(ConnectionRefusedError) as raised:
        dorvel.open(uri)
    error = raised.value
    assert type(error) is dorvel.PortRefusedError and isinstance(error, dorvel.PortLibraryError)
    assert (error.code, error.name) == (-4, "DORVEL_PORT_ERR_REFUSED")
    assert str(error).startswith("cannot open %s: " % uri)
    assert str(error).endswith(" (DORVEL_PORT_ERR_REFUSED -4)")


@pytest.mark.parametrize("uri,says", [
    ("bogus://192.0.2.10", "unknown transport"),
    ("tcp://127.0.0.1:1?nonsense=1", "unknown option 'nonsense'"),
    ("tcp://127.0.0.1:1?baud=9600", "baud"),
    ("tcp://127.0.0.1:99999", "the TCP port must be a number from 1 to 65535"),
])
def test_a_bad_uri(uri: str, says: str) -> None:
    with pytest.raises(dorvel.PortArgumentError) as raised:
        dorvel.open(uri)
    assert (raised.value.code, raised.value.name) == (-1, "DORVEL_PORT_ERR_ARGUMENT")
    # The URI is named once, before the port library's reason.
    assert str(raised.value).startswith("cannot open %s: " % uri)
    assert str(raised.value).count(uri) == 1, str(raised.value)
    assert says in str(raised.value)
    assert str(raised.value).endswith(" (DORVEL_PORT_ERR_ARGUMENT -1)")


def test_a_damaged_state_file(tmp_path) -> None:  # type: ignore[no-untyped-def]
    state = tmp_path / "state"
    state.write_bytes(b"\x00\x01 not a state file\n")
    with pytest.raises(dorvel.PortStateError) as raised:
        dorvel.open("sim:%s" % state)
    assert (raised.value.code, raised.value.name) == (-7, "DORVEL_PORT_ERR_STATE")
    assert state.read_bytes() == b"\x00\x01 not a state file\n"


def test_a_state_file_another_port_holds(tmp_path) -> None:  # type: ignore[no-untyped-def]
    uri = "sim:%s" % (tmp_path / "state")
    with dorvel.open(uri):
        with pytest.raises(BlockingIOError) as raised:
            dorvel.open(uri, timeout=0.05)
    assert type(raised.value) is dorvel.PortBusyError
    assert (raised.value.code, raised.value.name) == (-3, "DORVEL_PORT_ERR_BUSY")


def test_a_device_that_is_not_there(tmp_path) -> None:  # type: ignore[no-untyped-def]
    with pytest.raises(FileNotFoundError) as raised:
        dorvel.open("serial:%s" % (tmp_path / "ttyNothing"))
    assert type(raised.value) is dorvel.PortNotFoundError
    assert (raised.value.code, raised.value.name) == (-2, "DORVEL_PORT_ERR_NOT_FOUND")


def test_a_connection_the_printer_drops(simulator) -> None:  # type: ignore[no-untyped-def]
    sim = simulator(drop_after=1)
    with dorvel.open(sim.uri, timeout=0.5) as printer:
        assert printer.get([0]) == {0: 1}
        with pytest.raises(dorvel.PortError) as raised:
            printer.get([1])
    assert (raised.value.code, raised.value.name, raised.value.slot) == (-60, "RESULT_PORT_ERROR", 1)


# ---------------------------------------------------------------------------
# Closing
# ---------------------------------------------------------------------------


def test_a_closed_printer_raises(printer_uri) -> None:  # type: ignore[no-untyped-def]
    uri = printer_uri()
    printer = dorvel.open(uri)
    assert not printer.closed and printer.uri == uri
    printer.close()
    printer.close()
    assert printer.closed and repr(printer) == "<dorvel.Printer %s closed>" % uri
    for call in (lambda: printer.get(), lambda: printer.set({0: 1}), lambda: printer.ring(1, 3)):
        with pytest.raises(ValueError, match="the printer %s is closed" % uri.replace("?", r"\?")):
            call()


def test_an_exception_in_the_block_closes_the_port(sim) -> None:  # type: ignore[no-untyped-def]
    with pytest.raises(RuntimeError):
        with dorvel.open(sim.uri) as printer:
            printer.get([0])
            raise RuntimeError("the script failed")
    assert printer.closed
    # The connection is closed: the next host is served at once.
    assert closed_log(sim) == ["value request 119 -> 1"]
    with dorvel.open(sim.uri) as again:
        assert again.get([0]) == {0: 1}


def test_an_exception_in_the_block_still_saves_the_sim_file(tmp_path) -> None:  # type: ignore[no-untyped-def]
    state = tmp_path / "state"
    with pytest.raises(RuntimeError):
        with dorvel.open("sim:%s" % state) as printer:
            printer.set({2: 77})
            raise RuntimeError("the script failed")
    with dorvel.open("sim:%s" % state) as printer:
        assert printer.get([2]) == {2: 77}


def test_the_issue_example_on_the_simulator() -> None:
    with dorvel.Simulator(values={0: 5}) as sim:
        with dorvel.open(sim.uri) as printer:
            values = printer.get()
            assert values == {**FACTORY, 0: 5}
            printer.set({0: 7, 3: 0x20})
            printer.ring(1, 3)
            assert printer.get([0, 3]) == {0: 7, 3: 0x20}


def test_the_timeout_bounds_a_silent_printer(simulator) -> None:  # type: ignore[no-untyped-def]
    # The default wait is 2 s; 0.2 s ends well before it even on a loaded
    # machine, and not before 0.2 s.
    sim = simulator(faults=["no-reply"])
    for uri, timeout in ((sim.uri, 0.2), (sim.uri + "?timeout=200", 30)):
        with dorvel.open(uri, timeout=timeout) as printer:
            start = time.monotonic()
            with pytest.raises(dorvel.NoReplyError):
                printer.get([0])
            elapsed = time.monotonic() - start
        assert 0.19 <= elapsed < 1.9, (uri, elapsed)


def test_reading_the_log_while_the_simulator_writes_loses_no_line(sim) -> None:  # type: ignore[no-untyped-def]
    # The program writes its log through the same open file that log() reads.
    stop = threading.Event()

    def read_all_the_time() -> None:
        while not stop.is_set():
            sim.log()

    reader = threading.Thread(target=read_all_the_time)
    reader.start()
    try:
        with dorvel.open(sim.uri) as printer:
            for _ in range(300):
                printer.get([0])
    finally:
        stop.set()
        reader.join()
    assert closed_log(sim) == ["value request 119 -> 1"] * 300
