"""Where the package finds its libraries, and what it checks in them.

Each case runs a fresh interpreter (the package loads each library once per
process) with an environment of its own.
"""

import os
import shutil
import subprocess
import sys
from typing import Dict, Optional

import pytest

from conftest import TOP

DORVEL_FUNCTIONS = ["Initialize", "Finalize", "RegisterCallback", "UnregisterCallback", "GetBuzzerSetting",
                    "SetBuzzerSetting", "TestBuzzerRing"]
PORT_FUNCTIONS = ["dorvel_port_options_init", "dorvel_port_open", "dorvel_port_api", "dorvel_port_close",
                  "dorvel_port_last_error", "dorvel_port_code_name", "dorvel_port_version"]

REPORT = """
import dorvel
from dorvel import _loader
try:
    loaded = _loader.load_%s()
    print("found", loaded.found, loaded.path)
except dorvel.LibraryError as error:
    print(type(error).__name__, error)
    print("missing", ",".join(getattr(error, "missing", ())))
"""


def library(variable: str) -> str:
    path = os.environ.get(variable, "")
    if not path:
        pytest.skip(variable + " is not set")
    return os.path.realpath(path)


def run(code: str, env: Dict[str, str], package_root: Optional[str] = None) -> str:
    """Runs code in a new interpreter that imports dorvel from package_root
    (default: the source tree's python/), with only env set."""
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PYTHONPATH": package_root or
                   os.path.join(TOP, "python")}
    # A sanitizer build's runtime, which must come first (tests/python/CMakeLists.txt), and
    # no byte code in the source tree.
    environment.update({name: os.environ[name] for name in ("LD_PRELOAD", "ASAN_OPTIONS", "PYTHONDONTWRITEBYTECODE")
                        if name in os.environ})
    environment.update(env)
    done = subprocess.run([sys.executable, "-c", code], env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=60, check=False)
    assert done.returncode == 0, done.stdout.decode()
    return done.stdout.decode().strip()


@pytest.fixture
def package_copy(tmp_path):  # type: ignore[no-untyped-def]
    """A copy of the package, with nothing beside it yet."""
    shutil.copytree(os.path.join(TOP, "python", "dorvel"), tmp_path / "dorvel",
                    ignore=shutil.ignore_patterns("__pycache__", "*.so*"))
    return tmp_path


def test_dorvel_library_names_the_library_and_its_seven_exports_work() -> None:
    path = library("DORVEL_LIBRARY")
    output = run("""
import ctypes
from dorvel import _ffi, _loader
loaded = _loader.load_dorvel()
print(loaded.found, loaded.path)
lib = loaded.library
print(lib.Initialize(None))
handle = _ffi.DorvelHandle()
lib.Finalize(ctypes.byref(handle))
lib.Finalize(None)
print(lib.RegisterCallback(None, _ffi.ProgressCallback(lambda p, u: None), None),
      lib.UnregisterCallback(None),
      lib.GetBuzzerSetting(None, None), lib.SetBuzzerSetting(None, None), lib.TestBuzzerRing(None, None))
""", {"DORVEL_LIBRARY": path})
    assert output == "DORVEL_LIBRARY %s\nNone\n-9998 -9998 -9998 -9998 -9998" % path


def test_a_library_beside_the_package_comes_before_the_variables(package_copy) -> None:  # type: ignore[no-untyped-def]
    path = library("DORVEL_LIBRARY")
    beside = package_copy / "dorvel" / "libDorvel.so.1"
    shutil.copy(path, beside)
    output = run(REPORT % "dorvel", {"DORVEL_LIBRARY": library("DORVEL_TEST_INCOMPLETE_LIBRARY")},
                 str(package_copy))
    assert output == "found beside the package %s" % beside


def test_libdorvel_so_beside_the_package_when_there_is_no_so_1(package_copy) -> None:  # type: ignore[no-untyped-def]
    beside = package_copy / "dorvel" / "libDorvel.so"
    shutil.copy(library("DORVEL_LIBRARY"), beside)
    assert run(REPORT % "dorvel", {}, str(package_copy)) == "found beside the package %s" % beside


