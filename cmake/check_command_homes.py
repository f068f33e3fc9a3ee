#!/usr/bin/env python3
"""Fails on a page command declared outside src/features/: the function that a feature's
register.cpp registers must be declared in a header of src/features/ (check_layers.cmake fails on
a registration anywhere but a feature's register.cpp). A peer folder holds its client, records
and connection state; what the program does with the peer, a command that is only a peer call
included, belongs to the feature that owns it. Run as a test:
  python3 check_command_homes.py <src folder>
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from check_co_await import code_only  # noqa: E402

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".mm")
# `r.sync<&ns::name>("name", ...)` and `r.async<&ns::name>(...)`, however it is laid out.
REGISTRATION = re.compile(r"\.\s*(?:a?sync)\s*<\s*&\s*((?:[A-Za-z_]\w*::)*)([A-Za-z_]\w*)\s*>")


def declaration(name):
    """A declaration or definition of the function `name`: a return type, the name, an opening
    parenthesis. A call (`x = name(`, `return name(`, `ns::name(` inside an expression) is none."""
    return re.compile(r"(?:^|[;{}])\s*(?:(?:inline|static|constexpr|\[\[nodiscard\]\])\s+)*"
                      r"(?!return\b|co_return\b|co_await\b|else\b|case\b)"
                      r"[A-Za-z_][\w:]*(?:\s*<[^;{}()]*>)?(?:\s*[*&])*\s+[*&]?" + re.escape(name) + r"\s*\(",
                      re.MULTILINE)


def sources(root):
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    yield os.path.relpath(path, root).replace(os.sep, "/"), code_only(f.read())


def findings(root):
    files = dict(sources(root))
    registered = {}  # (namespace, name) -> where it is registered
    for shown, text in files.items():
        if not shown.endswith("/register.cpp"):
            continue
        for match in REGISTRATION.finditer(text):
            qualifier, name = match.group(1).rstrip(":"), match.group(2)
            line = text.count("\n", 0, match.start()) + 1
            registered.setdefault((qualifier, name), f"src/{shown}:{line}")
    for (qualifier, name), where in sorted(registered.items()):
        found = declaration(name)
        homes = [shown for shown, text in files.items()
                 if shown.endswith((".h", ".hpp")) and found.search(text)
                 and (not qualifier or re.search(r"\bnamespace\s+" + re.escape(qualifier.split("::")[0]) + r"\b",
                                                 text))]
        outside = [shown for shown in homes if not shown.startswith("features/")]
        if outside:
            for shown in outside:
                yield f"{where}: the command {name} is declared in src/{shown}, outside src/features/"
        elif not homes:
            yield f"{where}: the command {name} is declared in no header of src/"


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = list(findings(argv[1]))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} command(s) outside the features")
        return 1
    print("Every command is registered and declared in its feature")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
