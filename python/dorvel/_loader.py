"""Finds and loads libDorvel and libDorvelPort, and checks their functions.

Each library is looked for, in this order:

1. beside the package (the folder of this file), under each of its names
   (``libDorvel.so.1``, then ``libDorvel.so``);
2. the file the environment names: ``DORVEL_LIBRARY`` for libDorvel,
   ``DORVEL_PORT_LIBRARY`` for libDorvelPort; a file named there is taken as
   named: when it cannot be loaded, that is the error, and nothing else is
   tried;
3. the system's search (``LD_LIBRARY_PATH``, then the loader's cache) for
   ``libDorvel.so.1`` and ``libDorvelPort.so.1``.

A library found lacking one of the functions the package calls is refused,
with the names of the missing ones. On Windows the module is ``Dorvel.dll``,
loaded as a WinDLL: its exports are __stdcall on 32-bit Windows.
"""

import ctypes
import os
import threading
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Tuple

from . import _ffi
from .errors import LibraryMissingSymbolsError, LibraryNotFoundError

PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))


class LibrarySpec(NamedTuple):
    """What one library is called and what must be in it."""

    title: str
    file_names: Tuple[str, ...]
    system_name: str
    variable: str
    prototypes: List[Tuple[str, Any, List[Any]]]
    loader: Any


if _ffi.IS_WINDOWS:
    DORVEL = LibrarySpec(
        "libDorvel", ("Dorvel.dll",), "Dorvel.dll", "DORVEL_LIBRARY", _ffi.DORVEL_PROTOTYPES,
        ctypes.WinDLL,  # type: ignore[attr-defined]
    )
    PORT = LibrarySpec(
        "libDorvelPort", ("DorvelPort.dll",), "DorvelPort.dll", "DORVEL_PORT_LIBRARY", _ffi.PORT_PROTOTYPES,
        ctypes.CDLL,
    )
else:
    DORVEL = LibrarySpec(
        "libDorvel", ("libDorvel.so.1", "libDorvel.so"), "libDorvel.so.1", "DORVEL_LIBRARY",
        _ffi.DORVEL_PROTOTYPES, ctypes.CDLL,
    )
    PORT = LibrarySpec(
        "libDorvelPort", ("libDorvelPort.so.1", "libDorvelPort.so"), "libDorvelPort.so.1", "DORVEL_PORT_LIBRARY",
        _ffi.PORT_PROTOTYPES, ctypes.CDLL,
    )


class Loaded(NamedTuple):
    """A library loaded and checked."""

    library: Any
    path: str
    found: str


_cache: Dict[str, Loaded] = {}
_lock = threading.Lock()


def _open(wanted: LibrarySpec, path: str, found: str) -> Loaded:
    """Loads path and checks that it has every function of wanted.

    Raises:
        OSError: the loader's own, when path cannot be loaded.
        LibraryMissingSymbolsError: it lacks functions (an OSError too,
            which the callers let through).
    """
    library = wanted.loader(path)
    missing = [name for name, _, _ in wanted.prototypes if not hasattr(library, name)]
    if missing:
        raise LibraryMissingSymbolsError(path, missing)
    _ffi.setup_prototypes(library, wanted.prototypes)
    return Loaded(library, path, found)


def find(wanted: LibrarySpec, package_dir: Optional[str] = None, environ: Optional[Dict[str, str]] = None) -> Loaded:
    """Finds, loads and checks one library in the documented order.

    Raises:
        LibraryNotFoundError: no file was found, or the one found or named
            could not be loaded.
        LibraryMissingSymbolsError: the library found lacks functions.
    """
    package_dir = PACKAGE_DIR if package_dir is None else package_dir
    environ = dict(os.environ) if environ is None else environ
    tried: List[str] = []
    for name in wanted.file_names:
        path = os.path.join(package_dir, name)
        if os.path.exists(path):
            try:
                return _open(wanted, path, "beside the package")
            except LibraryMissingSymbolsError:
                raise
            except OSError as error:
                raise LibraryNotFoundError(
                    "cannot load %s (beside the package): %s" % (path, error), tried + [path]
                ) from None
        tried.append("%s: no such file" % path)
    named = environ.get(wanted.variable, "")
    if named:
        try:
            return _open(wanted, named, wanted.variable)
        except LibraryMissingSymbolsError:
            raise
        except OSError as error:
            raise LibraryNotFoundError(
                "cannot load %s (named by %s): %s" % (named, wanted.variable, error), tried + [named]
            ) from None
    tried.append("%s: not set" % wanted.variable)
    try:
        return _open(wanted, wanted.system_name, "the system's search")
    except LibraryMissingSymbolsError:
        raise
    except OSError as error:
        tried.append("%s by the system's search: %s" % (wanted.system_name, error))
    raise LibraryNotFoundError(
        "%s not found: not beside the package (%s), %s is not set, and the system's search finds no %s"
        % (wanted.title, package_dir, wanted.variable, wanted.system_name),
        tried,
    )


def load(wanted: LibrarySpec) -> Loaded:
    """The library of wanted, found and loaded once per process."""
    with _lock:
        loaded = _cache.get(wanted.variable)
        if loaded is None:
            loaded = find(wanted)
            _cache[wanted.variable] = loaded
        return loaded


def load_dorvel() -> Loaded:
    """libDorvel, loaded once per process."""
    return load(DORVEL)


def load_port() -> Loaded:
    """libDorvelPort, loaded once per process."""
    return load(PORT)


def function_names(wanted: LibrarySpec) -> Sequence[str]:
    """The functions the package needs from the library of wanted."""
    return [name for name, _, _ in wanted.prototypes]
