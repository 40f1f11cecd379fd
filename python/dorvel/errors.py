"""The exceptions of the dorvel package: one class per result code.

Every failure of a printer, a port or the libraries raises a subclass of
:class:`DorvelError`, an :class:`OSError`. A failure that libDorvel reports
raises the class of its ``RESULT_`` code (``RESULT_NO_REPLY`` raises
:class:`NoReplyError`); a failure to open or close a port raises the class of
its ``DORVEL_PORT_ERR_`` code (``DORVEL_PORT_ERR_REFUSED`` raises
:class:`PortRefusedError`). Where one of Python's own exceptions means the
same, the class is also that one, with its ``errno``: :class:`NoReplyError`
and :class:`PortTimeoutError` are :class:`TimeoutError`,
:class:`PortNotFoundError` is :class:`FileNotFoundError`,
:class:`PortRefusedError` is :class:`ConnectionRefusedError`,
:class:`PortPermissionError` is :class:`PermissionError`,
:class:`PortBusyError` is :class:`BlockingIOError` and
:class:`PortArgumentError` (a bad URI) is :class:`ValueError`. Wrong
arguments (a slot, a value or a byte out of range) raise :class:`ValueError`
before anything is sent, as using a closed printer does.
"""

import errno
from typing import Dict, Optional, Sequence, Tuple, Type

__all__ = [
    "DorvelError",
    "ResultError",
    "BuilderStatus5Error",
    "BufferTooSmallError",
    "BuilderStatus7Error",
    "OutOfMemoryError",
    "CommunicationError",
    "PortError",
    "NoReplyError",
    "BadReplyError",
    "TooManyRecordsError",
    "NotBuiltError",
    "NoCommandError",
    "NullArgumentError",
    "FailureError",
    "UnknownResultError",
    "PortLibraryError",
    "PortArgumentError",
    "PortNotFoundError",
    "PortBusyError",
    "PortRefusedError",
    "PortTimeoutError",
    "PortPermissionError",
    "PortStateError",
    "PortMemoryError",
    "PortLimitError",
    "PortIOError",
    "UnknownPortError",
    "VerifyError",
    "LibraryError",
    "LibraryNotFoundError",
    "LibraryMissingSymbolsError",
    "SimulatorError",
    "result_error",
    "port_error",
]


class DorvelError(OSError):
    """Base class of every failure the package reports: an :class:`OSError`,
    as the errors of other libraries that talk to devices are.

    Attributes:
        code: the ``RESULT_`` number of libDorvel (negative), the
            ``DORVEL_PORT_ERR_`` number of libDorvelPort (negative), or None
            for a failure of the package's own (:class:`VerifyError`,
            :class:`LibraryError`, :class:`SimulatorError`).
        name: the code's name, as ``"RESULT_NO_REPLY"`` or
            ``"DORVEL_PORT_ERR_REFUSED"``; for the package's own failures a
            name of the same form, as ``"VERIFY_MISMATCH"``.
        message: what happened, in words (also ``str(error)``).
        slot: the slot (0 to 7) whose read failed, or None when the failure
            belongs to no single slot.
        values: the values that could be read, ``{slot: value}``, when a
            :meth:`dorvel.Printer.get` failed on some slots; empty otherwise.
        errno: the system's error number of the built-in exception the
            class also is (``errno.ETIMEDOUT`` for :class:`NoReplyError`),
            else None.
    """

    #: The code this class stands for (None: no single code).
    default_code: Optional[int] = None
    #: The name of that code.
    default_name: str = "DORVEL_ERROR"
    #: The errno of the built-in exception this class also is, else None.
    default_errno: Optional[int] = None

    def __init__(
        self,
        message: str,
        code: Optional[int] = None,
        name: Optional[str] = None,
        slot: Optional[int] = None,
        values: Optional[Dict[int, int]] = None,
    ) -> None:
        super().__init__(message)
        if self.default_errno is not None:
            self.errno = self.default_errno
        self.message: str = message
        self.code: Optional[int] = self.default_code if code is None else code
        self.name: str = self.default_name if name is None else name
        self.slot: Optional[int] = slot
        self.values: Dict[int, int] = dict(values or {})

    def __str__(self) -> str:
        return self.message


