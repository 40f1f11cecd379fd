"""A printer reached through a port URI: dorvel.open and dorvel.Printer."""

import contextlib
import ctypes
import math
import threading
from typing import Any, Callable, Dict, Iterable, Iterator, List, Mapping, Optional, Tuple

from . import _ffi, _loader
from .errors import OutOfMemoryError, VerifyError, port_error, result_error

#: The type of a progress callback: called with each percent (0 to 100) the
#: library reports.
ProgressFunction = Callable[[int], Any]

_RING_CHECK_SLOT = 0


def _check_int(what: str, value: Any, low: int, high: int) -> int:
    """value as an int from low to high, or ValueError naming what is wrong."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise ValueError("%s must be an integer from %d to %d, not %r" % (what, low, high, value))
    if not low <= value <= high:
        raise ValueError("%s must be from %d to %d, not %d" % (what, low, high, value))
    return value


def _check_slots(slots: Iterable[Any]) -> List[int]:
    """The slots, each checked, without repeats, in slot order."""
    if isinstance(slots, (str, bytes)):
        raise ValueError("slots must be integers from 0 to 7, not %r" % (slots,))
    return sorted({_check_int("a slot", slot, 0, _ffi.SLOTS - 1) for slot in slots})


def _milliseconds(what: str, seconds: Optional[float], low_ms: int, high_ms: int) -> int:
    """seconds as whole milliseconds from low_ms to high_ms, or ValueError."""
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
        raise ValueError("%s must be a number of seconds, not %r" % (what, seconds))
    # An int is exact at any size; a float may be infinite or NaN.
    ms = seconds * 1000 if isinstance(seconds, int) else round(seconds * 1000) if math.isfinite(seconds) else None
    if ms is None or not low_ms <= ms <= high_ms:
        raise ValueError(
            "%s must be from %g to %g seconds, not %r" % (what, low_ms / 1000.0, high_ms / 1000.0, seconds)
        )
    return int(ms)


class Printer:
    """A printer on an open port, with libDorvel's engine bound to it.

    Made by :func:`dorvel.open`. Use it as a context manager, or call
    :meth:`close`. One printer runs one call at a time; guard it with a lock
    of your own to share it between threads.
    """

    def __init__(
        self,
        uri: str,
        timeout: Optional[float] = None,
        gap: Optional[float] = None,
        progress: Optional[ProgressFunction] = None,
    ) -> None:
        """Opens the port uri names and binds an engine to it.

        See :func:`dorvel.open` for the arguments and errors.
        """
        self._port: Optional[Any] = None
        self._engine = _ffi.DorvelHandle()
        self._callback: Optional[Any] = None
        if not isinstance(uri, str) or not uri:
            raise ValueError("uri must be a non-empty string, as \"tcp://192.0.2.10\", not %r" % (uri,))
        if "\0" in uri:
            raise ValueError("uri must not hold a NUL character")
        timeout_ms = None if timeout is None else _milliseconds(
            "timeout", timeout, _ffi.PORT_TIMEOUT_MIN_MS, _ffi.PORT_TIMEOUT_MAX_MS
        )
        gap_ms = None if gap is None else _milliseconds("gap", gap, 0, _ffi.PORT_GAP_MAX_MS)
        if progress is not None and not callable(progress):
            raise ValueError("progress must be callable, not %r" % (progress,))

        self._uri = uri
        self._lock = threading.Lock()
        # The thread that holds the lock, while it does: a progress callback
        # runs on it, inside the library call.
        self._holder: Optional[int] = None
        self._progress = progress
        self._progress_error: Optional[BaseException] = None
        self._dorvel = _loader.load_dorvel().library
        self._ports = _loader.load_port().library

        options = _ffi.DorvelPortOptions()
        self._ports.dorvel_port_options_init(ctypes.byref(options))
        if timeout_ms is not None:
            options.timeout_ms = timeout_ms
        if gap_ms is not None:
            options.gap_ms = gap_ms
        port = ctypes.POINTER(_ffi.DorvelPort)()
        code = self._ports.dorvel_port_open(uri.encode("utf-8"), ctypes.byref(options), ctypes.byref(port))
        if code != _ffi.DORVEL_PORT_OK or not port:
            detail = self._port_message()
            if detail.startswith(uri + ":"):
                # The port library names the URI itself: name it once.
                detail = detail[len(uri) + 1:].strip()
            raise port_error(code, detail, "cannot open %s" % uri)
        self._port = port
        try:
            self._engine = _ffi.DorvelHandle(self._dorvel.Initialize(self._ports.dorvel_port_api(port)))
            if not self._engine:
                raise OutOfMemoryError(
                    "Initialize gave no engine for %s: the library may be out of memory" % uri,
                    code=_ffi.RESULT_OUT_OF_MEMORY,
                )
            if progress is not None:
                # The ctypes callback lives as long as the engine: the
                # library keeps its address.
                self._callback = _ffi.ProgressCallback(self._on_progress)
                result = self._dorvel.RegisterCallback(self._engine, self._callback, ctypes.c_void_p(1))
                if result != _ffi.RESULT_OK:
                    raise result_error(result, "registering the progress callback")
        except BaseException:
            self._release(raise_errors=False)
            raise

    # -- the public calls ---------------------------------------------------

    @property
    def uri(self) -> str:
        """The URI the port was opened with."""
        return self._uri

    @property
    def closed(self) -> bool:
        """Whether :meth:`close` has run."""
        return self._port is None

    def get(self, slots: Optional[Iterable[int]] = None) -> Dict[int, int]:
        """Reads buzzer values: all eight, or the slots named.

        Each slot is read with a call of its own, in slot order, as
        ``dorvel get`` does. When a slot gets no reply the printer is taken
        as silent and the later slots are not asked for (one timeout, not
        one per slot).

        Args:
            slots: the slots to read, 0 to 7 (value i is the printer's
                setting 119 + i); None for all eight.

        Returns:
            ``{slot: value}`` for the slots read, in slot order.

        Raises:
            ValueError: a slot is not an integer from 0 to 7 (nothing is
                sent).
            ResultError: a slot could not be read: the error of the first
                slot that failed (as :class:`NoReplyError`), with ``.slot``
                that slot and ``.values`` the values that could be read.
            RuntimeError: called from this printer's own progress callback,
                while the library call it reports on runs: a printer makes
                one call at a time (the callback's call then raises it, once
                the library has returned).
        """
        wanted = list(range(_ffi.SLOTS)) if slots is None else _check_slots(slots)
        with self._held("get"):
            self._check_open()
            values, failures = self._read(wanted)
        if failures:
            slot, code = failures[0]
            raise result_error(code, "reading slot %d (setting %d)" % (slot, _ffi.FIRST_SETTING + slot),
                               slot=slot, values=values)
        return values

    def set(self, values: Mapping[int, int], verify: bool = True) -> None:
        """Writes buzzer values with one call, then reads each written slot
        back and compares, as ``dorvel set`` does.

        Args:
            values: ``{slot: value}``, slots 0 to 7, values 0 to 65535;
                at least one.
            verify: False skips the read back.

        Raises:
            ValueError: no value, or a slot or value out of range (nothing is
                sent).
            ResultError: the write failed (as :class:`CommunicationError`),
                or a written slot could not be read back (``.slot`` names
                it).
            VerifyError: a value read back differs from the value written.
            RuntimeError: called from this printer's own progress callback
                (as :meth:`get`).
        """
        if not isinstance(values, Mapping):
            raise ValueError("values must be a mapping {slot: value}, not %r" % (values,))
        if not values:
            raise ValueError("values is empty: name at least one slot to write")
        setting = _ffi.BuzzerSetting()
        checked: Dict[int, int] = {}
        for slot, value in values.items():
            slot = _check_int("a slot", slot, 0, _ffi.SLOTS - 1)
            checked[slot] = _check_int("the value of slot %d" % slot, value, 0, 0xFFFF)
            setting.Value[slot] = checked[slot]
            setting.Flags |= 1 << slot
        with self._held("set"):
            self._check_open()
            result = self._call(self._dorvel.SetBuzzerSetting, ctypes.byref(setting))
            if result != _ffi.RESULT_OK:
                raise result_error(result, "writing " + ", ".join(
                    "slot %d = %d" % (slot, value) for slot, value in sorted(checked.items())))
            if not verify:
                return
            read, failures = self._read(sorted(checked))
        if failures:
            slot, code = failures[0]
            raise result_error(code, "written, but reading slot %d (setting %d) back failed"
                               % (slot, _ffi.FIRST_SETTING + slot), slot=slot, values=read)
        mismatches = {slot: (value, read[slot]) for slot, value in checked.items() if read[slot] != value}
        if mismatches:
            raise VerifyError(mismatches)

    def ring(self, first: int, second: int, check: bool = True) -> None:
        """Sounds the buzzer once with the two ring parameter bytes.

        First reads slot 0 once to see that the printer answers (as
        ``dorvel ring`` does), since the ring itself gets no reply.

        Args:
            first: the first parameter byte, 0 to 255.
            second: the second parameter byte, 0 to 255.
            check: False skips the read of slot 0.

        Raises:
            ValueError: a byte out of range (nothing is sent).
            ResultError: the check read or the ring failed.
            RuntimeError: called from this printer's own progress callback
                (as :meth:`get`).
        """
        ring = _ffi.BuzzerRingParam(_check_int("first", first, 0, 255), _check_int("second", second, 0, 255))
        with self._held("ring"):
            self._check_open()
            if check:
                _, failures = self._read([_RING_CHECK_SLOT])
                if failures:
                    raise result_error(failures[0][1], "the printer did not answer before the ring",
                                       slot=_RING_CHECK_SLOT)
            result = self._call(self._dorvel.TestBuzzerRing, ctypes.byref(ring))
        if result != _ffi.RESULT_OK:
            raise result_error(result, "ringing (first 0x%02X, second 0x%02X)" % (first, second))

    def close(self) -> None:
        """Finalizes the engine, then closes the port. Does nothing when
        closed already.

        Raises:
            PortLibraryError: the port could not be closed cleanly (as
                :class:`PortStateError` when the built-in simulator could not
                save its values); the printer is closed all the same.
            RuntimeError: called from this printer's own progress callback
                (as :meth:`get`); nothing is closed.
        """
        with self._held("close"):
            self._release(raise_errors=True)

    def __enter__(self) -> "Printer":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self._release(raise_errors=False)
        except Exception:  # pragma: no cover - interpreter shutdown
            pass

    def __repr__(self) -> str:
        return "<dorvel.Printer %s%s>" % (self._uri, " closed" if self.closed else "")

    # -- internals ----------------------------------------------------------

    @contextlib.contextmanager
    def _held(self, what: str) -> Iterator[None]:
        """Holds the printer's lock for one public call; refuses a call from
        the thread that holds it already (a progress callback's), which
        would wait for itself."""
        if self._holder == threading.get_ident():
            raise RuntimeError(
                "Printer.%s() called from the progress callback of a call on the same printer (%s): a printer "
                "makes one call at a time; use it once that call has returned" % (what, self._uri))
        with self._lock:
            self._holder = threading.get_ident()
            try:
                yield
            finally:
                self._holder = None

    def _check_open(self) -> None:
        if self._port is None:
            raise ValueError("the printer %s is closed" % self._uri)

    def _port_message(self) -> str:
        text: Optional[bytes] = self._ports.dorvel_port_last_error()  # c_char_p: bytes or None
        return text.decode("utf-8", "replace") if text else ""

    def _on_progress(self, percent: int, _user: Any) -> None:
        # An exception cannot pass through the library: keep the first one
        # and raise it once the library call has returned.
        if self._progress is None or self._progress_error is not None:
            return
        try:
            self._progress(int(percent))
        except BaseException as error:  # noqa: B902 - re-raised after the call
            self._progress_error = error

    def _call(self, function: Any, argument: Any) -> int:
        """One libDorvel operation; raises what the progress callback raised."""
        self._progress_error = None
        result = int(function(self._engine, argument))
        error, self._progress_error = self._progress_error, None
        if error is not None:
            raise error
        return result

    def _read(self, slots: List[int]) -> Tuple[Dict[int, int], List[Tuple[int, int]]]:
        """Reads each slot with a call of its own; stops after no reply.

        Returns the values read and the (slot, code) of each slot that
        failed, in slot order.
        """
        values: Dict[int, int] = {}
        failures: List[Tuple[int, int]] = []
        for slot in slots:
            one = _ffi.BuzzerSetting()
            one.Flags = 1 << slot
            result = self._call(self._dorvel.GetBuzzerSetting, ctypes.byref(one))
            if result == _ffi.RESULT_OK:
                values[slot] = int(one.Value[slot])
                continue
            failures.append((slot, result))
            if result == _ffi.RESULT_NO_REPLY:
                break
        return values, failures

    def _release(self, raise_errors: bool) -> None:
        if self._engine:
            self._dorvel.Finalize(ctypes.byref(self._engine))
        self._callback = None
        port, self._port = self._port, None
        if port is None:
            return
        code = self._ports.dorvel_port_close(port)
        if code != _ffi.DORVEL_PORT_OK and raise_errors:
            raise port_error(code, self._port_message(), "closing %s" % self._uri)


def open(  # noqa: A001 - the package's verb, as io.open
    uri: str,
    timeout: Optional[float] = None,
    gap: Optional[float] = None,
    progress: Optional[ProgressFunction] = None,
) -> Printer:
    """Opens the printer a port URI names.

    Args:
        uri: ``sim`` or ``sim:FILE`` (the built-in simulated printer),
            ``tcp://HOST[:PORT]``, ``serial:PATH`` (or a bare ``/dev/tty*``),
            ``usblp:PATH`` (or ``/dev/usb/lp*``), with line options in a
            query, as ``serial:/dev/ttyUSB0?baud=19200&parity=even`` or
            ``tcp://192.0.2.10?timeout=500``; an option of the query wins
            over the arguments below.
        timeout: every wait (the connection, each reply), in seconds, 0.001
            to 600; None: the port library's default (2 s).
        gap: the quiet time that ends a reply without its terminator, in
            seconds, 0 to 10; None: chosen for the line.
        progress: called as ``progress(percent)`` with each percent the
            library reports, on the calling thread, during every library
            call (:meth:`Printer.get` makes one call per slot, so it reports
            0 to 100 once per slot). What it raises is raised by the call
            once the library has returned. It must not use the printer it
            reports on: that raises RuntimeError.

    Returns:
        The open :class:`Printer`; use it in a ``with`` block.

    Raises:
        ValueError: uri, timeout, gap or progress is not usable (nothing is
            opened).
        PortLibraryError: the port could not be opened, as
            :class:`PortRefusedError` or :class:`PortArgumentError` for a bad
            URI; the message names what failed and why.
        LibraryError: libDorvel or libDorvelPort could not be loaded.
    """
    return Printer(uri, timeout=timeout, gap=gap, progress=progress)


__all__ = ["Printer", "open", "ProgressFunction"]
