"""dorvel.Simulator: dorvel-printer-sim as a context manager."""

import ctypes
import os
import queue
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import weakref
from typing import IO, Any, Callable, Iterable, List, Mapping, Optional, Tuple

from .errors import SimulatorError

PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
PROGRAM = "dorvel-printer-sim"
_LISTENING = "listening on "
_SLOTS = 8
_FIRST_SETTING = 119
# <sys/prctl.h>: the signal a process gets when the thread that started it
# ends.
_PR_SET_PDEATHSIG = 1


def find_program() -> str:
    """The path of dorvel-printer-sim: beside the package, then the file
    ``DORVEL_PRINTER_SIM`` names, then the first on ``PATH``.

    Raises:
        SimulatorError: none of them is there.
    """
    beside = os.path.join(PACKAGE_DIR, PROGRAM)
    if os.path.isfile(beside) and os.access(beside, os.X_OK):
        return beside
    named = os.environ.get("DORVEL_PRINTER_SIM", "")
    if named:
        if not (os.path.isfile(named) and os.access(named, os.X_OK)):
            raise SimulatorError("DORVEL_PRINTER_SIM names %s, which is not an executable file" % named)
        return named
    found = shutil.which(PROGRAM)
    if found is None:
        raise SimulatorError(
            "%s not found: not beside the package (%s), DORVEL_PRINTER_SIM is not set, and it is not on PATH"
            % (PROGRAM, PACKAGE_DIR)
        )
    return found


def _prctl() -> Optional[Any]:
    """The C library's prctl, on Linux; else None."""
    if not sys.platform.startswith("linux"):
        return None
    try:
        prctl = ctypes.CDLL(None, use_errno=True).prctl
    except (OSError, AttributeError):
        return None
    prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    prctl.restype = ctypes.c_int
    return prctl


def _dies_with_parent() -> Optional[Callable[[], None]]:
    """What the child runs before its program, on Linux: it asks for
    SIGTERM when the thread that started it ends (its process killed, even
    with SIGKILL), and ends at once if that happened before it asked.

    Prepared in the parent: the child, forked from a process that may have
    other threads, calls one C function and reads its parent's id.
    """
    found = _prctl()
    if found is None:
        return None
    prctl: Any = found
    parent = os.getpid()

    def in_child() -> None:
        prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
        if os.getppid() != parent:
            os._exit(1)

    return in_child


class _Starter:
    """Starts the programs of Simulators started from threads other than
    the main one, from a thread of its own that lives as long as the
    process: the parent-death signal follows the thread that forked, and a
    worker thread that started a simulator may end long before it is
    stopped."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._thread: Optional[threading.Thread] = None
        self._requests: "queue.SimpleQueue[Tuple[Callable[[], Any], List[Any], threading.Event]]" = (
            queue.SimpleQueue())

    def run(self, function: Callable[[], Any]) -> Any:
        """function() on the starter's thread; returns or raises what it did."""
        with self._lock:
            # Also after a fork, which leaves the thread behind.
            if self._thread is None or not self._thread.is_alive():
                self._thread = threading.Thread(target=self._serve, name="dorvel-simulator-starter", daemon=True)
                self._thread.start()
        box: List[Any] = []
        done = threading.Event()
        self._requests.put((function, box, done))
        done.wait()
        outcome, value = box
        if outcome == "raised":
            raise value
        return value

    def _serve(self) -> None:
        while True:
            function, box, done = self._requests.get()
            try:
                box[:] = ["returned", function()]
            except BaseException as error:  # noqa: B902 - handed to the caller
                box[:] = ["raised", error]
            done.set()


_starter = _Starter()


def _start_process(command: List[str], log: IO[bytes]) -> "subprocess.Popen[bytes]":
    """Starts command, its stdout a pipe, its stderr log; on Linux it gets
    SIGTERM once this process ends, however it ends."""

    def start() -> "subprocess.Popen[bytes]":
        return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                                preexec_fn=_dies_with_parent())

    if threading.current_thread() is threading.main_thread():
        return start()
    process: "subprocess.Popen[bytes]" = _starter.run(start)
    return process


