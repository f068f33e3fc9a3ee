#!/usr/bin/env python3
"""Fails on a `co_await` whose operand is not a named local: `co_await x` and
`co_await std::move(x)` pass; `co_await f()`, `co_await obj.method()`, `co_await Foo{}` fail.
Why awaits are written that way is explained in src/core/async.h. The async kit's own files,
which build the awaitables, are allowed. Run as a test:
  python3 check_co_await.py <folder> [<folder> ...]
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".mm")
# The async kit: where the awaitables themselves are made and first awaited.
ALLOWED = {"src/core/async.h", "src/core/async.cpp", "src/core/off_thread.h", "src/core/deadline.h",
           "src/core/clock.h", "src/core/clock.cpp"}

CO_AWAIT = re.compile(r"\bco_await\b")
NAMED = re.compile(r"\s*(?:std::move\(\s*[A-Za-z_]\w*\s*\)|[A-Za-z_]\w*)")
# What may follow a whole operand: anything but a call, a member, a subscript or a brace.
CONTINUES = re.compile(r"\s*(?:[(\[{.]|->|::)")


def code_only(text):
    """The text with comments, string and character literals blanked, newlines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end == -1 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end == -1 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end == -1 else end + len(delimiter) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (j + 1 - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def findings(path, shown):
    with open(path, encoding="utf-8", errors="replace") as source:
        code = code_only(source.read())
    for found in CO_AWAIT.finditer(code):
        if re.search(r"\boperator\s*$", code[:found.start()]):
            continue  # an awaitable's own operator, not an await
        rest = code[found.end():]
        named = NAMED.match(rest)
        if named and not CONTINUES.match(rest[named.end():]):
            continue
        line = code.count("\n", 0, found.start()) + 1
        text = code.splitlines()[line - 1].strip()
        yield f"{shown}:{line}: {text}"


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: check_co_await.py <folder> [<folder> ...]")
    problems = []
    for folder in sys.argv[1:]:
        base = os.path.dirname(os.path.abspath(folder))
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(root, name)
                shown = os.path.relpath(full, base).replace(os.sep, "/")
                if shown in ALLOWED:
                    continue
                problems.extend(findings(full, shown))
    if problems:
        print("co_await of something other than a named local (name it first: "
              "`auto task = f(); co_await std::move(task);`):")
        print("\n".join(problems))
        return 1
    print("Every co_await awaits a named local")
    return 0


if __name__ == "__main__":
    sys.exit(main())
