#!/usr/bin/env python3
"""The source checks and the layer check, on small made-up source trees."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CMAKE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake")
sys.path.insert(0, CMAKE_DIR)

import check_co_await  # noqa: E402
import check_module_cycles  # noqa: E402
import check_spawn_refs  # noqa: E402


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


class SpawnRefs(unittest.TestCase):
    def found(self, files):
        with tree(files) as root:
            paths = {name: os.path.join(root, "src", name) for name in files}
            return list(check_spawn_refs.findings(paths))

    def test_spawned_coroutines(self):
        loop = "QCoro::Task<> loop(RedemptionsState& state, int round);\n"
        kept = "QCoro::Task<> loop(core::Kept<RedemptionsState> state, std::string name = {});\n"
        cases = [
            # (declarations, the spawn, what a finding names or None)
            (loop, 'core::spawn(loop(state, 1), "loop");', "RedemptionsState& state"),
            # Declared in another file, called qualified, laid over lines.
            (loop, 'core::spawn(\n    redemptions::loop(state,\n                      2),\n    "loop");', "RedemptionsState& state"),
            ("QCoro::Task<core::Result<int>> settle(const std::string& id);\n", 'core::spawn(settle(id), "s");',
             "const std::string& id"),
            (kept, 'core::spawn(loop(core::keep(state)), "loop");', None),
            ("QCoro::Task<> watch(std::shared_ptr<Session> s, std::string&& why);\n",
             'core::spawn(watch(session.shared_from_this(), "x"), "w");', None),
            # A lambda coroutine: its parameters, and its captures, which die with the temporary.
            ("", 'core::spawn([](Session& s, Life life) -> QCoro::Task<> { co_return; }(state, life), "l");',
             "Session& s"),
            ("", 'core::spawn([&state]() -> QCoro::Task<> { co_return; }(), "l");', "captures [&state]"),
            ("", 'core::spawn([](core::Kept<Session> s, int n) -> QCoro::Task<> { co_return; }(kept, 2), "l");',
             None),
            # A reference in a comment or text, and a spawn the kit makes inside core, are not spawns.
            (loop, '// core::spawn(loop(state, 1), "loop");\nlog("core::spawn(loop(state, 1))");\nspawn(loop(s, 1), "x");',
             None),
        ]
        for declarations, spawn, named in cases:
            with self.subTest(spawn=spawn):
                found = self.found({"features/a/a.h": declarations, "features/b/b.cpp": spawn + "\n"})
                if named is None:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual(len(found), 1, found)
                    self.assertIn(named, found[0])
                    self.assertTrue(found[0].startswith("features/b/b.cpp:1:"), found[0])

    def test_the_command_fails_and_names_the_file(self):
        with tree({"features/q/loop.cpp": "QCoro::Task<> go(State& s) { co_return; }\n"
                                         'void start(State& s) { core::spawn(go(s), "go"); }\n'}) as root:
            run = subprocess.run([sys.executable, os.path.join(CMAKE_DIR, "check_spawn_refs.py"),
                                  os.path.join(root, "src")], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("src/features/q/loop.cpp:2: spawns go, which takes `State& s` by reference", run.stdout)


class CommandHomes(unittest.TestCase):
    REGISTER = "features/a/register.cpp"
    REGISTERS = '#include "features/a/go.h"\nvoid registerCommands(R& r) {\n  r.async<&a::go>("go", {"x"});\n}\n'

    def run_check(self, files):
        with tree(files) as root:
            return subprocess.run([sys.executable, os.path.join(CMAKE_DIR, "check_command_homes.py"),
                                   os.path.join(root, "src")], capture_output=True, text=True)

    def test_declarations(self):
        declared = "namespace a {\nQCoro::Task<core::Result<bool>> go(std::string x, State& state);\n}\n"
        cases = [
            # (files beside the registration, what the check prints or None when it passes)
            ({"features/a/go.h": declared}, None),
            # Laid out over lines, and a peer header that only calls it or names it in a comment.
            ({"features/a/go.h": "namespace a {\nQCoro::Task<core::Result<bool>>\n    go(\n  std::string x);\n}\n",
              "peers/p/x.h": "namespace a {\n// QCoro::Task<bool> go(State&);\n"
                             "inline auto f() { return go(\"x\"); }\nauto y = a::go(z);\n}\n"}, None),
            # The same name in another namespace is another function.
            ({"features/a/go.h": declared, "peers/p/go.h": "namespace b {\nbool go(int x);\n}\n"}, None),
            ({"peers/p/go.h": declared}, "the command go is declared in src/peers/p/go.h, outside src/features/"),
            ({"features/a/go.h": declared, "shell/go.h": declared}, "declared in src/shell/go.h"),
            ({"features/a/other.h": "namespace a {\nvoid stop();\n}\n"}, "the command go is declared in no header"),
        ]
        for files, printed in cases:
            with self.subTest(printed=printed, files=sorted(files)):
                run = self.run_check({self.REGISTER: self.REGISTERS, **files})
                self.assertEqual(run.returncode, 0 if printed is None else 1, run.stdout)
                if printed:
                    self.assertIn(printed, run.stdout)
                    self.assertIn("src/features/a/register.cpp:3", run.stdout)


@unittest.skipUnless(shutil.which("cmake"), "cmake is not installed")
class LayerCheckRegistrations(unittest.TestCase):
    def test_registrations_only_in_a_features_register(self):
        line = '  r.sync<&a::go>("go", {});\n'
        cases = [
            ("features/a/register.cpp", True),
            ("features/register.cpp", False),
            ("features/a/commands.cpp", False),
            ("app/commands.cpp", False),
            ("peers/p/register.cpp", False),
        ]
        for path, passes in cases:
            with self.subTest(path=path), tree({path: line}) as root:
                run = subprocess.run(["cmake", "-DSOURCE_DIR=" + os.path.join(root, "src"), "-P",
                                      os.path.join(CMAKE_DIR, "check_layers.cmake")], capture_output=True, text=True)
                self.assertEqual(run.returncode == 0, passes, run.stderr)
                if not passes:  # cmake wraps its message's lines
                    self.assertIn(path + ": registers a command outside a feature's register.cpp",
                                  " ".join(run.stderr.split()))
                    self.assertNotIn("CMP0007", run.stderr)


if __name__ == "__main__":
    unittest.main()
