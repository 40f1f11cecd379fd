#!/usr/bin/env python3
"""check_links.py ROOT FILE...

Every relative link of the Markdown FILEs (paths relative to ROOT) leads to
a file or folder that exists, and every path of the tree that their code
names exists: a word in a code span or a fenced block that starts with one
of ROOT's top-level folders (`bench/cli/floor.sh`, `./scripts/test.sh`).
Words with a placeholder or a pattern in them (`BUILD/bench/`,
`backend_{tcp,sim}.cpp`) are not paths and are left alone; so are those a
file lists in a comment of its own, `<!-- not in the tree: WORD ... -->`
(the paths inside an archive, say).

Prints one line per fault, "FILE:LINE: ...", and exits 1 when there is
one, 0 when there is none, 2 on a bad command line.
"""

import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
SPAN = re.compile(r"(`+)(.+?)\1")
FENCE = re.compile(r"^\s*(```|~~~)")
EXEMPT = re.compile(r"<!--\s*not in the tree:(.*?)-->", re.S)
# A path word: path characters only, not preceded by one (so that the
# "lib/x" of "/usr/lib/x" or "$PWD/lib/x" is not taken for the tree's).
WORD = re.compile(r"(?<![\w./$~-])(?:\./)?([A-Za-z_][\w.-]*/[\w./-]*)")


def top_folders(root):
    """The folders at the root of the tree, but build trees and hidden ones."""
    return {name for name in os.listdir(root)
            if os.path.isdir(os.path.join(root, name))
            and not name.startswith(".") and not name.startswith("build")}


def lines_of_code(text):
    """(line number, text) of each code span and each line of a fenced block."""
    inside = False
    for number, line in enumerate(text.split("\n"), 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if inside:
            yield number, line
        else:
            for span in SPAN.finditer(line):
                yield number, span.group(2)


def check(root, name, folders):
    path = os.path.join(root, name)
    with open(path, encoding="utf-8") as file:
        text = file.read()
    faults = []
    here = os.path.dirname(path)
    inside = False
    for number, line in enumerate(text.split("\n"), 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if inside:
            continue
        for link in LINK.finditer(SPAN.sub("", line)):
            target = link.group(1)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target) or target.startswith("#"):
                continue
            target = target.split("#", 1)[0]
            if not os.path.exists(os.path.normpath(os.path.join(here, target))):
                faults.append("%s:%d: the link %s leads to no file" % (name, number, link.group(1)))
    exempt = set()
    for comment in EXEMPT.finditer(text):
        exempt.update(comment.group(1).split())
    for number, code in lines_of_code(text):
        for word in WORD.finditer(code):
            candidate = word.group(1).rstrip(".")
            first = candidate.split("/", 1)[0]
            if first not in folders or candidate in exempt:
                continue
            if not os.path.exists(os.path.join(root, candidate)):
                faults.append("%s:%d: %s is not in the tree" % (name, number, candidate))
    return faults


def main(argv):
    if len(argv) < 3:
        print("usage: check_links.py ROOT FILE...", file=sys.stderr)
        return 2
    root = argv[1]
    folders = top_folders(root)
    faults = []
    for name in argv[2:]:
        faults.extend(check(root, name, folders))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
