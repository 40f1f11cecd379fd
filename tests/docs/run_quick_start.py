#!/usr/bin/env python3
"""run_quick_start.py README BUILD_DIR SOURCE_DIR WORK_DIR

Runs the commands of the README's `console` blocks, in order, as a reader
would from the top of the tree, and requires each to exit 0 and to print
exactly the lines that follow it in the README (standard output and
standard error together).

- A line starting with "$ " is a command; one that ends in a here-document
  (<<'EOF') runs on to the line that ends it. Every other line is output.
- The commands run from a folder of WORK_DIR that holds `build` (BUILD_DIR)
  and `python` and `contrib` (SOURCE_DIR's), with HOME a fresh folder of
  WORK_DIR, shown as ~ in the output. What a command exports, the next one
  has.
- A command ending in " &" runs in the background; its first lines of
  output are read as the README shows them. `kill %N` stops the Nth such
  command with SIGTERM; it must then exit 0, and what it printed after
  its first lines is the output shown for the kill.
- 9100 stands for the simulator's port: the test starts it on a free port
  (--listen 0 for --listen 9100) and reads 9100 as that port everywhere
  after.

Exits 0 when every command did as shown, 1 when one did not (saying which
and how), 77 when a program the README uses is missing (ansible), 2 on a
bad command line.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

DEADLINE = 120  # seconds for one command, against a hang
HEREDOC = re.compile(r"<<-?\s*['\"]?(\w+)['\"]?\s*$")
LISTENING = re.compile(r"^listening on 127\.0\.0\.1:(\d+)$")
PLACEHOLDER_PORT = "9100"


def console_blocks(text):
    """The commands of every ```console block: (command, [output lines])."""
    commands = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].strip() != "```console":
            i += 1
            continue
        i += 1
        while i < len(lines) and lines[i].strip() != "```":
            line = lines[i]
            if line.startswith("$ "):
                command = [line[2:]]
                heredoc = HEREDOC.search(line)
                if heredoc:
                    while True:
                        i += 1
                        if i >= len(lines) or lines[i].strip() == "```":
                            raise SystemExit("README: the here-document of %r does not end" % line)
                        command.append(lines[i])
                        if lines[i] == heredoc.group(1):
                            break
                commands.append(("\n".join(command), []))
            elif commands:
                commands[-1][1].append(line)
            else:
                raise SystemExit("README: output before any command: %r" % line)
            i += 1
        i += 1
    return commands


