"""Read, change and test the buzzer settings of a receipt printer.

The package drives libDorvel through ctypes over the ports of libDorvelPort,
so a printer is named by a URI::

    import dorvel

    with dorvel.open("tcp://192.0.2.10") as printer:
        values = printer.get()            # {0: 1, 1: 3, ...}
        printer.set({0: 7, 3: 0x20})      # read back and compared
        printer.ring(1, 3)

Value i (slot i, 0 to 7) is the printer's setting 119 + i. Every failure
raises a subclass of :class:`DorvelError`; a wrong slot, value or byte
raises :class:`ValueError` before anything is sent. :class:`Simulator` runs
dorvel-printer-sim for trying scripts without a printer.
"""

from ._printer import Printer, ProgressFunction, open
from ._simulator import Simulator
from .errors import (
    BadReplyError,
    BufferTooSmallError,
    BuilderStatus5Error,
    BuilderStatus7Error,
    CommunicationError,
    DorvelError,
    FailureError,
    LibraryError,
    LibraryMissingSymbolsError,
    LibraryNotFoundError,
    NoCommandError,
    NoReplyError,
    NotBuiltError,
    NullArgumentError,
    OutOfMemoryError,
    PortArgumentError,
    PortBusyError,
    PortError,
    PortIOError,
    PortLibraryError,
    PortLimitError,
    PortMemoryError,
    PortNotFoundError,
    PortPermissionError,
    PortRefusedError,
    PortStateError,
    PortTimeoutError,
    ResultError,
    SimulatorError,
    TooManyRecordsError,
    UnknownPortError,
    UnknownResultError,
    VerifyError,
)

#: The package's version, the same as the libraries'.
__version__ = "1.3.0"

__all__ = [
    "__version__",
    "open",
    "Printer",
    "ProgressFunction",
    "Simulator",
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
]
