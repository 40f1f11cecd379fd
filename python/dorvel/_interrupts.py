"""The signals that end python3 -m dorvel (SIGINT, SIGTERM, SIGHUP), held
while a library call runs, as dorvel holds them: no call is cut short, so a
printer is never left between mode-enter and mode-exit.

The first signal is held: :attr:`Interrupts.signal` tells it, and the
command line makes no further library call once the current one has
returned, then exits with 128 plus its number. While a write is in progress
(:meth:`Interrupts.writing`) the first signal says once on stderr that the
write is being finished. A second signal ends the program at once, warning
that the printer may be left in its setting mode when a write was in
progress.

On Linux the signals are blocked in the program's threads and taken by a
thread of their own with sigwaitinfo, which acts at once even while the main
thread is inside the library (where no Python signal handler runs), and no
system call of the library is interrupted. Elsewhere (Windows, where SIGHUP
does not exist) a handler holds them, and a second one is acted on once the
library call returns.
"""

import contextlib
import os
import signal
import threading
from types import FrameType
from typing import Any, Dict, Iterator, List, Optional

#: The signals held, and their names.
NAMES: Dict[int, str] = {
    number: name
    for number, name in ((getattr(signal, name, None), name) for name in ("SIGINT", "SIGTERM", "SIGHUP"))
    if number is not None
}

_WRITE_NOTICE = ("dorvel: interrupted: finishing the write so that the printer leaves its setting mode "
                 "(a second signal ends dorvel at once)\n")
_SECOND_IN_WRITE = ("dorvel: second signal: exiting at once; the printer may be left in its setting mode, where it "
                    "prints nothing: run the set again, or switch the printer off and on\n")
_SECOND = "dorvel: second signal: exiting at once\n"
# The signal that wakes the watcher to end: a real-time one, which no one
# else sends, blocked with the others while they are held.
_WAKE: Optional[int] = getattr(signal, "SIGRTMAX", None)


def exit_status(number: int) -> int:
    """The exit status of a program ended by signal number: 128 + it."""
    return 128 + number


def name(number: int) -> str:
    """"SIGINT", "SIGTERM" or "SIGHUP"."""
    return NAMES.get(number, "a signal")


def _say(text: str) -> None:
    # One write(2): the message is whole even if the program ends right after.
    try:
        os.write(2, text.encode())
    except OSError:
        pass


class Interrupts:
    """Holds SIGINT, SIGTERM and SIGHUP from :meth:`__enter__` to
    :meth:`__exit__` (see the module's text)."""

    def __init__(self, quiet: bool = False, restore: bool = True) -> None:
        """quiet: no notice that a write is being finished. restore: give
        the signals back on leaving (False for the program itself, which
        ends right after and so cannot be ended by one arriving late)."""
        self._quiet = quiet
        self._restore = restore
        self._lock = threading.Lock()
        self._held = 0
        self._writes = 0
        self._stopping = False
        self._watcher: Optional[threading.Thread] = None
        self._old_mask: Optional[Any] = None
        self._old_handlers: List[Any] = []

    @property
    def signal(self) -> int:
        """0 while no signal arrived; else the number of the first one."""
        with self._lock:
            return self._held

    @contextlib.contextmanager
    def writing(self) -> Iterator[None]:
        """Marks a write to the printer as in progress while it runs."""
        with self._lock:
            self._writes += 1
        try:
            yield
        finally:
            with self._lock:
                self._writes -= 1

    def __enter__(self) -> "Interrupts":
        numbers = set(NAMES)
        if _WAKE is not None and hasattr(signal, "pthread_sigmask") and hasattr(signal, "sigwaitinfo"):
            # Blocked before the watcher starts, which inherits the mask.
            self._old_mask = signal.pthread_sigmask(signal.SIG_BLOCK, numbers | {_WAKE})
            self._watcher = threading.Thread(target=self._watch, name="dorvel-interrupts", daemon=True)
            self._watcher.start()
        else:  # pragma: no cover - Windows
            for number in numbers:
                self._old_handlers.append((number, signal.signal(number, self._on_handler)))
        return self

    def __exit__(self, *exc_info: Any) -> None:
        watcher = self._watcher
        if watcher is not None:
            with self._lock:
                self._stopping = True
            assert watcher.ident is not None and _WAKE is not None
            signal.pthread_kill(watcher.ident, _WAKE)
            watcher.join()
            # What arrived since counts as well.
            while True:
                info = signal.sigtimedwait(set(NAMES), 0)
                if info is None:
                    break
                self._arrived(info.si_signo)
            if self._restore and self._old_mask is not None:
                signal.pthread_sigmask(signal.SIG_SETMASK, self._old_mask)
        elif self._restore:  # pragma: no cover - Windows
            for number, handler in self._old_handlers:
                signal.signal(number, handler)

    def _watch(self) -> None:
        assert _WAKE is not None
        numbers = set(NAMES) | {_WAKE}
        while True:
            number = signal.sigwaitinfo(numbers).si_signo
            if number != _WAKE:
                self._arrived(number)
                continue
            with self._lock:
                if self._stopping:
                    return

    def _on_handler(self, number: int, _frame: Optional[FrameType]) -> None:  # pragma: no cover - Windows
        self._arrived(number)

    def _arrived(self, number: int) -> None:
        with self._lock:
            previous, writes = self._held, self._writes
            if previous == 0:
                self._held = number
        if previous != 0:
            _say(_SECOND_IN_WRITE if writes > 0 else _SECOND)
            os._exit(exit_status(number))
        if writes > 0 and not self._quiet:
            _say(_WRITE_NOTICE)
