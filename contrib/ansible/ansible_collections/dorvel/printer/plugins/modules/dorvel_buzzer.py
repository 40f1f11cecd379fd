# -*- coding: utf-8 -*-
# Copyright: The Dorvel authors
# MIT License (see LICENSE in the source tree)
"""The buzzer settings of receipt printers, kept as a playbook says, through dorvel apply."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: dorvel_buzzer
short_description: Keep the buzzer settings of receipt printers as a playbook says
version_added: "1.2.0"
description:
  - Reads the buzzer slots named in I(settings) from one receipt printer (I(port) or I(printer)) or from a
    list of them (I(printers)), writes only the slots whose value differs, in one write per printer, and
    reads each written slot back, by running C(dorvel --json ... apply -) on the managed host with the
    settings as a profile on its standard input.
  - A list of printers is applied in one run of C(dorvel), all the printers at once, and reported printer by
    printer in the return value C(printers).
  - The task is C(changed) only when a slot differed, so a second run with the same settings writes nothing.
  - In check mode C(dorvel apply --dry-run) reads the slots and writes nothing; I(after) is then what the
    values would be.
  - Slots 0 to 7 are the printer's settings 119 to 126.
author:
  - The Dorvel authors
requirements:
  - C(dorvel) 1.3.0 or later on the managed host (the Debian package C(dorvel-tools)).
options:
  port:
    description:
      - The printer's port, in any form C(dorvel --port) takes, such as C(tcp://192.0.2.10),
        C(tcp://192.0.2.10:9100), C(/dev/ttyUSB0), C(serial:/dev/ttyS0?baud=19200), C(/dev/usb/lp0) or
        C(sim:/var/lib/printers/test-state).
      - Exactly one of I(port), I(printer) and I(printers) is required.
    type: str
  printer:
    description:
      - The name of a printer of the configuration file of C(dorvel) (C(dorvel --printer NAME)), whose port
        and line options the file gives.
      - Exactly one of I(port), I(printer) and I(printers) is required.
    type: str
  printers:
    description:
      - Several printers, each the name of a printer of the configuration file of C(dorvel) or a port, applied
        in one run of C(dorvel) and reported in the return value C(printers), keyed by the entry as given.
      - An entry made of letters, digits, C(_), C(.) and C(-) only is a printer's name (C(--printer)), as the
        configuration file's names are; any other entry, and C(sim), is a port (C(--port)), as
        C(tcp://192.0.2.10) or C(/dev/ttyUSB0).
      - At least one entry, none empty and none given twice; a wrong entry fails the task before C(dorvel)
        runs, and so does a port or a name that C(dorvel) refuses, for every printer of the list.
      - Exactly one of I(port), I(printer) and I(printers) is required.
    type: list
    elements: str
    version_added: "1.3.0"
  settings:
    description:
      - The values the printer should have, by slot; slots left out are neither read nor written.
      - Keys are slots 0 to 7, values whole numbers 0 to 65535, each a number or its decimal text.
      - At least one slot. A wrong slot or value fails the task before C(dorvel) runs.
    type: dict
    required: true
  config:
    description:
      - The configuration file of C(dorvel) (C(dorvel --config FILE)) in place of its default one.
    type: path
  timeout:
    description:
      - The bound of every wait of C(dorvel) in milliseconds (C(dorvel --timeout)), the connection's and each
        reply's; 1 to 600000. Without it, the printer's own timeout from the configuration file, or that of
        C(dorvel).
    type: int
  dorvel:
    description:
      - The path of the C(dorvel) program; without it, C(dorvel) is looked for on the C(PATH) of the managed host.
    type: path
  library:
    description:
      - The libDorvel that C(dorvel) loads (C(dorvel --library PATH)); without it, the library that C(dorvel)
        finds itself.
    type: path
attributes:
  check_mode:
    description: Can run in check_mode and return changed status prediction without modifying target.
    support: full
  diff_mode:
    description: Will return details on what has changed (or possibly needs changing in check_mode), when in diff mode.
    support: full
  platform:
    description: Target OS/families that can be operated against.
    support: N/A
    platforms: posix
notes:
  - For a fleet, give its printers in I(printers). One task and one run of C(dorvel) for all of them costs
    far less than a loop, which runs the module and C(dorvel) once per printer.
  - With the inventory plugin C(dorvel.printer.dorvel_printers) every printer of the configuration file is a
    host of its own, and Ansible's forks run as many of them at once.
  - A failure of one printer of I(printers) fails the task, its message naming each failed printer and its
    result; the other printers are still applied and reported.
  - A printer that fails after its write may be left in its setting mode, where it prints nothing;
    I(may_be_in_setting_mode) says so.
  - The manual page dorvel(1) on the managed host tells the ports, the configuration file and C(apply).
"""

