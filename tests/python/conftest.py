"""Fixtures of the Python package's tests.

CTest runs them (tests/python/CMakeLists.txt) with the build's programs and
libraries in the environment:

    DORVEL_LIBRARY            libDorvel.so of the build
    DORVEL_PORT_LIBRARY       libDorvelPort.so of the build
    DORVEL_PRINTER_SIM        dorvel-printer-sim of the build
    DORVEL_TEST_REQUIRE_PORT  1: a missing port library fails the tests
                              that need it, instead of skipping them
    PYTHONPATH                the source tree's python/ folder

By hand, from the top of the tree:

    DORVEL_LIBRARY=build/plain/libDorvel.so.1 ... /usr/bin/python3 -m pytest tests/python
"""

import os
import re
import socket
import time
from typing import Callable, Iterator

import pytest

import dorvel
from dorvel import _loader

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _port_library_problem() -> str:
    try:
        _loader.load_port()
    except dorvel.LibraryError as error:
        return str(error)
    return ""


@pytest.fixture(scope="session")
def port_library() -> None:
    """Skips a test that needs libDorvelPort when it is not there (unless
    DORVEL_TEST_REQUIRE_PORT says it must be)."""
    problem = _port_library_problem()
    if problem:
        if os.environ.get("DORVEL_TEST_REQUIRE_PORT") == "1":
            pytest.fail("libDorvelPort is required: " + problem)
        pytest.skip("no libDorvelPort: " + problem)


@pytest.fixture
def simulator() -> Iterator[Callable[..., dorvel.Simulator]]:
    """Starts dorvel-printer-sim with the options given; stops them all at
    the end of the test."""
    started = []

    def start(**options: object) -> dorvel.Simulator:
        sim = dorvel.Simulator(**options)  # type: ignore[arg-type]
        started.append(sim)
        return sim.start()

    yield start
    for sim in started:
        sim.close()


@pytest.fixture
def sim(simulator: Callable[..., dorvel.Simulator]) -> dorvel.Simulator:
    """One dorvel-printer-sim with its factory values."""
    return simulator()


@pytest.fixture
def refusing_uri() -> Iterator[str]:
    """The URI of a loopback TCP port that refuses connections: bound for
    the test and never listening, so that no other program is handed it
    meanwhile, as a port closed again may be on a busy machine."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as holder:
        holder.bind(("127.0.0.1", 0))
        yield "tcp://127.0.0.1:%d" % holder.getsockname()[1]


def commands(log: str) -> "list[str]":
    """The lines of a simulator's log that record a command, without the
    printer's name: connections and the final line left out."""
    lines = []
    for line in log.splitlines():
        match = re.match(r"dorvel-printer-sim: [^ ]+: (.*)$", line)
        if match and not match.group(1).startswith("connection from"):
            lines.append(match.group(1))
    return lines


def wait_for_log(sim: dorvel.Simulator, text: str, count: int = 1, seconds: float = 10.0) -> str:
    """The simulator's log once text is in it count times (at most seconds)."""
    deadline = time.monotonic() + seconds
    while True:
        log = sim.log()
        if log.count(text) >= count:
            return log
        if time.monotonic() > deadline:
            raise AssertionError("%r not in the simulator's log within %g s:\n%s" % (text, seconds, log))
        time.sleep(0.01)


FACTORY = {0: 1, 1: 3, 2: 2, 3: 5, 4: 1, 5: 0, 6: 4, 7: 10}
GET_PROGRESS = [0, 12, 25, 37, 50, 62, 75, 87, 100]
SET_PROGRESS = [10, 30, 80, 100]
RING_PROGRESS = [10, 30, 50, 70, 90, 100]