def _end_process(process: "subprocess.Popen[bytes]", stop_timeout: float) -> None:
    """Stops process (SIGTERM, then SIGKILL after stop_timeout seconds) and
    waits for it. Run by Simulator.stop, and by the finalizer when a running
    Simulator is collected or the interpreter exits."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(stop_timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if process.stdout is not None:
        process.stdout.close()


def _number(what: str, value: Any, low: int, high: int) -> str:
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise ValueError("%s must be an integer from %d to %d, not %r" % (what, low, high, value))
    return str(value)


class Simulator:
    """A simulated printer served by dorvel-printer-sim on a free loopback
    TCP port, for trying scripts without a printer::

        with dorvel.Simulator(values={0: 5}) as sim:
            with dorvel.open(sim.uri) as printer:
                assert printer.get([0]) == {0: 5}

    Entering starts the program and waits (at most ``start_timeout``
    seconds) for the line that names its port; leaving stops it with
    SIGTERM, then SIGKILL if it has not stopped after ``stop_timeout``
    seconds. Its log (one line per command it understood, per connection)
    is kept in a temporary file: see :meth:`log`.

    A simulator that is started and never stopped is stopped all the same
    when the object is collected, and when the interpreter exits; on Linux
    the program also gets SIGTERM when this process ends in any other way
    (killed, even with SIGKILL), so that no simulator outlives its script.
    """

    def __init__(
        self,
        values: Optional[Mapping[int, int]] = None,
        faults: Iterable[str] = (),
        reply_delay_ms: Optional[int] = None,
        fault_setting: Optional[int] = None,
        clamp_writes: Optional[int] = None,
        split_reply: Optional[int] = None,
        drop_after: Optional[int] = None,
        idle_timeout: Optional[int] = None,
        program: Optional[str] = None,
        start_timeout: float = 10.0,
        stop_timeout: float = 5.0,
    ) -> None:
        """Checks the options; nothing starts before ``with`` (or :meth:`start`).

        Args:
            values: initial values, ``{slot: value}``, slots 0 to 7 (as
                everywhere in the package: slot i is the printer's setting
                119 + i), values 0 to 65535.
            faults: fault names, as ``"no-reply"``, ``"other-setting"``,
                ``"garbled"``, ``"ignore-writes"``.
            reply_delay_ms: wait this long before each reply.
            fault_setting: narrows the reply faults to this setting.
            clamp_writes: a write stores at most this value.
            split_reply: each reply in two parts, the first this long.
            drop_after: end a connection after this many reads.
            idle_timeout: close a silent connection after this many seconds.
            program: the program to run; None: :func:`find_program`.
            start_timeout: seconds to wait for the program to listen.
            stop_timeout: seconds to wait after SIGTERM before SIGKILL.

        Raises:
            ValueError: an option out of range, as a slot that is not 0 to
                7 (nothing is started).
        """
        arguments: List[str] = ["--listen", "127.0.0.1:0"]
        for slot, value in (values or {}).items():
            if isinstance(slot, bool) or not isinstance(slot, int) or not 0 <= slot < _SLOTS:
                raise ValueError("a slot must be an integer from 0 to 7 (slot i is the printer's setting %d + i), "
                                 "not %r" % (_FIRST_SETTING, slot))
            arguments += ["--set", "%d=%s" % (slot, _number("the value of slot %d" % slot, value, 0, 65535))]
        if isinstance(faults, str):
            faults = [faults]
        for fault in faults:
            if not isinstance(fault, str) or not fault or fault.startswith("-"):
                raise ValueError("a fault must be a name, as \"no-reply\", not %r" % (fault,))
            arguments += ["--fault", fault]
        for option, number, high in (
            ("--reply-delay", reply_delay_ms, 600000),
            ("--fault-setting", fault_setting, 255),
            ("--clamp-writes", clamp_writes, 65535),
            ("--split-reply", split_reply, 1 << 20),
            ("--drop-after", drop_after, 1 << 30),
            ("--idle-timeout", idle_timeout, 1000000),
        ):
            if number is not None:
                arguments += [option, _number(option, number, 0, high)]
        self._arguments = arguments
        self._program = program
        self._start_timeout = start_timeout
        self._stop_timeout = stop_timeout
        self._process: Optional["subprocess.Popen[bytes]"] = None
        self._finalizer: Optional[weakref.finalize] = None
        self._log: Optional[IO[bytes]] = None
        self._address = ""

    @property
    def uri(self) -> str:
        """The printer's URI, as ``"tcp://127.0.0.1:PORT"``."""
        if not self._address:
            raise ValueError("the simulator is not running")
        return "tcp://" + self._address

    @property
    def address(self) -> str:
        """Where it listens, as ``"127.0.0.1:PORT"``."""
        return self.uri[len("tcp://"):]

    @property
    def port(self) -> int:
        """The TCP port it listens on."""
        return int(self.address.rsplit(":", 1)[1])

    @property
    def arguments(self) -> List[str]:
        """The command-line options it is started with."""
        return list(self._arguments)

    @property
    def pid(self) -> Optional[int]:
        """The program's process id once started, else None."""
        return None if self._process is None else self._process.pid

    @property
    def returncode(self) -> Optional[int]:
        """The program's exit status once stopped (0 after SIGTERM), else None."""
        return None if self._process is None else self._process.returncode

    def log(self) -> str:
        """What the program has written to its stderr so far."""
        if self._log is None:
            return ""
        # pread, not seek and read: the program writes through the same
        # open file, and its writes land at the file's offset.
        fd = self._log.fileno()
        chunks = []
        offset = 0
        while True:
            chunk = os.pread(fd, 1 << 16, offset)
            if not chunk:
                break
            chunks.append(chunk)
            offset += len(chunk)
        return b"".join(chunks).decode("utf-8", "replace")

    def start(self) -> "Simulator":
        """Starts the program and waits for its "listening on" line.

        Raises:
            SimulatorError: it is not found, exits, or names no port within
                start_timeout seconds (it is stopped then).
        """
        if self._process is not None:
            raise ValueError("the simulator runs already")
        program = self._program or find_program()
        self._log = tempfile.TemporaryFile(prefix="dorvel-printer-sim-", suffix=".log")
        try:
            self._process = _start_process([program] + self._arguments, self._log)
        except OSError as error:
            self._log.close()
            self._log = None
            raise SimulatorError("cannot start %s: %s" % (program, error)) from None
        # Holds the process, not the Simulator: it runs when the Simulator is
        # collected, or at the interpreter's exit, unless stop() ran it first.
        self._finalizer = weakref.finalize(self, _end_process, self._process, self._stop_timeout)
        try:
            self._address = self._wait_for_address(program)
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self) -> None:
        """Stops the program (SIGTERM, then SIGKILL after stop_timeout
        seconds) and waits for it. Does nothing when it is not running."""
        self._address = ""
        if self._finalizer is not None:
            self._finalizer()

    def close(self) -> None:
        """Stops the program and removes its log."""
        self.stop()
        if self._log is not None:
            self._log.close()
            self._log = None

    def __enter__(self) -> "Simulator":
        return self.start()

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        return "<dorvel.Simulator %s>" % (self._address or "not running")

    def _wait_for_address(self, program: str) -> str:
        process = self._process
        assert process is not None and process.stdout is not None
        deadline = time.monotonic() + self._start_timeout
        line = b""
        with selectors.DefaultSelector() as selector:
            selector.register(process.stdout, selectors.EVENT_READ)
            while not line.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise SimulatorError("%s named no port within %g s; its log: %s"
                                         % (program, self._start_timeout, self.log().strip()))
                if not selector.select(left):
                    continue
                chunk = os.read(process.stdout.fileno(), 256)
                if not chunk:
                    try:
                        status: Any = process.wait(self._stop_timeout)
                    except subprocess.TimeoutExpired:
                        status = "unknown (it closed its output)"
                    raise SimulatorError("%s exited with status %s before it listened: %s"
                                         % (program, status, self.log().strip()))
                line += chunk
        text = line.split(b"\n", 1)[0].decode("utf-8", "replace")
        if not text.startswith(_LISTENING):
            raise SimulatorError("%s's first line is not \"listening on ADDRESS:PORT\": %r" % (program, text))
        return text[len(_LISTENING):]