EXAMPLES = r"""
- name: Kitchen printer buzzer, on the network
  dorvel.printer.dorvel_buzzer:
    port: tcp://192.0.2.10
    settings:
      0: 7
      3: 32

- name: Counter printer, named in the configuration file of dorvel
  dorvel.printer.dorvel_buzzer:
    printer: counter
    settings: {0: 7, 3: 32}
    timeout: 500

- name: Every till in one run, with a program and a configuration file of their own
  dorvel.printer.dorvel_buzzer:
    printers:
      - tcp://192.0.2.21
      - tcp://192.0.2.22
      - till-3
    settings: "{{ till_buzzer }}"
    dorvel: /opt/dorvel/bin/dorvel
    config: /etc/dorvel/tills.toml
  register: tills

- name: Show which tills differ, writing nothing
  dorvel.printer.dorvel_buzzer:
    port: tcp://192.0.2.21
    settings: {0: 7}
  check_mode: true
  diff: true
"""

RETURN = r"""
changed:
  description: Whether a slot differed from I(settings) (and was written, outside check mode), on any printer.
  returned: always
  type: bool
  sample: true
printers:
  description:
    - With I(printers), each printer's result keyed by its entry in I(printers), in their order, once
      C(dorvel) ran them.
    - Each has C(changed), C(failed), C(state), C(before), C(after), C(changes), C(may_be_in_setting_mode),
      C(port), C(printer) and C(exit_status) (the printer's own, as C(dorvel) gives it), as for one printer;
      a failed printer also C(msg), C(result) and C(code).
  returned: with I(printers), when dorvel ran the printers
  type: dict
  sample: {"kitchen": {"changed": true, "failed": false, "state": "changed", "before": {"0": 5},
           "after": {"0": 7}, "changes": [{"slot": 0, "setting": 119, "before": 5, "after": 7,
           "verified": true, "read_back": 7, "read_result": "RESULT_OK"}], "may_be_in_setting_mode": false,
           "port": "tcp://192.0.2.10", "printer": "kitchen", "exit_status": 0}}
state:
  description:
    - What C(dorvel apply) reports for the printer, C(unchanged), C(changed), C(would_change) (check mode)
      or C(failed).
  returned: with I(port) or I(printer), when dorvel ran the printer
  type: str
  sample: changed
before:
  description:
    - The values of the slots of I(settings) as read before any write, by slot (keys are the slots'
      decimal text). A slot that could not be read is absent.
  returned: with I(port) or I(printer), when dorvel ran the printer
  type: dict
  sample: {"0": 5, "3": 30}
after:
  description:
    - The values after the run, by slot. Unchanged slots as read, written slots as read back; absent when
      not known.
    - In check mode, the values the slots would have after a run without check mode.
  returned: with I(port) or I(printer), when dorvel ran the printer
  type: dict
  sample: {"0": 7, "3": 32}
changes:
  description:
    - The slots that differed, as C(dorvel apply) reports them. Outside check mode C(verified) says whether
      the value read back is the one written.
  returned: with I(port) or I(printer), when dorvel ran the printer
  type: list
  elements: dict
  sample: [{"slot": 0, "setting": 119, "before": 5, "after": 7, "verified": true, "read_back": 7,
            "read_result": "RESULT_OK"}]
may_be_in_setting_mode:
  description: Whether the printer may be left in its setting mode by a failed write.
  returned: with I(port) or I(printer), when dorvel ran the printer
  type: bool
  sample: false
port:
  description: The printer's port, as C(dorvel) names it.
  returned: with I(port) or I(printer), when dorvel ran the printer
  type: str
  sample: tcp://192.0.2.10
printer:
  description: The printer's name from the configuration file, or null when it was given by I(port).
  returned: with I(port) or I(printer), when dorvel ran the printer
  type: str
  sample: kitchen
diff:
  description:
    - The values before and after (what they would be, in check mode), by slot.
    - With I(printers), a list of them, one for each printer that did not fail, in their order.
  returned: in diff mode, when dorvel ran the printer
  type: raw
  sample: {"before": {"0": 5, "3": 30}, "after": {"0": 7, "3": 32}}
result:
  description: The name of the result code of the failed library call.
  returned: on failure with I(port) or I(printer), once dorvel ran the printer (null when its port could not be
    opened)
  type: str
  sample: RESULT_NO_REPLY
code:
  description: The result code of the failed library call.
  returned: on failure with I(port) or I(printer), once dorvel ran the printer (null when its port could not be
    opened)
  type: int
  sample: -64
exit_status:
  description:
    - The exit status of C(dorvel) (0 all well, 1 the printer failed or could not be verified, 2 bad command
      line or settings, 3 the port could not be opened, 4 the library could not be loaded); with several
      printers, that of the first one that failed.
  returned: when dorvel ran
  type: int
  sample: 1
error:
  description: The error C(dorvel) gave for the whole run (bad command line, port or library).
  returned: on failure, once dorvel ran (null when it gave none)
  type: str
  sample: "no command given"
stderr:
  description: What C(dorvel) wrote on its standard error.
  returned: on failure, when dorvel ran
  type: str
  sample: ""
"""