class Session:
    def __init__(self, build, source, work):
        shutil.rmtree(work, ignore_errors=True)
        self.tree = os.path.join(work, "tree")
        self.home = os.path.join(work, "home")
        os.makedirs(self.tree)
        os.makedirs(self.home)
        os.symlink(os.path.abspath(build), os.path.join(self.tree, "build"))
        for name in ("python", "contrib"):
            os.symlink(os.path.join(os.path.abspath(source), name), os.path.join(self.tree, name))
        self.env_file = os.path.join(work, "env.sh")
        self.script = os.path.join(work, "command.sh")
        self.background = []
        self.pending = {}
        self.port = None
        # A reader's shell, without what the test's own environment sets.
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
                       "LANG": "C.UTF-8", "TERM": "dumb", "PYTHONDONTWRITEBYTECODE": "1"}
        for name in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                environment[name] = os.environ[name]
        self.environment = environment
        with open(self.env_file, "w") as file:
            for name, value in environment.items():
                file.write("export %s=%s\n" % (name, shell_quote(value)))

    def substitute(self, text):
        return text if self.port is None else text.replace(PLACEHOLDER_PORT, self.port)

    def write_script(self, command, keep_environment):
        with open(self.script, "w") as file:
            file.write(". %s\n" % shell_quote(self.env_file))
            if keep_environment:
                file.write("%s\nstatus=$?\nexport -p > %s.new && mv %s.new %s\nexit $status\n"
                           % (command, self.env_file, self.env_file, self.env_file))
            else:
                file.write("exec %s\n" % command)

    def shown(self, output):
        return output.replace(self.home, "~").rstrip("\n").split("\n") if output else []

    def run(self, command, expected):
        expected = [self.substitute(line) for line in expected]
        kill = re.fullmatch(r"kill %(\d+)", command)
        if kill:
            return self.stop(int(kill.group(1)), expected)
        if command.endswith(" &"):
            return self.start(command[:-2], expected)
        self.write_script(self.substitute(command), True)
        try:
            done = subprocess.run(["bash", self.script], cwd=self.tree, env=self.environment,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            return ["did not end within %d s" % DEADLINE]
        faults = []
        if done.returncode != 0:
            faults.append("exit status %d, not 0" % done.returncode)
        actual = self.shown(done.stdout.decode("utf-8", "replace"))
        if actual != expected:
            faults.append(difference(expected, actual))
        return faults

    def start(self, command, expected):
        listen = "--listen " + PLACEHOLDER_PORT
        serves = listen in command
        command = command.replace(listen, "--listen 0")
        self.write_script(self.substitute(command), False)
        process = subprocess.Popen(["bash", self.script], cwd=self.tree, env=self.environment,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.background.append(process)
        actual = []
        end = time.monotonic() + DEADLINE
        os.set_blocking(process.stdout.fileno(), False)
        pending = b""
        while len(actual) < len(expected) and time.monotonic() < end and process.poll() is None:
            chunk = process.stdout.read()
            if chunk:
                pending += chunk
                *complete, pending = pending.split(b"\n")
                actual.extend(line.decode("utf-8", "replace") for line in complete)
            else:
                time.sleep(0.02)
        if serves:
            found = LISTENING.match(actual[0]) if actual else None
            if found:
                self.port = found.group(1)
                expected = [line.replace(PLACEHOLDER_PORT, self.port) for line in expected]
        # Lines past those shown are the next ones the command printed.
        self.pending[len(self.background) - 1] = "".join(line + "\n" for line in actual[len(expected):]) + \
            pending.decode("utf-8", "replace")
        actual = [line.replace(self.home, "~") for line in actual[:len(expected)]]
        return [] if actual == expected else [difference(expected, actual)]

    def stop(self, number, expected):
        if not 1 <= number <= len(self.background):
            return ["there is no background command %d" % number]
        process = self.background[number - 1]
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            process.kill()
            return ["did not stop within %d s of SIGTERM" % DEADLINE]
        faults = []
        if process.returncode != 0:
            faults.append("exit status %d after SIGTERM, not 0" % process.returncode)
        os.set_blocking(process.stdout.fileno(), True)
        rest = process.stdout.read().decode("utf-8", "replace")
        actual = self.shown(self.pending.pop(number - 1, "") + rest)
        if actual != expected:
            faults.append(difference(expected, actual))
        return faults

    def close(self):
        for process in self.background:
            if process.poll() is None:
                process.kill()
                process.wait()


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def difference(expected, actual):
    return ("the output differs from the README's:\n--- README\n%s\n--- printed\n%s"
            % ("\n".join(expected), "\n".join(actual)))


def main(argv):
    if len(argv) != 5:
        print("usage: run_quick_start.py README BUILD_DIR SOURCE_DIR WORK_DIR", file=sys.stderr)
        return 2
    readme, build, source, work = argv[1], argv[2], argv[3], os.path.abspath(argv[4])
    with open(readme, encoding="utf-8") as file:
        commands = console_blocks(file.read())
    if not commands:
        print("%s has no console block" % readme)
        return 1
    if any(command.startswith("ansible") for command, _ in commands) and shutil.which("ansible") is None:
        print("ansible is not installed (scripts/install-deps.sh installs ansible-core): skipped")
        return 77
    session = Session(build, source, work)
    failed = False
    try:
        for command, expected in commands:
            faults = session.run(command, expected)
            print("$ %s%s" % (command, "" if not faults else "\n" + "\n".join(faults)))
            if faults:
                failed = True
                break
    finally:
        session.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
