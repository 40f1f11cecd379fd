"""python3 -m dorvel: a small command line over the package, with dorvel's
options, units, messages and exit statuses.

    python3 -m dorvel [OPTIONS] get [SLOT...]
    python3 -m dorvel [OPTIONS] set [--no-verify] SLOT=VALUE...
    python3 -m dorvel [OPTIONS] ring [--no-check] FIRST SECOND

    -p, --port PORT   the printer: any URI of dorvel.open (default: DORVEL_PORT,
                      else the built-in simulated printer, sim)
    --timeout MS      every wait, in milliseconds, 1 to 600000 (default 2000)
    --gap MS          the quiet time that ends a reply, in ms, 0 to 10000
    -q, --quiet       errors only on stderr, no notices

Numbers are decimal or 0x hex ("010" is ten). Values go to stdout, one slot a
line; messages to stderr. SIGINT, SIGTERM and SIGHUP let the library call
under way finish (a set leaves the setting mode), then the program makes no
further call; a second signal ends it at once. Exit status as dorvel's: 0
done, 1 the printer failed (a RESULT_ code, or a value that did not read
back), 2 bad command line (nothing sent), 3 the port could not be opened, 4
the libraries could not be loaded, 5 all went well but stdout could not be
written, 128+N stopped by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP).
"""

import argparse
import errno
import os
import sys
from typing import Any, Dict, List, NamedTuple, NoReturn, Optional, Sequence, Tuple

from . import _ffi, _interrupts
from ._printer import Printer
from ._printer import open as open_printer
from .errors import (
    DorvelError,
    LibraryError,
    NoReplyError,
    PortArgumentError,
    PortLibraryError,
    ResultError,
    VerifyError,
    result_error,
)

PROGRAM = "python3 -m dorvel"

EXIT_OK = 0
EXIT_PRINTER = 1
EXIT_USAGE = 2
EXIT_PORT = 3
EXIT_LIBRARY = 4
EXIT_OUTPUT = 5

#: The line options: (option, lowest, highest), in milliseconds, as dorvel's.
TIMEOUT = ("--timeout", _ffi.PORT_TIMEOUT_MIN_MS, _ffi.PORT_TIMEOUT_MAX_MS)
GAP = ("--gap", 0, _ffi.PORT_GAP_MAX_MS)

_RING_CHECK_SLOT = 0
_COMMANDS = ("get", "set", "ring")
_SHORT_USAGE = (
    "usage: {0} [OPTIONS] get [SLOT...]\n"
    "       {0} [OPTIONS] set [--no-verify] SLOT=VALUE...\n"
    "       {0} [OPTIONS] ring [--no-check] FIRST SECOND\n"
    "Run '{0} --help' for the options and the exit statuses.\n"
).format(PROGRAM)
_EPILOG = (
    "PORT: sim, sim:FILE, tcp://HOST[:PORT], serial:PATH or /dev/ttyUSB0, usblp:PATH or /dev/usb/lp0, with "
    "?NAME=VALUE line options (an option of the URI wins). Slots 0 to 7 are the printer's settings 119 to 126. "
    "SIGINT, SIGTERM and SIGHUP let the library call under way finish (a set leaves the setting mode); a second "
    "signal ends the program at once. Exit status: 0 done, 1 the printer failed, 2 bad command line (nothing "
    "sent), 3 the port could not be opened, 4 the libraries could not be loaded, 5 all went well but stdout could "
    "not be written, 128+N stopped by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP)."
)


class _Usage(Exception):
    """A refused command line: the message, and whether the short usage
    follows it (no command could be found)."""

    def __init__(self, message: str, short_usage: bool = False) -> None:
        super().__init__(message)
        self.short_usage = short_usage


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        if "invalid choice" in message and message.startswith("argument COMMAND"):
            word = message.split("'")[1]
            hint = ""
            if "://" in word or word == "sim" or word.startswith(("sim:", "serial:", "usblp:", "/dev/")):
                hint = ": the port goes with -p, as %s -p %s get" % (PROGRAM, word)
            raise _Usage("unknown command '%s'%s" % (word, hint), short_usage=True)
        raise _Usage(message)


def parse_number(text: str, highest: int) -> Optional[int]:
    """text as a number from 0 to highest in the command lines' one syntax
    (a whole decimal number, or hexadecimal after 0x; "010" is ten); None
    for anything else: empty text, a sign, spaces, other characters, or a
    number above highest."""
    base, digits = (16, text[2:]) if len(text) > 2 and text[0] == "0" and text[1] in "xX" else (10, text)
    allowed = "0123456789abcdefABCDEF" if base == 16 else "0123456789"
    if not digits or any(c not in allowed for c in digits):
        return None
    value = int(digits, base)
    return value if value <= highest else None


