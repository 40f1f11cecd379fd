"""pip installs the package with what Debian ships and no download, and the
installed package works."""

import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import venv

import pytest

from conftest import TOP


def copy_of_the_sources(tmp_path) -> str:  # type: ignore[no-untyped-def]
    # A copy: the build leaves its egg-info beside the sources.
    source = tmp_path / "source"
    shutil.copytree(os.path.join(TOP, "python"), source, ignore=shutil.ignore_patterns("__pycache__", "*.egg-info",
                                                                                      "build"))
    return str(source)


def offline_environment() -> "dict[str, str]":
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env["PIP_NO_INDEX"] = "1"
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    env["PIP_CONFIG_FILE"] = os.devnull  # no folder of wheels from the machine's own configuration
    return env


def pip_install(python: str, source: str) -> "subprocess.CompletedProcess[bytes]":
    return subprocess.run(
        [python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps", source],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=offline_environment(), timeout=240, check=False)


def test_pip_installs_without_a_download(tmp_path) -> None:  # type: ignore[no-untyped-def]
    # As the README says: a virtual environment that sees Debian's
    # python3-setuptools and python3-wheel.
    for module in ("pip", "setuptools"):
        if importlib.util.find_spec(module) is None:
            pytest.fail("no %s: scripts/install-deps.sh installs python3-pip and python3-setuptools" % module)
    source = copy_of_the_sources(tmp_path)
    environment = tmp_path / "venv"
    venv.EnvBuilder(system_site_packages=True, with_pip=False).create(environment)
    python = str(environment / "bin" / "python")
    env = offline_environment()
    installed = pip_install(python, source)
    assert installed.returncode == 0, installed.stdout.decode()
    check = subprocess.run(
        [python, "-c", "import dorvel, os, sys; print(dorvel.__version__, os.path.dirname(dorvel.__file__), "
                       "os.path.exists(os.path.join(os.path.dirname(dorvel.__file__), 'py.typed')))"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, cwd=str(tmp_path), timeout=60, check=False)
    version, where, typed = check.stdout.decode().split()
    assert version == os.environ.get("DORVEL_TEST_VERSION", version)
    assert where.startswith(str(environment)) and typed == "True"


def test_an_offline_build_names_what_its_python_lacks(tmp_path) -> None:  # type: ignore[no-untyped-def]
    # A virtual environment of its own, with what ensurepip puts there and
    # nothing else: pip, and (before Python 3.12) a setuptools older than
    # 70.1, without the wheel package it then needs; from 3.12, no setuptools.
    environment = tmp_path / "bare"
    try:
        venv.EnvBuilder(with_pip=True).create(environment)
    except subprocess.CalledProcessError as error:
        pytest.fail("ensurepip failed (scripts/install-deps.sh installs python3-venv): %s" % error)
    python = str(environment / "bin" / "python")
    probe = subprocess.run(
        [python, "-c", "import importlib.util as u\n"
                       "s = u.find_spec('setuptools') and __import__('setuptools').__version__\n"
                       "print(s or '-', u.find_spec('wheel') is not None)"],
        stdout=subprocess.PIPE, env=offline_environment(), timeout=60, check=True)
    setuptools_version, has_wheel = probe.stdout.decode().split()
    numbers = tuple(int(part) for part in re.findall(r"\d+", setuptools_version)[:2])
    installed = pip_install(python, copy_of_the_sources(tmp_path))
    output = installed.stdout.decode()
    assert "invalid command" not in output, output
    if setuptools_version == "-":
        expected = "building dorvel needs setuptools 61 or later, which %s lacks: install it" % python
    elif numbers < (70, 1) and has_wheel == "False":
        expected = ("building dorvel with setuptools %s (older than 70.1, which builds wheels itself) needs the "
                    "wheel package, which %s lacks: install it (Debian: python3-wheel; " % (setuptools_version, python))
    else:
        assert installed.returncode == 0, output
        return
    assert installed.returncode != 0 and expected in " ".join(output.split()), output


def test_the_debian_package_ships_the_distribution_metadata(tmp_path) -> None:  # type: ignore[no-untyped-def]
    # What python3-dorvel installs in dist-packages, the package beside its
    # dist-info: importlib.metadata and pip see it, at the project's version,
    # with pyproject.toml's description of it.
    made = os.environ.get("DORVEL_TEST_DIST_INFO", "")
    if not made:
        pytest.skip("DORVEL_TEST_DIST_INFO does not name the build's dist-info (CTest sets it)")
    version = os.environ["DORVEL_TEST_VERSION"]
    assert os.path.basename(made) == "dorvel-%s.dist-info" % version and os.path.isdir(made), made
    site = tmp_path / "dist-packages"
    shutil.copytree(made, site / os.path.basename(made))
    shutil.copytree(os.path.join(TOP, "python", "dorvel"), site / "dorvel",
                    ignore=shutil.ignore_patterns("__pycache__"))
    env = offline_environment()
    env["PYTHONPATH"] = str(site)
    shown = subprocess.run(
        [sys.executable, "-c", "import importlib.metadata as m, json, dorvel\n"
                               "d = m.distribution('dorvel')\n"
                               "print(json.dumps([d.version, dorvel.__version__, d.metadata.get_all('Classifier'),"
                               " d.metadata['Summary'], d.metadata['Requires-Python'], d.metadata['License'],"
                               " d.metadata['Author-email'], d.read_text('top_level.txt')]))"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, cwd=str(tmp_path), timeout=60, check=False)
    assert shown.returncode == 0, shown.stdout.decode()
    found = json.loads(shown.stdout.decode())
    assert found[:2] == [version, version]
    listed = subprocess.run([sys.executable, "-m", "pip", "list", "--format=freeze", "--path", str(site)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=120, check=False)
    assert "dorvel==%s" % version in listed.stdout.decode().split(), listed.stdout.decode()
    with open(os.path.join(TOP, "python", "pyproject.toml"), "rb") as file:
        text = file.read().decode()
    try:
        import tomllib
    except ImportError:  # Python 3.10 and older: the version is checked all the same
        return
    project = tomllib.loads(text)["project"]
    author = project["authors"][0]
    assert found[2:] == [project["classifiers"], project["description"], project["requires-python"],
                         project["license"]["text"], "%s <%s>" % (author["name"], author["email"]), "dorvel\n"]
