#!/usr/bin/env python3
"""Fails on `core::spawn` of a coroutine that takes something by reference: a record (`State&`,
`Session&`, …) or any other lvalue reference parameter. Spawned work outlives the call that started
it, so what it reaches it holds by value, by shared ownership, or as a `core::Kept` of a record,
whose lifetime it looks at after every co_await (src/core/lifetime.h). A spawned lambda coroutine
also captures nothing: its captures live in the lambda object, a temporary that is gone at the first
suspension, while its parameters live in the coroutine's frame. Run as a test:
  python3 check_spawn_refs.py <folder> [<folder> ...]
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_co_await import code_only  # noqa: E402

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".mm")

SPAWN = re.compile(r"\bcore::spawn\s*\(")
# A coroutine's declaration or definition: its return type, then its (possibly qualified) name.
COROUTINE = re.compile(r"QCoro::Task\s*<")
CALLEE = re.compile(r"\s*((?:[A-Za-z_]\w*::)*[A-Za-z_]\w*)\s*(?:<[^<>()]*>)?\s*\(")


def closing(code, start, opening, close):
    """The index just past the bracket that closes the one at `start`."""
    depth = 0
    for i in range(start, len(code)):
        if code[i] == opening:
            depth += 1
        elif code[i] == close:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(code)


def split_top(text):
    """The text split at commas outside brackets."""
    parts, depth, current = [], 0, []
    for c in text:
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        if c == "," and depth == 0:
            parts.append("".join(current))
            current = []
        else:
            current.append(c)
    if "".join(current).strip():
        parts.append("".join(current))
    return [p.strip() for p in parts]


def by_reference(parameter):
    """Whether a parameter declaration takes its argument by lvalue reference."""
    without_default = parameter.split("=")[0]
    return re.search(r"(?<!&)&(?!&)", without_default) is not None


def coroutines(code):
    """(name, [parameter, ...]) for every coroutine declared or defined in the code."""
    for found in COROUTINE.finditer(code):
        after = closing(code, found.end() - 1, "<", ">")
        name = CALLEE.match(code, after)
        if not name:
            continue
        open_paren = name.end() - 1
        params = code[open_paren + 1:closing(code, open_paren, "(", ")") - 1]
        yield name.group(1).split("::")[-1], split_top(params)


def spawned(code):
    """(offset, first argument) of every core::spawn call."""
    for found in SPAWN.finditer(code):
        end = closing(code, found.end() - 1, "(", ")")
        args = split_top(code[found.end():end - 1])
        if args:
            yield found.start(), args[0]


def lambda_problems(argument):
    """What is wrong with a spawned lambda coroutine: its captures and its reference parameters."""
    problems = []
    captures_end = closing(argument, 0, "[", "]")
    if argument[1:captures_end - 1].strip():
        problems.append("captures " + argument[:captures_end])
    rest = argument[captures_end:].lstrip()
    if rest.startswith("("):
        params = split_top(rest[1:closing(rest, 0, "(", ")") - 1])
        problems.extend(f"takes `{p}` by reference" for p in params if by_reference(p))
    return problems


def findings(files):
    """Every finding over the files, as '<shown>:<line>: <why>'; `files` maps shown names to paths."""
    codes = {}
    for shown, path in files.items():
        with open(path, encoding="utf-8", errors="replace") as source:
            codes[shown] = code_only(source.read())
    declared = {}
    for code in codes.values():
        for name, params in coroutines(code):
            declared.setdefault(name, []).append(params)
    for shown, code in codes.items():
        for offset, argument in spawned(code):
            line = code.count("\n", 0, offset) + 1
            if argument.startswith("["):
                for why in lambda_problems(argument):
                    yield f"{shown}:{line}: the spawned lambda {why}"
                continue
            callee = CALLEE.match(argument)
            if not callee:
                continue
            name = callee.group(1).split("::")[-1]
            arity = len(split_top(argument[callee.end():closing(argument, callee.end() - 1, "(", ")") - 1]))
            for params in declared.get(name, []):
                # Defaults may make a declaration take fewer arguments than it lists.
                required = [p for p in params if "=" not in p]
                if not (len(required) <= arity <= len(params)):
                    continue
                for param in params[:arity]:
                    if by_reference(param):
                        yield f"{shown}:{line}: spawns {name}, which takes `{param}` by reference"
                break


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: check_spawn_refs.py <folder> [<folder> ...]")
    files = {}
    for folder in sys.argv[1:]:
        base = os.path.dirname(os.path.abspath(folder))
        for root, dirs, names in os.walk(folder):
            dirs.sort()
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(root, name)
                    files[os.path.relpath(full, base).replace(os.sep, "/")] = full
    problems = sorted(set(findings(files)))
    if problems:
        print("core::spawn of a coroutine that takes what it reaches by reference (hold it by value, by "
              "shared ownership or as a core::Kept of its record):")
        print("\n".join(problems))
        return 1
    print("No spawned coroutine takes anything by reference")
    return 0


if __name__ == "__main__":
    sys.exit(main())
