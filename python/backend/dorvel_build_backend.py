"""The build backend of the dorvel package: setuptools' own, once it has
checked that this Python can build a wheel, so that an offline build
(``pip install --no-build-isolation``, which installs no build requirement
and checks none) names what it lacks instead of failing on a missing
command.

A wheel needs setuptools 61 or later (for the project table of
pyproject.toml) and, with a setuptools older than 70.1 (which builds wheels
itself), the ``wheel`` package.
"""

import importlib
import importlib.util
import re
import sys
from typing import Any, Dict, List, Optional, Tuple

setuptools: Any = None
_setuptools: Any = None
try:
    setuptools = importlib.import_module("setuptools")
    _setuptools = importlib.import_module("setuptools.build_meta")
except ImportError:  # named by the hooks below
    pass

OLDEST = (61, 0)
BUILDS_WHEELS_ITSELF = (70, 1)
ConfigSettings = Optional[Dict[str, Any]]


def _version(text: str) -> Tuple[int, ...]:
    return tuple(int(part) for part in re.findall(r"\d+", text)[:2])


def problem() -> str:
    """What this Python lacks to build the package's wheel, in words; ""
    when nothing."""
    python = sys.executable or "this Python"
    if setuptools is None:
        return ("building dorvel needs setuptools %d or later, which %s lacks: install it (Debian: "
                "python3-setuptools; a virtual environment sees it when made with --system-site-packages), "
                "or pip install --no-index --find-links DIR setuptools from a folder of wheels"
                % (OLDEST[0], python))
    version = getattr(setuptools, "__version__", "0")
    if _version(version) < OLDEST:
        return ("building dorvel needs setuptools %d or later; %s has setuptools %s: upgrade it"
                % (OLDEST[0], python, version))
    if _version(version) < BUILDS_WHEELS_ITSELF and importlib.util.find_spec("wheel") is None:
        return ("building dorvel with setuptools %s (older than 70.1, which builds wheels itself) needs the wheel "
                "package, which %s lacks: install it (Debian: python3-wheel; a virtual environment sees it when "
                "made with --system-site-packages), or pip install --no-index --find-links DIR wheel from a folder "
                "of wheels, or use setuptools 70.1 or later" % (version, python))
    return ""


def _check(wheel: bool = True) -> Any:
    found = problem()
    if found and (wheel or setuptools is None):
        raise SystemExit(found)
    return _setuptools


def get_requires_for_build_wheel(config_settings: ConfigSettings = None) -> List[str]:
    if _setuptools is None:
        return ["setuptools>=61", "wheel"]
    requires: List[str] = _setuptools.get_requires_for_build_wheel(config_settings)
    return requires


def get_requires_for_build_sdist(config_settings: ConfigSettings = None) -> List[str]:
    if _setuptools is None:
        return ["setuptools>=61"]
    requires: List[str] = _setuptools.get_requires_for_build_sdist(config_settings)
    return requires


def prepare_metadata_for_build_wheel(metadata_directory: str, config_settings: ConfigSettings = None) -> str:
    name: str = _check().prepare_metadata_for_build_wheel(metadata_directory, config_settings)
    return name


def build_wheel(wheel_directory: str, config_settings: ConfigSettings = None,
                metadata_directory: Optional[str] = None) -> str:
    name: str = _check().build_wheel(wheel_directory, config_settings, metadata_directory)
    return name


def build_sdist(sdist_directory: str, config_settings: ConfigSettings = None) -> str:
    name: str = _check(wheel=False).build_sdist(sdist_directory, config_settings)
    return name


def get_requires_for_build_editable(config_settings: ConfigSettings = None) -> List[str]:
    return get_requires_for_build_wheel(config_settings)


def prepare_metadata_for_build_editable(metadata_directory: str, config_settings: ConfigSettings = None) -> str:
    name: str = _check().prepare_metadata_for_build_editable(metadata_directory, config_settings)
    return name


def build_editable(wheel_directory: str, config_settings: ConfigSettings = None,
                   metadata_directory: Optional[str] = None) -> str:
    name: str = _check().build_editable(wheel_directory, config_settings, metadata_directory)
    return name