def _option_ms(option: Tuple[str, int, int], text: Optional[str]) -> Optional[int]:
    if text is None:
        return None
    flag, lowest, highest = option
    value = parse_number(text, highest)
    if value is None or value < lowest:
        raise _Usage("%s: '%s' is not a number from %d to %d (decimal, or hexadecimal after 0x)"
                     % (flag, text, lowest, highest))
    return value


def _slots(texts: Sequence[str]) -> List[int]:
    slots = set()
    for text in texts:
        slot = parse_number(text, _ffi.SLOTS - 1)
        if slot is None:
            raise _Usage("bad slot '%s': a slot is a number from 0 to 7 (settings 119 to 126)" % text)
        slots.add(slot)
    return sorted(slots) if texts else list(range(_ffi.SLOTS))


def _assignments(texts: Sequence[str]) -> Dict[int, int]:
    if not texts:
        raise _Usage("set: name at least one SLOT=VALUE, as 2=5")
    values: Dict[int, int] = {}
    for text in texts:
        slot_text, equals, value_text = text.partition("=")
        if not equals:
            raise _Usage("bad assignment '%s': write SLOT=VALUE, as 2=5" % text)
        slot = parse_number(slot_text, _ffi.SLOTS - 1)
        if slot is None:
            raise _Usage("bad slot in '%s': a slot is a number from 0 to 7 (settings 119 to 126)" % text)
        value = parse_number(value_text, 0xFFFF)
        if value is None:
            raise _Usage("bad value in '%s': a value is a number from 0 to 65535" % text)
        if slot in values:
            raise _Usage("slot %d is given more than once" % slot)
        values[slot] = value
    return values


def _ring_byte(which: str, text: str) -> int:
    value = parse_number(text, 0xFF)
    if value is None:
        raise _Usage("bad %s ring byte '%s': a byte is 0 to 255, in decimal or as 0x00 to 0xFF" % (which, text))
    return value


class _Command(NamedTuple):
    """A command line that was taken: what to do, on which printer."""

    name: str
    port: str
    port_from: str  # "--port", "DORVEL_PORT", or "" for the default
    timeout_ms: Optional[int]
    gap_ms: Optional[int]
    quiet: bool
    slots: List[int]
    values: Dict[int, int]
    verify: bool
    ring: Tuple[int, int]
    check: bool


def _add_common(parser: argparse.ArgumentParser, default: Any) -> None:
    # The options go before or after the command, as dorvel's do.
    parser.add_argument("-p", "--port", action="append", default=default, metavar="PORT",
                        help="the printer, any URI of dorvel.open (default: DORVEL_PORT, else sim)")
    parser.add_argument("--timeout", default=default, metavar="MS",
                        help="bound of every wait, in ms: the connection, and each reply (1 to 600000, default 2000)")
    parser.add_argument("--gap", default=default, metavar="MS",
                        help="quiet time that ends a reply without terminator, in ms (0 to 10000)")
    parser.add_argument("-q", "--quiet", action="store_true", default=default, help="errors only, no notices")


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(prog=PROGRAM, allow_abbrev=False, epilog=_EPILOG,
                     description="Read, change and test the buzzer settings of a receipt printer.")
    _add_common(parser, None)
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    suppress = argparse.SUPPRESS
    get = commands.add_parser("get", allow_abbrev=False, help="read values (all eight, or the slots named)")
    get.add_argument("slots", nargs="*", metavar="SLOT")
    set_ = commands.add_parser("set", allow_abbrev=False, help="write values, then read each back and compare")
    set_.add_argument("--no-verify", action="store_true", help="do not read the values back")
    set_.add_argument("assignments", nargs="*", metavar="SLOT=VALUE")
    ring = commands.add_parser("ring", allow_abbrev=False,
                               help="read slot 0 to see that the printer answers, then sound the buzzer once")
    ring.add_argument("--no-check", action="store_true", help="do not read slot 0 first")
    ring.add_argument("first", metavar="FIRST", help="first parameter byte, 0 to 255")
    ring.add_argument("second", metavar="SECOND", help="second parameter byte, 0 to 255")
    for sub in (get, set_, ring):
        _add_common(sub, suppress)
    return parser