# ---------------------------------------------------------------------------
# libDorvel's result codes (dorvel.h)
# ---------------------------------------------------------------------------


class ResultError(DorvelError):
    """A libDorvel call returned a result code other than RESULT_OK."""

    default_name = "RESULT_UNKNOWN"
    #: What the code means, in words.
    hint = "a result the library reported"


class BuilderStatus5Error(ResultError):
    """RESULT_BUILDER_STATUS_5 (-7): an internal status of the library (5)."""

    default_code = -7
    default_name = "RESULT_BUILDER_STATUS_5"
    hint = "an internal status of the library (5)"


class BufferTooSmallError(ResultError):
    """RESULT_BUFFER_TOO_SMALL (-22): a command did not fit the library's buffer."""

    default_code = -22
    default_name = "RESULT_BUFFER_TOO_SMALL"
    hint = "a command did not fit the library's buffer"


class BuilderStatus7Error(ResultError):
    """RESULT_BUILDER_STATUS_7 (-24): an internal status of the library (7)."""

    default_code = -24
    default_name = "RESULT_BUILDER_STATUS_7"
    hint = "an internal status of the library (7)"


class OutOfMemoryError(ResultError):
    """RESULT_OUT_OF_MEMORY (-45): the library ran out of memory, or the port reported a lack of
    resources."""

    default_code = -45
    default_name = "RESULT_OUT_OF_MEMORY"
    hint = "the library ran out of memory, or the port reported a lack of resources"


class CommunicationError(ResultError):
    """RESULT_COMMUNICATION_ERROR (-50): the printer answered, but not as expected (no
    acknowledgement of its setting mode, a reply for another setting, or a port that stayed busy)."""

    default_code = -50
    default_name = "RESULT_COMMUNICATION_ERROR"
    hint = "the printer answered, but not as expected (no acknowledgement of its setting mode, a reply for another setting, or a port that stayed busy)"


class PortError(ResultError):
    """RESULT_PORT_ERROR (-60): the port failed while talking to the printer (connection closed or
    device error)."""

    default_code = -60
    default_name = "RESULT_PORT_ERROR"
    hint = "the port failed while talking to the printer (connection closed or device error)"


class NoReplyError(ResultError, TimeoutError):
    """RESULT_NO_REPLY (-64): the printer sent nothing back."""

    default_code = -64
    default_name = "RESULT_NO_REPLY"
    default_errno = errno.ETIMEDOUT
    hint = "the printer sent nothing back"


class BadReplyError(ResultError):
    """RESULT_BAD_REPLY (-9991): the printer's reply could not be read."""

    default_code = -9991
    default_name = "RESULT_BAD_REPLY"
    hint = "the printer's reply could not be read"


class TooManyRecordsError(ResultError):
    """RESULT_TOO_MANY_RECORDS (-9992): too many records for one command."""

    default_code = -9992
    default_name = "RESULT_TOO_MANY_RECORDS"
    hint = "too many records for one command"


class NotBuiltError(ResultError):
    """RESULT_NOT_BUILT (-9995): a command the library does not build."""

    default_code = -9995
    default_name = "RESULT_NOT_BUILT"
    hint = "a command the library does not build"


class NoCommandError(ResultError):
    """RESULT_NO_COMMAND (-9997): there was nothing to send."""

    default_code = -9997
    default_name = "RESULT_NO_COMMAND"
    hint = "there was nothing to send"


class NullArgumentError(ResultError):
    """RESULT_NULL_ARGUMENT (-9998): a required argument was null."""

    default_code = -9998
    default_name = "RESULT_NULL_ARGUMENT"
    hint = "a required argument was null"


class FailureError(ResultError):
    """RESULT_FAILURE (-9999): the port became unusable or reported a status the library does not
    know."""

    default_code = -9999
    default_name = "RESULT_FAILURE"
    hint = "the port became unusable or reported a status the library does not know"


_RESULT_CLASSES: Dict[int, Type[ResultError]] = {
    -7: BuilderStatus5Error,
    -22: BufferTooSmallError,
    -24: BuilderStatus7Error,
    -45: OutOfMemoryError,
    -50: CommunicationError,
    -60: PortError,
    -64: NoReplyError,
    -9991: BadReplyError,
    -9992: TooManyRecordsError,
    -9995: NotBuiltError,
    -9997: NoCommandError,
    -9998: NullArgumentError,
    -9999: FailureError,
}


