# -*- coding: utf-8 -*-
# Copyright: The Dorvel authors
# MIT License (see LICENSE in the source tree)
"""A stdout callback for the collection's tests: at the end of the run, one
JSON document on stdout with every task's result as the module returned it
(loops with their items) and the host's stats, so that the tests compare
whole results. ansible-core ships no such callback."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = """
    name: result_document
    type: stdout
    short_description: Every task's result and the stats as one JSON document
    description:
      - Prints, at the end of the run, {"tasks":[{"name":..., "host":..., "result":...}], "stats":{HOST:{...}}}.
"""

import json

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "stdout"
    CALLBACK_NAME = "result_document"

    def __init__(self, *args, **kwargs):
        super(CallbackModule, self).__init__(*args, **kwargs)
        self.tasks = []

    def record(self, result, outcome):
        self.tasks.append({"name": result._task.get_name(), "host": result._host.get_name(),
                           "outcome": outcome, "result": result._result})

    def v2_runner_on_ok(self, result):
        self.record(result, "ok")

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self.record(result, "ignored" if ignore_errors else "failed")

    def v2_runner_on_skipped(self, result):
        self.record(result, "skipped")

    def v2_runner_on_unreachable(self, result):
        self.record(result, "unreachable")

    def v2_playbook_on_stats(self, stats):
        hosts = {host: stats.summarize(host) for host in sorted(stats.processed)}
        self._display.display(json.dumps({"tasks": self.tasks, "stats": hosts}, default=str))