def test_a_library_beside_the_package_that_lacks_exports_is_refused(package_copy) -> None:  # type: ignore[no-untyped-def]
    beside = package_copy / "dorvel" / "libDorvel.so.1"
    shutil.copy(library("DORVEL_TEST_INCOMPLETE_LIBRARY"), beside)
    output = run(REPORT % "dorvel", {"DORVEL_LIBRARY": library("DORVEL_LIBRARY")}, str(package_copy))
    assert output == "LibraryMissingSymbolsError %s lacks %s\nmissing %s" % (
        beside, ", ".join(DORVEL_FUNCTIONS[1:]), ",".join(DORVEL_FUNCTIONS[1:]))


def test_missing_exports_are_named() -> None:
    incomplete = library("DORVEL_TEST_INCOMPLETE_LIBRARY")
    assert run(REPORT % "dorvel", {"DORVEL_LIBRARY": incomplete}) == (
        "LibraryMissingSymbolsError %s lacks %s\nmissing %s" % (
            incomplete, ", ".join(DORVEL_FUNCTIONS[1:]), ",".join(DORVEL_FUNCTIONS[1:])))
    assert run(REPORT % "port", {"DORVEL_PORT_LIBRARY": incomplete}) == (
        "LibraryMissingSymbolsError %s lacks %s\nmissing %s" % (
            incomplete, ", ".join(PORT_FUNCTIONS), ",".join(PORT_FUNCTIONS)))


def test_a_named_library_that_cannot_be_loaded_stops_the_search(tmp_path) -> None:  # type: ignore[no-untyped-def]
    # The system's search would find one: it is not tried.
    system = tmp_path / "lib"
    system.mkdir()
    shutil.copy(library("DORVEL_LIBRARY"), system / "libDorvel.so.1")
    missing = str(tmp_path / "nowhere" / "libDorvel.so.1")
    output = run(REPORT % "dorvel", {"DORVEL_LIBRARY": missing, "LD_LIBRARY_PATH": str(system)})
    assert output.startswith("LibraryNotFoundError cannot load %s (named by DORVEL_LIBRARY): " % missing), output
    assert "No such file" in output


def test_the_systems_search_last(tmp_path) -> None:  # type: ignore[no-untyped-def]
    system = tmp_path / "lib"
    system.mkdir()
    shutil.copy(library("DORVEL_LIBRARY"), system / "libDorvel.so.1")
    output = run(REPORT % "dorvel", {"LD_LIBRARY_PATH": str(system)})
    assert output == "found the system's search libDorvel.so.1"


def test_nothing_found_says_where_it_looked(package_copy) -> None:  # type: ignore[no-untyped-def]
    if run("import ctypes\ntry:\n    ctypes.CDLL('libDorvel.so.1'); print('yes')\nexcept OSError:\n    print('no')",
           {}) == "yes":
        pytest.skip("this system has a libDorvel.so.1 installed")
    output = run(REPORT % "dorvel", {}, str(package_copy))
    assert output.startswith(
        "LibraryNotFoundError libDorvel not found: not beside the package (%s), DORVEL_LIBRARY is not set, and "
        "the system's search finds no libDorvel.so.1" % (package_copy / "dorvel")), output


def test_the_port_library_through_its_variable_and_beside_the_package(package_copy) -> None:  # type: ignore[no-untyped-def]
    path = library("DORVEL_PORT_LIBRARY")
    assert run(REPORT % "port", {"DORVEL_PORT_LIBRARY": path}) == "found DORVEL_PORT_LIBRARY %s" % path
    beside = package_copy / "dorvel" / "libDorvelPort.so.1"
    shutil.copy(path, beside)
    assert run(REPORT % "port", {"DORVEL_PORT_LIBRARY": library("DORVEL_TEST_INCOMPLETE_LIBRARY")},
               str(package_copy)) == "found beside the package %s" % beside


def test_import_needs_no_library() -> None:
    output = run("import dorvel\nprint(dorvel.__version__)", {"DORVEL_LIBRARY": "/nowhere/libDorvel.so.1"})
    assert output == os.environ.get("DORVEL_TEST_VERSION", output)


def test_open_without_a_library_raises_library_not_found() -> None:
    output = run("""
import dorvel
try:
    dorvel.open("sim")
except dorvel.LibraryNotFoundError as error:
    print(error.name, error)
""", {"DORVEL_LIBRARY": "/nowhere/libDorvel.so.1"})
    assert output.startswith("LIBRARY_NOT_FOUND cannot load /nowhere/libDorvel.so.1 (named by DORVEL_LIBRARY)")