import json
import os
import re

from ansible.module_utils.basic import AnsibleModule

# The options, as DOCUMENTATION describes them.
ARGUMENT_SPEC = dict(
    port=dict(type="str"),
    printer=dict(type="str"),
    printers=dict(type="list", elements="str"),
    settings=dict(type="dict", required=True),
    config=dict(type="path"),
    timeout=dict(type="int"),
    dorvel=dict(type="path"),
    library=dict(type="path"),
)
SLOTS = range(0, 8)
VALUE_MAX = 65535
TIMEOUT_MIN_MS = 1
TIMEOUT_MAX_MS = 600000
# An entry of printers made of these only is a printer's name, as the configuration file of dorvel names
# its printers; any other entry, and SIM, is a port.
PRINTER_NAME = re.compile(r"[A-Za-z0-9_.-]+")
SIM = "sim"


def shown(item):
    """A key or value as a message shows it: text quoted unless it is a decimal number, the rest as it is."""
    return repr(item) if isinstance(item, str) and not re.fullmatch(r"[0-9]+", item) else str(item)


def profile_slots(settings):
    """The settings as profile slots {"0": 7, ...} in slot order, or (None, message) for the first wrong one."""
    if not settings:
        return None, "settings: no slot given; give at least one, as {0: 7}"
    slots = {}
    for key, value in settings.items():
        text = str(key)
        if isinstance(key, bool) or not re.fullmatch(r"[0-9]", text) or int(text) not in SLOTS:
            return None, "settings: slot %s is not a slot (0 to 7)" % shown(key)
        slot = int(text)
        if slot in slots:
            return None, "settings: slot %d is given twice" % slot
        if isinstance(value, bool) or not (
            isinstance(value, int) or (isinstance(value, str) and re.fullmatch(r"[0-9]+", value))
        ):
            return None, "settings: slot %d: value %s is not a whole number" % (slot, shown(value))
        number = int(value)
        if number > VALUE_MAX or number < 0:
            return None, "settings: slot %d: value %d is outside 0 to %d" % (slot, number, VALUE_MAX)
        slots[slot] = number
    return {str(slot): slots[slot] for slot in sorted(slots)}, None