def _unknown_option_before_the_command(words: Sequence[str]) -> Optional[str]:
    """The first word before the command that looks like an option and is
    none (argparse would take the word after it as the command)."""
    index = 0
    while index < len(words):
        word = words[index]
        if word == "--" or word in _COMMANDS or not word.startswith("-") or word == "-":
            return None
        if word in ("-p", "--port", "--timeout", "--gap"):
            index += 2
            continue
        if word.split("=", 1)[0] not in ("-p", "--port", "--timeout", "--gap", "-q", "--quiet", "-h", "--help") \
                and not (word.startswith("-p") and not word.startswith("--")):
            return word
        index += 1
    return None


def _parse(argv: Optional[Sequence[str]], out: "_Output") -> Optional[_Command]:
    """The command the line asks for; None after --help (printed to out).
    Raises _Usage."""
    unknown = _unknown_option_before_the_command(sys.argv[1:] if argv is None else argv)
    if unknown is not None:
        raise _Usage("unknown option '%s'" % unknown)
    parser = _parser()
    try:
        arguments, extras = parser.parse_known_args(argv)
    except SystemExit:  # --help, printed
        return None
    except OSError as error:  # --help, not printed
        out.failure = error
        return None
    if arguments.command is None:
        if extras:
            raise _Usage("unknown option '%s'" % extras[0], short_usage=True)
        raise _Usage("no command given", short_usage=True)
    if extras:
        raise _Usage(("unknown option '%s'" if extras[0].startswith("-") else "unexpected argument '%s'")
                     % extras[0])
    ports = arguments.port or []
    if len(ports) > 1:
        raise _Usage("--port is given more than once: %s drives one printer (dorvel drives several)" % PROGRAM)
    environment = os.environ.get("DORVEL_PORT", "")
    port = ports[0] if ports else environment or "sim"
    timeout_ms = _option_ms(TIMEOUT, arguments.timeout)
    gap_ms = _option_ms(GAP, arguments.gap)
    name = arguments.command
    return _Command(
        name=name,
        port=port,
        port_from="--port" if ports else "DORVEL_PORT" if environment else "",
        timeout_ms=timeout_ms,
        gap_ms=gap_ms,
        quiet=bool(arguments.quiet),
        slots=_slots(arguments.slots) if name == "get" else [],
        values=_assignments(arguments.assignments) if name == "set" else {},
        verify=not getattr(arguments, "no_verify", False),
        ring=(_ring_byte("first", arguments.first), _ring_byte("second", arguments.second)) if name == "ring"
        else (0, 0),
        check=not getattr(arguments, "no_check", False),
    )


def _say(text: str) -> None:
    sys.stderr.write("dorvel: %s\n" % text)
    sys.stderr.flush()


def _slot_list(slots: Sequence[int]) -> str:
    numbers = ", ".join(str(slot) for slot in slots)
    settings = ", ".join(str(_ffi.FIRST_SETTING + slot) for slot in slots)
    return ("slot %s (setting %s)" if len(slots) == 1 else "slots %s (settings %s)") % (numbers, settings)


def _line(slot: int, value: int, suffix: str = "") -> str:
    return "slot %d  setting %d  value %d%s" % (slot, _ffi.FIRST_SETTING + slot, value, suffix)


class _Output:
    """stdout: lines written until one fails, then none; the failure
    decides the exit status when all else went well."""

    def __init__(self) -> None:
        self.failure: Optional[OSError] = None

    def line(self, text: str) -> None:
        if self.failure is None:
            try:
                sys.stdout.write(text + "\n")
            except OSError as error:
                self.failure = error

    def finish(self, status: int, program: bool) -> int:
        if self.failure is None:
            try:
                sys.stdout.flush()
            except OSError as error:
                self.failure = error
        if self.failure is None:
            return status
        if self.failure.errno != errno.EPIPE:  # a closed pipe ends quietly
            _say("cannot write the output to stdout: %s" % (self.failure.strerror or self.failure))
        if program:
            # What is still buffered must not fail again at the exit.
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, sys.stdout.fileno())
            os.close(devnull)
        return EXIT_OUTPUT if status == EXIT_OK else status


def _read(printer: Printer, slots: List[int], held: _interrupts.Interrupts,
          ) -> Tuple[Dict[int, int], List[ResultError], List[int]]:
    """Reads each slot with a call of its own, as Printer.get does (after
    no reply the later slots are not asked for), and no further once a
    signal is held. Returns the values, the failures, the slots not read
    because of the signal."""
    values: Dict[int, int] = {}
    failures: List[ResultError] = []
    for index, slot in enumerate(slots):
        if held.signal:
            return values, failures, slots[index:]
        try:
            values.update(printer.get([slot]))
        except ResultError as error:
            failures.append(error)
            if isinstance(error, NoReplyError):
                break
    return values, failures, []