class UnknownResultError(ResultError):
    """A result code this package does not know (a newer library?)."""

    default_name = "RESULT_UNKNOWN"
    hint = "a result code this package does not know"


def result_error(
    code: int, context: str = "", slot: Optional[int] = None, values: Optional[Dict[int, int]] = None
) -> ResultError:
    """The exception for a libDorvel result code.

    Args:
        code: the code a libDorvel export returned (not RESULT_OK).
        context: what was being done, as ``"reading slot 3"``; put in front
            of the message.
        slot: the slot whose read failed, if any.
        values: the values read before the failure, if any.

    Returns:
        An instance of the code's class, as :class:`NoReplyError` for -64,
        or of :class:`UnknownResultError`.
    """
    cls = _RESULT_CLASSES.get(code, UnknownResultError)
    name = cls.default_name
    message = "%s (%d): %s" % (name, code, cls.hint)
    if context:
        message = context + ": " + message
    return cls(message, code=code, name=name, slot=slot, values=values)


# ---------------------------------------------------------------------------
# libDorvelPort's return codes (dorvel_port.h)
# ---------------------------------------------------------------------------


class PortLibraryError(DorvelError):
    """libDorvelPort could not open (or cleanly close) a port; the message
    names what failed and why, as the port library words it.

    Attributes:
        reason: why, in the port library's words (without the port's URI),
            or what the code means when it said nothing.
    """

    default_name = "DORVEL_PORT_ERR_UNKNOWN"
    reason: str = ""
    #: What the code means, in words.
    hint = "the port library failed"


class PortArgumentError(PortLibraryError, ValueError):
    """DORVEL_PORT_ERR_ARGUMENT (-1): a bad URI, option or argument; nothing was opened."""

    default_code = -1
    default_name = "DORVEL_PORT_ERR_ARGUMENT"
    default_errno = errno.EINVAL
    hint = "a bad URI, option or argument; nothing was opened"


class PortNotFoundError(PortLibraryError, FileNotFoundError):
    """DORVEL_PORT_ERR_NOT_FOUND (-2): no such device or file, or a host name that does not resolve."""

    default_code = -2
    default_name = "DORVEL_PORT_ERR_NOT_FOUND"
    default_errno = errno.ENOENT
    hint = "no such device or file, or a host name that does not resolve"


class PortBusyError(PortLibraryError, BlockingIOError):
    """DORVEL_PORT_ERR_BUSY (-3): the device, or the simulator's state file, is in use by another."""

    default_code = -3
    default_name = "DORVEL_PORT_ERR_BUSY"
    default_errno = errno.EAGAIN
    hint = "the device, or the simulator's state file, is in use by another"


class PortRefusedError(PortLibraryError, ConnectionRefusedError):
    """DORVEL_PORT_ERR_REFUSED (-4): the connection was refused."""

    default_code = -4
    default_name = "DORVEL_PORT_ERR_REFUSED"
    default_errno = errno.ECONNREFUSED
    hint = "the connection was refused"


class PortTimeoutError(PortLibraryError, TimeoutError):
    """DORVEL_PORT_ERR_TIMEOUT (-5): the name lookup or the connection took longer than the timeout."""

    default_code = -5
    default_name = "DORVEL_PORT_ERR_TIMEOUT"
    default_errno = errno.ETIMEDOUT
    hint = "the name lookup or the connection took longer than the timeout"


class PortPermissionError(PortLibraryError, PermissionError):
    """DORVEL_PORT_ERR_PERMISSION (-6): the device or the state file may not be opened by this user."""

    default_code = -6
    default_name = "DORVEL_PORT_ERR_PERMISSION"
    default_errno = errno.EACCES
    hint = "the device or the state file may not be opened by this user"


class PortStateError(PortLibraryError):
    """DORVEL_PORT_ERR_STATE (-7): the simulator's state file cannot be read, is damaged, is not a
    regular file, or could not be saved."""

    default_code = -7
    default_name = "DORVEL_PORT_ERR_STATE"
    hint = "the simulator's state file cannot be read, is damaged, is not a regular file, or could not be saved"