def printer_choices(entries):
    """dorvel's options for the entries of printers, [("--printer", "kitchen"), ("--port", "tcp://..."), ...],
    or (None, message) for the first wrong entry."""
    if not entries:
        return None, "printers: no printer given; give at least one, a name or a port"
    choices = []
    seen = set()
    for number, entry in enumerate(entries, 1):
        if not entry:
            return None, "printers: entry %d is empty" % number
        if entry in seen:
            return None, "printers: %s is given twice" % entry
        seen.add(entry)
        choices.append(("--printer" if entry != SIM and PRINTER_NAME.fullmatch(entry) else "--port", entry))
    return choices, None


def find_dorvel(module):
    """The path of dorvel: the option's, or the one on PATH. Fails the task when there is none."""
    path = module.params["dorvel"]
    if path is not None:
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            module.fail_json(msg="dorvel: %s is not an executable file" % path)
        return path
    found = module.get_bin_path("dorvel")
    if found is None:
        module.fail_json(
            msg="dorvel was not found on the PATH of the managed host: install the package dorvel-tools, "
            "or give the program's path in the option dorvel"
        )
    return found


def command_line(module, program, choices):
    """dorvel --json [printers] [line options] apply [--dry-run] -"""
    params = module.params
    args = [program, "--json"]
    if params["port"] is not None:
        args += ["--port", params["port"]]
    if params["printer"] is not None:
        args += ["--printer", params["printer"]]
    # OPTION=VALUE, so that an entry that starts with "-" is still the option's value.
    args += ["%s=%s" % choice for choice in choices]
    if params["config"] is not None:
        args += ["--config", params["config"]]
    if params["timeout"] is not None:
        args += ["--timeout", str(params["timeout"])]
    if params["library"] is not None:
        args += ["--library", params["library"]]
    args.append("apply")
    if module.check_mode:
        args.append("--dry-run")
    args.append("-")
    return args


class ProfileSent(object):
    """Stands for dorvel's standard input once the profile is written to it (see send_profile)."""

    def write(self, data):
        return len(data)

    def close(self):
        pass


def send_profile(profile):
    """A before_communicate_callback of run_command that writes the profile to dorvel's standard input.

    run_command would write its data itself, and fail the task with a bare "Broken pipe" when dorvel ends
    without reading it (a command line it refuses, a program killed): here that is let go, so that dorvel's
    exit status and output say what happened. run_command's own write then goes to ProfileSent."""
    def callback(process):
        try:
            process.stdin.write(profile.encode("utf-8") + b"\n")
            process.stdin.close()
        except BrokenPipeError:
            try:
                process.stdin.close()
            except BrokenPipeError:
                pass
        process.stdin = ProfileSent()
    return callback


def status_text(rc):
    """How dorvel ended: run_command gives -N for a process ended by signal N."""
    return "killed by signal %d" % -rc if rc < 0 else "exit status %d" % rc


def read_document(stdout):
    """The JSON document dorvel printed (its last line), or None."""
    lines = [line for line in stdout.splitlines() if line.strip()]
    if not lines:
        return None
    try:
        document = json.loads(lines[-1])
    except ValueError:
        return None
    return document if isinstance(document, dict) else None


