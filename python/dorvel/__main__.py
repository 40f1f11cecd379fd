"""python3 -m dorvel: a small command line over the package.

    python3 -m dorvel [--timeout S] URI get [SLOT...]
    python3 -m dorvel [--timeout S] URI set SLOT=VALUE... [--no-verify]
    python3 -m dorvel [--timeout S] URI ring FIRST SECOND [--no-check]

Numbers are decimal or 0x hex. Values go to stdout, one slot a line;
messages to stderr. Exit status as dorvel's: 0 done, 1 the printer failed
(a RESULT_ code, or a value that did not read back), 2 bad command line
(nothing sent), 3 the port could not be opened, 4 the libraries could not be
loaded.
"""

import argparse
import sys
from typing import List, Optional, Sequence, Tuple

from . import _ffi
from ._printer import open as open_printer
from .errors import DorvelError, LibraryError, PortLibraryError

EXIT_OK = 0
EXIT_PRINTER = 1
EXIT_USAGE = 2
EXIT_PORT = 3
EXIT_LIBRARY = 4


class _Usage(Exception):
    pass


def _number(text: str, high: int, what: str) -> int:
    try:
        value = int(text, 16) if text.lower().startswith("0x") else int(text, 10)
    except ValueError:
        raise _Usage("%s: want a number from 0 to %d (decimal or 0x hex), not %r" % (what, high, text)) from None
    if not 0 <= value <= high:
        raise _Usage("%s: want a number from 0 to %d (decimal or 0x hex), not %r" % (what, high, text))
    return value


def _assignments(words: Sequence[str]) -> List[Tuple[int, int]]:
    pairs = []
    for word in words:
        slot, equals, value = word.partition("=")
        if not equals:
            raise _Usage("set: want SLOT=VALUE, not %r" % word)
        pairs.append((_number(slot, _ffi.SLOTS - 1, "slot"), _number(value, 0xFFFF, "value")))
    return pairs


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m dorvel",
        description="Read, change and test the buzzer settings of a receipt printer.",
        epilog="URI: sim, sim:FILE, tcp://HOST[:PORT], serial:PATH, usblp:PATH, with ?NAME=VALUE options. "
        "Exit status: 0 done, 1 the printer failed, 2 bad command line, 3 the port could not be opened, "
        "4 the libraries could not be loaded.",
    )
    parser.add_argument("--timeout", type=float, default=None, metavar="S", help="every wait, in seconds")
    parser.add_argument("uri", help="the printer's port, as tcp://192.0.2.10")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    get = commands.add_parser("get", help="read values (all eight, or the slots named)")
    get.add_argument("slots", nargs="*", metavar="SLOT")
    set_ = commands.add_parser("set", help="write values, then read them back")
    set_.add_argument("assignments", nargs="+", metavar="SLOT=VALUE")
    set_.add_argument("--no-verify", action="store_true", help="do not read the values back")
    ring = commands.add_parser("ring", help="sound the buzzer once")
    ring.add_argument("first", metavar="FIRST")
    ring.add_argument("second", metavar="SECOND")
    ring.add_argument("--no-check", action="store_true", help="do not read slot 0 first")
    return parser


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command line; returns the exit status."""
    parser = _parser()
    try:
        arguments = parser.parse_args(argv)
    except SystemExit as leaving:
        return EXIT_OK if leaving.code == 0 else EXIT_USAGE
    try:
        if arguments.command == "get":
            slots = [_number(slot, _ffi.SLOTS - 1, "slot") for slot in arguments.slots] or None
        elif arguments.command == "set":
            pairs = _assignments(arguments.assignments)
        else:
            ring = (_number(arguments.first, 255, "first"), _number(arguments.second, 255, "second"))
    except _Usage as usage:
        sys.stderr.write("dorvel: %s\n" % usage)
        return EXIT_USAGE
    try:
        with open_printer(arguments.uri, timeout=arguments.timeout) as printer:
            if arguments.command == "get":
                for slot, value in printer.get(slots).items():
                    print("slot %d  setting %d  value %d" % (slot, _ffi.FIRST_SETTING + slot, value))
            elif arguments.command == "set":
                printer.set(dict(pairs), verify=not arguments.no_verify)
                for slot, value in sorted(dict(pairs).items()):
                    print("slot %d  setting %d  value %d%s" % (
                        slot, _ffi.FIRST_SETTING + slot, value, "" if arguments.no_verify else "  verified"))
            else:
                printer.ring(ring[0], ring[1], check=not arguments.no_check)
                print("ring command sent (first 0x%02X, second 0x%02X)" % ring)
    except ValueError as error:
        sys.stderr.write("dorvel: %s\n" % error)
        return EXIT_USAGE
    except LibraryError as error:
        sys.stderr.write("dorvel: %s\n" % error)
        return EXIT_LIBRARY
    except PortLibraryError as error:
        sys.stderr.write("dorvel: %s\n" % error)
        return EXIT_PORT
    except DorvelError as error:
        # What a get could read is still data.
        for slot, value in (error.values if arguments.command == "get" else {}).items():
            print("slot %d  setting %d  value %d" % (slot, _ffi.FIRST_SETTING + slot, value))
        sys.stderr.write("dorvel: %s\n" % error)
        return EXIT_PRINTER
    return EXIT_OK


if __name__ == "__main__":
    sys.exit(main())