class PortMemoryError(PortLibraryError):
    """DORVEL_PORT_ERR_MEMORY (-8): out of memory."""

    default_code = -8
    default_name = "DORVEL_PORT_ERR_MEMORY"
    hint = "out of memory"


class PortLimitError(PortLibraryError):
    """DORVEL_PORT_ERR_LIMIT (-9): no more ports can be open at once in this process."""

    default_code = -9
    default_name = "DORVEL_PORT_ERR_LIMIT"
    hint = "no more ports can be open at once in this process"


class PortIOError(PortLibraryError):
    """DORVEL_PORT_ERR_IO (-10): another failure of the system."""

    default_code = -10
    default_name = "DORVEL_PORT_ERR_IO"
    hint = "another failure of the system"


_PORT_CLASSES: Dict[int, Type[PortLibraryError]] = {
    -1: PortArgumentError,
    -2: PortNotFoundError,
    -3: PortBusyError,
    -4: PortRefusedError,
    -5: PortTimeoutError,
    -6: PortPermissionError,
    -7: PortStateError,
    -8: PortMemoryError,
    -9: PortLimitError,
    -10: PortIOError,
}


class UnknownPortError(PortLibraryError):
    """A port library code this package does not know."""

    default_name = "DORVEL_PORT_ERR_UNKNOWN"
    hint = "a code this package does not know"


def port_error(code: int, detail: str, context: str = "") -> PortLibraryError:
    """The exception for a libDorvelPort return code.

    Args:
        code: the DORVEL_PORT_ERR_ code (negative).
        detail: the library's message (dorvel_port_last_error), or "".
        context: what was being done, as ``"cannot open tcp://192.0.2.10"``.

    Returns:
        An instance of the code's class, as :class:`PortRefusedError` for -4.
    """
    cls = _PORT_CLASSES.get(code, UnknownPortError)
    parts = [p for p in (context, detail or cls.hint) if p]
    message = "%s (%s %d)" % (": ".join(parts), cls.default_name, code)
    error = cls(message, code=code, name=cls.default_name)
    error.reason = detail or cls.hint
    return error


# ---------------------------------------------------------------------------
# The package's own failures
# ---------------------------------------------------------------------------


class VerifyError(DorvelError):
    """A value read back after :meth:`dorvel.Printer.set` differs from the
    value written.

    Attributes:
        slot: the first slot that differs.
        written: the value written to that slot.
        read: the value read back from it.
        mismatches: every slot that differs, ``{slot: (written, read)}``.
    """

    default_name = "VERIFY_MISMATCH"

    def __init__(self, mismatches: Dict[int, Tuple[int, int]]) -> None:
        first = min(mismatches)
        words = ", ".join(
            "slot %d (setting %d) written %d, read back %d" % (slot, 119 + slot, w, r)
            for slot, (w, r) in sorted(mismatches.items())
        )
        super().__init__("the values written did not all read back: " + words, slot=first)
        self.written: int = mismatches[first][0]
        self.read: int = mismatches[first][1]
        self.mismatches: Dict[int, Tuple[int, int]] = dict(mismatches)


class LibraryError(DorvelError):
    """libDorvel or libDorvelPort could not be loaded."""

    default_name = "LIBRARY_ERROR"


class LibraryNotFoundError(LibraryError):
    """No library was found, or the one named could not be loaded.

    Attributes:
        tried: the places looked at, in order, each with why it failed.
    """

    default_name = "LIBRARY_NOT_FOUND"

    def __init__(self, message: str, tried: Sequence[str] = ()) -> None:
        super().__init__(message)
        self.tried: Tuple[str, ...] = tuple(tried)


class LibraryMissingSymbolsError(LibraryError):
    """A library was loaded but lacks functions this package calls.

    Attributes:
        path: the library loaded.
        missing: the names of the functions it lacks.
    """

    default_name = "LIBRARY_MISSING_SYMBOLS"

    def __init__(self, path: str, missing: Sequence[str]) -> None:
        super().__init__("%s lacks %s" % (path, ", ".join(missing)))
        self.path: str = path
        self.missing: Tuple[str, ...] = tuple(missing)


class SimulatorError(DorvelError):
    """dorvel-printer-sim could not be found or started, or did not say where
    it listens in time."""

    default_name = "SIMULATOR_ERROR"