def failure_text(label, entry, dry_run):
    """LABEL: apply failed: RESULT_... (CODE): MESSAGE, in the words dorvel uses on stderr; a failed
    verification names each slot that did not read back as written."""
    result = entry.get("result")
    message = entry.get("message") or "no reason given"
    if result and result != "RESULT_OK" and not message.startswith(result):
        message = "%s (%s): %s" % (result, entry.get("code"), message)
    unverified = []
    for change in [] if dry_run else entry.get("changes") or []:
        if change.get("verified"):
            continue
        slot = "slot %s (setting %s) wrote %s" % (change.get("slot"), change.get("setting"), change.get("after"))
        if change.get("read_back") is not None:
            unverified.append("%s, read back %s" % (slot, change.get("read_back")))
        else:
            unverified.append("%s, not read back (%s)" % (slot, change.get("read_result") or "not read"))
    return "%s: apply failed: %s%s" % (label, message, ": " + "; ".join(unverified) if unverified else "")


def would_be(before, slots):
    """The values a run outside check mode would leave: the settings' values for the slots read."""
    return {slot: slots[slot] for slot in before if slot in slots}


def is_applied(entry):
    """Whether dorvel applied the profile to the printer of entry, whatever it found."""
    return bool(entry.get("ok")) and entry.get("state") in ("unchanged", "changed", "would_change")


def printer_outcome(entry, slots, dry_run):
    """What the module reports of one printer's entry of dorvel's document."""
    before = entry.get("before") or {}
    after = would_be(before, slots) if dry_run else entry.get("after")
    return dict(
        state=entry.get("state"),
        before=before,
        after=after if after is not None else {},
        changes=entry.get("changes") or [],
        may_be_in_setting_mode=bool(entry.get("may_be_in_setting_mode")),
        port=entry.get("port"),
        printer=entry.get("printer"),
    )


def label_of(entry):
    return entry.get("printer") or entry.get("port")


def printer_diff(label, outcome):
    return dict(before=outcome["before"], after=outcome["after"],
                before_header="%s (before)" % label, after_header="%s (after)" % label)


def short_failure(entry):
    """A failed printer's result in a few words, for the task's message."""
    result = entry.get("result")
    if result and result != "RESULT_OK":
        return "%s (%s)" % (result, entry.get("code"))
    if entry.get("interrupted"):
        return "stopped before it was done"
    if result is None:
        return "port not opened (exit status %s)" % entry.get("exit_status")
    if any(not change.get("verified") for change in entry.get("changes") or []):
        return "not verified"
    return "failed (exit status %s)" % entry.get("exit_status")


def apply_one(module, slots, document, rc, stderr):
    """Reports the run of a port or printer option: the printer's result, as the task's."""
    printers = document.get("printers") or []
    entry = printers[0] if len(printers) == 1 and isinstance(printers[0], dict) else None
    if entry is None:
        error = document.get("error")
        module.fail_json(
            msg="dorvel: %s (%s)" % (error, status_text(rc))
            if error
            else "dorvel reported %d printers for one (%s)" % (len(printers), status_text(rc)),
            error=error,
            exit_status=rc,
            stderr=stderr,
        )

    label = label_of(entry)
    outcome = printer_outcome(entry, slots, module.check_mode)
    outcome["exit_status"] = rc
    changes = outcome["changes"]
    if rc != 0 or not is_applied(entry):
        if entry.get("ok") and document.get("interrupted"):
            msg = "%s: dorvel was stopped by %s" % (label, document.get("interrupted"))
        elif entry.get("ok") and rc != 0:
            msg = "%s: dorvel ended with %s%s" % (
                label, status_text(rc), ": " + document["error"] if document.get("error") else "")
        else:
            msg = failure_text(label, entry, module.check_mode)
        # Outside check mode, a slot that differed may have been written before the failure.
        module.fail_json(
            msg=msg,
            changed=bool(changes) and not module.check_mode,
            result=entry.get("result"),
            code=entry.get("code"),
            error=document.get("error"),
            stderr=stderr,
            **outcome
        )

    if module._diff:
        outcome["diff"] = printer_diff(label, outcome)
    module.exit_json(changed=outcome["state"] in ("changed", "would_change"), **outcome)


