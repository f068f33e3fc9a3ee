#!/usr/bin/env python3
"""The two source checks beside the layer check, on small made-up source trees."""
import os
import subprocess
import sys
import tempfile
import unittest

CMAKE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake")
sys.path.insert(0, CMAKE_DIR)

import check_co_await  # noqa: E402
import check_module_cycles  # noqa: E402


def tree(files):
    root = tempfile.TemporaryDirectory()
    for path, text in files.items():
        full = os.path.join(root.name, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)
    return root


class CoAwait(unittest.TestCase):
    def test_operands(self):
        cases = [
            ("co_await x;", True),
            ("auto v = co_await std::move(task);", True),
            ("if (co_await std::move( task )) {}", True),
            ("auto v = (co_await rx).value();", True),
            ("co_await f();", False),
            ("co_await obj.method();", False),
            ("co_await ptr->method();", False),
            ("co_await Foo{};", False),
            ("co_await core::sleep(ms);", False),
            ("co_await std::move(task).then();", False),
            ("co_await *answer.later;", False),
            ('log("co_await f()"); // co_await g()', True),
            ("/* co_await f() */ co_await x;", True),
            ('auto s = R"(co_await f())";', True),
        ]
        for line, passes in cases:
            with self.subTest(line=line), tree({"commands/a/a.cpp": line + "\n"}) as root:
                found = list(check_co_await.findings(os.path.join(root, "src/commands/a/a.cpp"), "a.cpp"))
                self.assertEqual(not found, passes, found)

    def test_the_async_kit_is_allowed(self):
        with tree({"core/async.h": "co_await f();\n", "core/json.h": "co_await g();\n"}) as root:
            run = subprocess.run([sys.executable, os.path.join(CMAKE_DIR, "check_co_await.py"),
                                  os.path.join(root, "src")], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("src/core/json.h:1", run.stdout)
            self.assertNotIn("async.h", run.stdout)


class ModuleCycles(unittest.TestCase):
    def run_check(self, files):
        with tree(files) as root:
            return subprocess.run([sys.executable, os.path.join(CMAKE_DIR, "check_module_cycles.py"),
                                   os.path.join(root, "src")], capture_output=True, text=True)

    def test_modules(self):
        cases = [
            # (files, cycle printed or None)
            ({"commands/a/x.h": '#include "commands/b/y.h"\n', "commands/b/y.cpp": '#include "commands/a/x.h"\n'},
             "commands/a -> commands/b -> commands/a"),
            # A loose file is a module of its own, through three modules.
            ({"commands/a/x.h": '#include "commands/b/y.h"\n', "commands/b/y.h": '#include "commands/c.h"\n',
              "commands/c.cpp": '#include "commands/a/x.h"\n'},
             "commands/a -> commands/b -> commands/c -> commands/a"),
            # The folders to come group modules the same way.
            ({"features/a/x.h": '#include "peers/p/y.h"\n', "peers/p/y.cpp": '#include "features/a/x.h"\n'},
             "features/a -> peers/p -> features/a"),
            # One direction only, files of one module, and a whole layer as one module: no cycle.
            ({"commands/a/x.h": '#include "commands/b/y.h"\n#include "commands/a/z.h"\n',
              "commands/a/z.h": '#include "commands/a/x.h"\n', "core/j.h": '#include "core/k.h"\n',
              "commands/b/y.h": '#include "core/j.h"\n// #include "commands/a/x.h" is only a comment\n'}, None),
        ]
        for files, cycle in cases:
            with self.subTest(cycle=cycle):
                run = self.run_check(files)
                self.assertEqual(run.returncode, 0 if cycle is None else 1, run.stdout)
                if cycle:
                    self.assertIn(cycle, run.stdout)


if __name__ == "__main__":
    unittest.main()
