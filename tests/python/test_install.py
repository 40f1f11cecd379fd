"""pip installs the package with what Debian ships and no download, and the
installed package works."""

import importlib.util
import os
import shutil
import subprocess
import venv

import pytest

from conftest import TOP


def test_pip_installs_without_a_download(tmp_path) -> None:  # type: ignore[no-untyped-def]
    for module in ("pip", "setuptools"):
        if importlib.util.find_spec(module) is None:
            pytest.fail("no %s: scripts/install-deps.sh installs python3-pip and python3-setuptools" % module)
    # A copy: the build leaves its egg-info beside the sources.
    source = tmp_path / "source"
    shutil.copytree(os.path.join(TOP, "python"), source, ignore=shutil.ignore_patterns("__pycache__", "*.egg-info",
                                                                                      "build"))
    environment = tmp_path / "venv"
    venv.EnvBuilder(system_site_packages=True, with_pip=False).create(environment)
    python = str(environment / "bin" / "python")
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env["PIP_NO_INDEX"] = "1"
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    installed = subprocess.run(
        [python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps", str(source)],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=240, check=False)
    assert installed.returncode == 0, installed.stdout.decode()
    check = subprocess.run(
        [python, "-c", "import dorvel, os, sys; print(dorvel.__version__, os.path.dirname(dorvel.__file__), "
                       "os.path.exists(os.path.join(os.path.dirname(dorvel.__file__), 'py.typed')))"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, cwd=str(tmp_path), timeout=60, check=False)
    version, where, typed = check.stdout.decode().split()
    assert version == os.environ.get("DORVEL_TEST_VERSION", version)
    assert where.startswith(str(environment)) and typed == "True"
