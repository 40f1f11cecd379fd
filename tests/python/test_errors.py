"""The exception classes against the codes the C headers define."""

import errno
import os
import re

import pytest

import dorvel
from dorvel import errors

from conftest import TOP


def header_codes(path: str, prefix: str) -> "dict[str, int]":
    with open(os.path.join(TOP, path), encoding="utf-8") as header:
        text = header.read()
    pattern = r"#define (%s[A-Z0-9_]+) \(\(?(?:int32_t\))?(-?\d+)\)?\)" % prefix
    return {name: int(code) for name, code in re.findall(pattern, text)}


def class_name(name: str, prefix: str, before: str) -> str:
    words = name[len(prefix):].split("_")
    text = before + "".join(word if word == "IO" else word.capitalize() for word in words)
    return text if text.endswith("Error") else text + "Error"


RESULTS = header_codes("include/dorvel.h", "RESULT_")
PORT_CODES = header_codes("ports/include/dorvel_port.h", "DORVEL_PORT_ERR_")


def test_the_headers_were_read() -> None:
    assert RESULTS["RESULT_NO_REPLY"] == -64 and RESULTS["RESULT_OK"] == 1 and len(RESULTS) == 14
    assert PORT_CODES["DORVEL_PORT_ERR_REFUSED"] == -4 and len(PORT_CODES) == 10


@pytest.mark.parametrize("name,code", sorted((n, c) for n, c in RESULTS.items() if n != "RESULT_OK"))
def test_one_class_per_result_code(name: str, code: int) -> None:
    cls = getattr(dorvel, class_name(name, "RESULT_", ""))
    assert issubclass(cls, dorvel.ResultError) and issubclass(cls, dorvel.DorvelError)
    error = errors.result_error(code, "reading slot 3", slot=3, values={0: 1})
    assert type(error) is cls
    assert (error.code, error.name, error.slot, error.values) == (code, name, 3, {0: 1})
    assert str(error) == "reading slot 3: %s (%d): %s" % (name, code, cls.hint)


@pytest.mark.parametrize("name,code", sorted(PORT_CODES.items()))
def test_one_class_per_port_code(name: str, code: int) -> None:
    cls = getattr(dorvel, class_name(name, "DORVEL_PORT_ERR_", "Port"))
    assert issubclass(cls, dorvel.PortLibraryError)
    error = errors.port_error(code, "connect: Connection refused", "cannot open tcp://127.0.0.1:1")
    assert type(error) is cls
    assert (error.code, error.name, error.slot, error.values) == (code, name, None, {})
    assert str(error) == "cannot open tcp://127.0.0.1:1: connect: Connection refused (%s %d)" % (name, code)
    assert error.reason == "connect: Connection refused"


def test_the_issue_names() -> None:
    assert dorvel.NoReplyError.default_code == -64
    assert dorvel.NoReplyError.default_name == "RESULT_NO_REPLY"
    assert dorvel.PortError.default_name == "RESULT_PORT_ERROR"


# Where one of Python's own exceptions means the same, the class is also that
# one, with its errno; every class is an OSError.
BUILT_IN = [
    ("NoReplyError", -64, TimeoutError, errno.ETIMEDOUT),
    ("PortTimeoutError", -5, TimeoutError, errno.ETIMEDOUT),
    ("PortNotFoundError", -2, FileNotFoundError, errno.ENOENT),
    ("PortRefusedError", -4, ConnectionRefusedError, errno.ECONNREFUSED),
    ("PortPermissionError", -6, PermissionError, errno.EACCES),
    ("PortBusyError", -3, BlockingIOError, errno.EAGAIN),
    ("PortArgumentError", -1, ValueError, errno.EINVAL),
]


@pytest.mark.parametrize("name,code,built_in,number", BUILT_IN)
def test_a_class_is_also_the_built_in_exception_that_fits(name: str, code: int, built_in: type,
                                                          number: int) -> None:
    cls = getattr(dorvel, name)
    error = (errors.result_error(code, "reading slot 0", slot=0) if issubclass(cls, dorvel.ResultError)
             else errors.port_error(code, "what the port library said", "cannot open tcp://127.0.0.1:1"))
    assert type(error) is cls
    assert isinstance(error, built_in) and isinstance(error, dorvel.DorvelError)
    assert (error.code, error.name, error.errno) == (code, cls.default_name, number)
    with pytest.raises(built_in):
        raise error


def test_every_error_is_an_os_error_with_no_errno_of_its_own() -> None:
    assert issubclass(dorvel.DorvelError, OSError)
    fitting = {name for name, _, _, _ in BUILT_IN}
    for name in dorvel.__all__:
        value = getattr(dorvel, name)
        if isinstance(value, type) and issubclass(value, dorvel.DorvelError) and name not in fitting:
            assert value.default_errno is None, name
    for error in (errors.result_error(-50), errors.port_error(-7, ""), dorvel.VerifyError({0: (7, 1)}),
                  dorvel.SimulatorError("no program")):
        assert isinstance(error, OSError) and error.errno is None
        assert str(error) == error.message and error.args == (error.message,)


def test_unknown_codes_keep_their_number() -> None:
    error = errors.result_error(-12345)
    assert type(error) is dorvel.UnknownResultError
    assert (error.code, error.name) == (-12345, "RESULT_UNKNOWN")
    assert str(error) == "RESULT_UNKNOWN (-12345): a result code this package does not know"
    port = errors.port_error(-99, "")
    assert type(port) is dorvel.UnknownPortError and port.code == -99
    assert str(port) == "a code this package does not know (DORVEL_PORT_ERR_UNKNOWN -99)"


def test_a_port_error_without_detail_says_what_its_code_means() -> None:
    error = errors.port_error(-4, "", "cannot open tcp://127.0.0.1:1")
    assert str(error) == "cannot open tcp://127.0.0.1:1: the connection was refused (DORVEL_PORT_ERR_REFUSED -4)"
    assert error.reason == "the connection was refused"


def test_verify_error_names_slot_written_and_read() -> None:
    error = dorvel.VerifyError({3: (32, 31), 0: (7, 1)})
    assert isinstance(error, dorvel.DorvelError)
    assert (error.slot, error.written, error.read) == (0, 7, 1)
    assert error.mismatches == {0: (7, 1), 3: (32, 31)}
    assert (error.code, error.name) == (None, "VERIFY_MISMATCH")
    assert str(error) == ("the values written did not all read back: slot 0 (setting 119) written 7, "
                          "read back 1, slot 3 (setting 122) written 32, read back 31")


def test_every_public_name_has_a_docstring() -> None:
    for name in dorvel.__all__:
        if name == "__version__":
            continue
        value = getattr(dorvel, name)
        if name == "ProgressFunction":
            continue  # a typing alias
        assert (value.__doc__ or "").strip(), name
        for member_name, member in vars(value).items() if isinstance(value, type) else ():
            if not member_name.startswith("_") and callable(member):
                assert (member.__doc__ or "").strip(), name + "." + member_name
