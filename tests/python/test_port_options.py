"""The package's copies of the port library's line options held against the
library's one table (dorvel_port_option): the ranges that dorvel.open and
python3 -m dorvel check, and what their documentation and help say."""

import ctypes
import subprocess
import sys
from typing import Dict

import pytest

import dorvel
import dorvel.__main__
from dorvel import _ffi, _loader


class DorvelPortOption(ctypes.Structure):
    """typedef struct DorvelPortOption { const char *name; uint32_t kinds; const char *words; uint32_t min;
    uint32_t max; const char *fallback; int32_t repeatable; } DorvelPortOption;"""

    _fields_ = [("name", ctypes.c_char_p), ("kinds", ctypes.c_uint32), ("words", ctypes.c_char_p),
                ("min", ctypes.c_uint32), ("max", ctypes.c_uint32), ("fallback", ctypes.c_char_p),
                ("repeatable", ctypes.c_int32)]


@pytest.fixture(scope="module")
def table() -> Dict[str, DorvelPortOption]:
    library = _loader.load_port().library
    option = library.dorvel_port_option
    option.restype = ctypes.POINTER(DorvelPortOption)
    option.argtypes = [ctypes.c_uint32]
    options = {}
    index = 0
    while option(index):
        entry = option(index).contents
        options[entry.name.decode()] = entry
        index += 1
    return options


def test_the_ranges_checked_are_the_port_librarys(port_library: None, table: Dict[str, DorvelPortOption]) -> None:
    timeout, gap = table["timeout"], table["gap"]
    assert (_ffi.PORT_TIMEOUT_MIN_MS, _ffi.PORT_TIMEOUT_MAX_MS) == (timeout.min, timeout.max)
    assert (0, _ffi.PORT_GAP_MAX_MS) == (gap.min, gap.max)
    assert timeout.fallback == b"2000" and gap.fallback is None


def test_open_takes_the_ranges_ends_and_refuses_beyond(port_library: None, table: Dict[str, DorvelPortOption],
                                                       tmp_path) -> None:  # type: ignore[no-untyped-def]
    timeout, gap = table["timeout"], table["gap"]
    uri = "sim:%s" % (tmp_path / "state")
    for seconds in (timeout.min / 1000, timeout.max / 1000):
        dorvel.open(uri, timeout=seconds).close()
    dorvel.open(uri, gap=gap.max / 1000).close()
    with pytest.raises(ValueError) as refused:
        dorvel.open(uri, timeout=(timeout.max + 1) / 1000)
    assert str(refused.value) == "timeout must be from %g to %g seconds, not %r" % (
        timeout.min / 1000, timeout.max / 1000, (timeout.max + 1) / 1000)
    with pytest.raises(ValueError):
        dorvel.open(uri, gap=(gap.max + 1) / 1000)


def test_the_documentation_and_help_state_the_librarys_ranges(port_library: None,
                                                              table: Dict[str, DorvelPortOption]) -> None:
    timeout, gap = table["timeout"], table["gap"]
    documented = " ".join((dorvel.open.__doc__ or "").split())
    assert "in seconds, %g to %g; None: the port library's default (%g s)" % (
        timeout.min / 1000, timeout.max / 1000, int(timeout.fallback) / 1000) in documented, documented
    assert "in seconds, %g to %g;" % (gap.min / 1000, gap.max / 1000) in documented, documented
    done = subprocess.run([sys.executable, "-m", "dorvel", "--help"], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    text = " ".join(done.stdout.split())
    assert "(%d to %d, default %s)" % (timeout.min, timeout.max, timeout.fallback.decode()) in text, text
    assert "(%d to %d)" % (gap.min, gap.max) in text, text
    usage = " ".join((dorvel.__main__.__doc__ or "").split())
    assert "in milliseconds, %d to %d (default %s)" % (timeout.min, timeout.max, timeout.fallback.decode()) in usage
    assert "in ms, %d to %d" % (gap.min, gap.max) in usage