def _get(command: _Command, printer: Printer, held: _interrupts.Interrupts, out: _Output) -> int:
    values, failures, not_read = _read(printer, command.slots, held)
    for slot, value in values.items():
        out.line(_line(slot, value))
    for error in failures[:1]:
        _say(str(error))
    if not_read:
        _say("interrupted by %s: %s not read" % (_interrupts.name(held.signal), _slot_list(not_read)))
    return EXIT_PRINTER if failures else EXIT_OK


def _set(command: _Command, printer: Printer, held: _interrupts.Interrupts, out: _Output) -> int:
    if held.signal:
        _say("interrupted by %s before the write: nothing was written" % _interrupts.name(held.signal))
        return EXIT_OK
    with held.writing():
        printer.set(command.values, verify=False)
    if not command.verify:
        for slot, value in sorted(command.values.items()):
            out.line(_line(slot, value))
        return EXIT_OK
    read, failures, unverified = _read(printer, sorted(command.values), held)
    for slot, value in sorted(read.items()):
        if value == command.values[slot]:
            out.line(_line(slot, value, "  verified"))
    if failures:
        failed = failures[0].slot
        assert failed is not None
        raise result_error(failures[0].code or 0, "written, but reading slot %d (setting %d) back failed"
                           % (failed, _ffi.FIRST_SETTING + failed), slot=failed, values=read)
    mismatches = {slot: (command.values[slot], value) for slot, value in read.items()
                  if value != command.values[slot]}
    if mismatches:
        raise VerifyError(mismatches)
    if unverified:
        _say("interrupted by %s: the write finished; %s not verified"
             % (_interrupts.name(held.signal), _slot_list(unverified)))
    return EXIT_OK


def _ring(command: _Command, printer: Printer, held: _interrupts.Interrupts, out: _Output) -> int:
    if command.check and not held.signal:
        try:
            printer.get([_RING_CHECK_SLOT])
        except ResultError as error:
            raise result_error(error.code or 0, "the printer did not answer before the ring",
                               slot=_RING_CHECK_SLOT) from None
    if held.signal:
        _say("interrupted by %s before the ring command was sent" % _interrupts.name(held.signal))
        return EXIT_OK
    printer.ring(command.ring[0], command.ring[1], check=False)
    out.line("ring command sent (first 0x%02X, second 0x%02X)" % command.ring)
    return EXIT_OK


_RUN = {"get": _get, "set": _set, "ring": _ring}


def _execute(command: _Command, held: _interrupts.Interrupts, out: _Output) -> int:
    """Opens the printer and runs the command; the exit status."""
    if not command.port_from and not command.quiet:
        _say("no printer chosen (no --port or DORVEL_PORT): using the built-in simulated printer")
    try:
        printer = open_printer(command.port,
                               timeout=None if command.timeout_ms is None else command.timeout_ms / 1000.0,
                               gap=None if command.gap_ms is None else command.gap_ms / 1000.0)
    except PortArgumentError as error:
        if command.port_from == "DORVEL_PORT":
            _say("DORVEL_PORT %s: %s" % (command.port, error.reason))
        else:
            _say("--port %s: %s (see %s --help)" % (command.port, error.reason, PROGRAM))
        return EXIT_USAGE
    except LibraryError as error:
        _say(str(error))
        return EXIT_LIBRARY
    except PortLibraryError as error:
        _say(str(error))
        return EXIT_PORT
    try:
        with printer:
            if held.signal:
                _say("interrupted by %s before anything was sent" % _interrupts.name(held.signal))
                return EXIT_OK
            return _RUN[command.name](command, printer, held, out)
    except PortLibraryError as error:  # closing
        _say(str(error))
        return EXIT_PORT
    except DorvelError as error:
        _say(str(error))
        return EXIT_PRINTER


def _run(argv: Optional[Sequence[str]], program: bool) -> int:
    out = _Output()
    try:
        command = _parse(argv, out)
    except _Usage as usage:
        sys.stderr.write("dorvel: %s%s" % (usage, "\n" + _SHORT_USAGE if usage.short_usage
                                           else " (see %s --help)\n" % PROGRAM))
        return EXIT_USAGE
    if command is None:
        return out.finish(EXIT_OK, program)
    with _interrupts.Interrupts(quiet=command.quiet, restore=not program) as held:
        status = _execute(command, held, out)
        if held.signal:
            status = _interrupts.exit_status(held.signal)
    return out.finish(status, program)


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command line (argv: the words after the program's name;
    None: sys.argv[1:]); returns the exit status."""
    return _run(argv, program=False)


if __name__ == "__main__":
    sys.exit(_run(None, program=True))
