# -*- coding: utf-8 -*-
# Copyright: The Dorvel authors
# MIT License (see LICENSE in the source tree)
"""The printers of a configuration file of dorvel as Ansible hosts, one host per printer."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
name: dorvel_printers
short_description: The printers of a configuration file of dorvel as hosts
version_added: "1.3.0"
description:
  - Makes each printer of a configuration file of C(dorvel) (its C([printer.NAME]) tables) an Ansible host
    named as the printer, in the file's order, with the local connection, so that a play over them runs
    C(dorvel) on the controller once per printer, as many printers at once as Ansible's forks.
  - Each host has the variables C(dorvel_printer) (its name), C(dorvel_port) (its port, as the file gives it),
    C(dorvel_config) (the file's absolute path) and C(dorvel_options) (the file's other keys of the printer,
    its line options, such as C(timeout)); give the module C(printer) and C(config) from them, so that
    C(dorvel) reads the printer's port and line options from the file.
  - The hosts are in the group I(group); I(compose), I(groups) and I(keyed_groups) make more variables and
    groups from the host variables.
  - The inventory source is a YAML file whose name ends in C(dorvel_printers.yml) or C(dorvel_printers.yaml).
  - The file is read as TOML; a file that cannot be read, is not TOML, or has a printer without a port or with
    a name C(dorvel) does not take fails the source, naming the file and the printer. The rest of the file
    C(dorvel) itself checks when it runs.
author:
  - The Dorvel authors
requirements:
  - Python 3.11 or later on the controller (its C(tomllib)), or the Python package C(tomli).
extends_documentation_fragment:
  - constructed
options:
  plugin:
    description: This plugin's name, so that Ansible knows the file for one of its sources.
    required: true
    choices: ["dorvel.printer.dorvel_printers"]
    type: str
  config:
    description:
      - The configuration file of C(dorvel); a relative path is taken from the folder of the inventory source,
        and C(~) is the home folder.
      - Without it, the one C(dorvel) itself reads on the controller, C(DORVEL_CONFIG), else
        C($XDG_CONFIG_HOME/dorvel/config.toml) when C(XDG_CONFIG_HOME) is an absolute path, else
        C(~/.config/dorvel/config.toml).
    type: str
    env:
      - name: DORVEL_CONFIG
  group:
    description: The group of every printer's host.
    type: str
    default: dorvel_printers
"""

EXAMPLES = r"""
# printers.dorvel_printers.yml: the printers of /etc/dorvel/config.toml as hosts, those on the network
# also in the group networked
plugin: dorvel.printer.dorvel_printers
config: /etc/dorvel/config.toml
groups:
  networked: dorvel_port.startswith('tcp://')

# The play over them (ansible-playbook -i printers.dorvel_printers.yml -f 50 buzzers.yml):
# - hosts: dorvel_printers
#   gather_facts: false
#   tasks:
#     - dorvel.printer.dorvel_buzzer:
#         printer: "{{ dorvel_printer }}"
#         config: "{{ dorvel_config }}"
#         settings: {0: 7, 3: 32}
"""

import os
import re

from ansible.errors import AnsibleParserError
from ansible.module_utils.common.text.converters import to_native
from ansible.plugins.inventory import BaseInventoryPlugin, Constructable

try:
    import tomllib as toml_reader
except ImportError:  # Python before 3.11
    try:
        import tomli as toml_reader
    except ImportError:
        toml_reader = None

SOURCE_ENDINGS = ("dorvel_printers.yml", "dorvel_printers.yaml")
# A printer's name in the configuration file of dorvel.
PRINTER_NAME = re.compile(r"[A-Za-z0-9_.-]+")


def default_config():
    """The configuration file dorvel reads when none is named."""
    xdg = os.environ.get("XDG_CONFIG_HOME", "")
    if os.path.isabs(xdg):
        return os.path.join(xdg, "dorvel", "config.toml")
    return os.path.join(os.path.expanduser("~"), ".config", "dorvel", "config.toml")


def read_printers(path):
    """[(name, port, other keys)] of the file's printers in its order; raises AnsibleParserError."""
    if toml_reader is None:
        raise AnsibleParserError("%s: reading it needs Python 3.11 or later, or the Python package tomli" % path)
    try:
        with open(path, "rb") as file:
            document = toml_reader.load(file)
    except OSError as error:
        raise AnsibleParserError("%s: cannot be read: %s" % (path, error.strerror))
    except ValueError as error:  # tomllib.TOMLDecodeError
        raise AnsibleParserError("%s: not a TOML file: %s" % (path, to_native(error)))
    tables = document.get("printer", {})
    if not isinstance(tables, dict):
        raise AnsibleParserError("%s: printer: must be tables, [printer.NAME]" % path)
    printers = []
    for name, table in tables.items():
        if not PRINTER_NAME.fullmatch(name):
            raise AnsibleParserError("%s: printer.%r: a printer's name is made of letters, digits, '_', '.' and '-'"
                                     % (path, name))
        if not isinstance(table, dict):
            raise AnsibleParserError("%s: printer.%s: must be a table, [printer.%s]" % (path, name, name))
        port = table.get("port")
        if not isinstance(port, str):
            raise AnsibleParserError("%s: printer.%s: port: %s" % (
                path, name, "required" if port is None else "must be a string (any --port form)"))
        printers.append((name, port, {key: value for key, value in table.items() if key != "port"}))
    return printers


class InventoryModule(BaseInventoryPlugin, Constructable):
    NAME = "dorvel.printer.dorvel_printers"

    def verify_file(self, path):
        return super(InventoryModule, self).verify_file(path) and path.endswith(SOURCE_ENDINGS)

    def parse(self, inventory, loader, path, cache=True):
        super(InventoryModule, self).parse(inventory, loader, path, cache)
        self._read_config_data(path)
        config = self.get_option("config") or default_config()
        config = os.path.abspath(os.path.join(os.path.dirname(path), os.path.expanduser(config)))
        group = self.inventory.add_group(self.get_option("group"))
        strict = self.get_option("strict")
        for name, port, options in read_printers(config):
            host = self.inventory.add_host(name, group=group)
            variables = {
                "ansible_connection": "local",
                # The controller's own Python, as for the implicit localhost.
                "ansible_python_interpreter": "{{ ansible_playbook_python }}",
                "dorvel_printer": name,
                "dorvel_port": port,
                "dorvel_config": config,
                "dorvel_options": options,
            }
            for key, value in variables.items():
                self.inventory.set_variable(host, key, value)
            self._set_composite_vars(self.get_option("compose"), variables, host, strict=strict)
            self._add_host_to_composed_groups(self.get_option("groups"), variables, host, strict=strict)
            self._add_host_to_keyed_groups(self.get_option("keyed_groups"), variables, host, strict=strict)