def apply_list(module, slots, entries, document, rc, stderr):
    """Reports the run of a list of printers: each printer's result under printers, keyed by its entry; the
    task fails when one failed, naming each failed printer."""
    printers = document.get("printers") or []
    if len(printers) != len(entries) or not all(isinstance(entry, dict) for entry in printers):
        error = document.get("error")
        module.fail_json(
            msg="dorvel: %s (%s)" % (error, status_text(rc))
            if error
            else "dorvel reported %d printers for %d (%s)" % (len(printers), len(entries), status_text(rc)),
            error=error,
            exit_status=rc,
            stderr=stderr,
            printers={},
        )

    results = {}
    diffs = []
    failed = []
    for key, entry in zip(entries, printers):
        outcome = printer_outcome(entry, slots, module.check_mode)
        outcome["exit_status"] = entry.get("exit_status")
        if is_applied(entry):
            outcome.update(changed=outcome["state"] in ("changed", "would_change"), failed=False)
            diffs.append(printer_diff(label_of(entry), outcome))
        else:
            outcome.update(
                # Outside check mode, a slot that differed may have been written before the failure.
                changed=bool(outcome["changes"]) and not module.check_mode,
                failed=True,
                msg=failure_text(label_of(entry), entry, module.check_mode),
                result=entry.get("result"),
                code=entry.get("code"),
            )
            failed.append("%s: %s" % (key, short_failure(entry)))
        results[key] = outcome

    report = dict(changed=any(outcome["changed"] for outcome in results.values()), printers=results,
                  exit_status=rc)
    if module._diff:
        report["diff"] = diffs
    if failed:
        module.fail_json(
            msg="%d of %d printer%s failed: %s" % (
                len(failed), len(entries), "" if len(entries) == 1 else "s", "; ".join(failed)),
            error=document.get("error"), stderr=stderr, **report)
    if rc != 0:
        # Every printer was applied, yet dorvel did not end well.
        module.fail_json(
            msg="dorvel was stopped by %s" % document.get("interrupted") if document.get("interrupted")
            else "dorvel ended with %s%s" % (status_text(rc), ": " + document["error"] if document.get("error") else ""),
            error=document.get("error"), stderr=stderr, **report)
    module.exit_json(**report)


def main():
    module = AnsibleModule(
        argument_spec=ARGUMENT_SPEC,
        mutually_exclusive=[["port", "printer", "printers"]],
        required_one_of=[["port", "printer", "printers"]],
        supports_check_mode=True,
    )

    # Everything is checked before dorvel runs.
    slots, problem = profile_slots(module.params["settings"])
    if problem is not None:
        module.fail_json(msg=problem)
    entries = module.params["printers"]
    choices = []
    if entries is not None:
        choices, problem = printer_choices(entries)
        if problem is not None:
            module.fail_json(msg=problem)
    timeout = module.params["timeout"]
    if timeout is not None and not TIMEOUT_MIN_MS <= timeout <= TIMEOUT_MAX_MS:
        module.fail_json(msg="timeout: %d is outside %d to %d ms" % (timeout, TIMEOUT_MIN_MS, TIMEOUT_MAX_MS))
    program = find_dorvel(module)

    profile = json.dumps({"dorvel_profile": 1, "slots": slots}, separators=(",", ":"))
    # data makes run_command give dorvel a pipe for its standard input; send_profile fills it.
    rc, stdout, stderr = module.run_command(
        command_line(module, program, choices), data=profile, expand_user_and_vars=False,
        before_communicate_callback=send_profile(profile),
    )

    document = read_document(stdout)
    if document is None:
        module.fail_json(
            msg="dorvel printed no JSON document (%s)%s"
            % (status_text(rc), ": " + stderr.strip().splitlines()[-1] if stderr.strip() else ""),
            exit_status=rc,
            stderr=stderr,
        )
    if entries is None:
        apply_one(module, slots, document, rc, stderr)
    else:
        apply_list(module, slots, entries, document, rc, stderr)


if __name__ == "__main__":
    main()
