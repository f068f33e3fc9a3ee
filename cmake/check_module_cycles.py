#!/usr/bin/env python3
"""Fails when modules of the program include each other in a cycle, and prints each cycle.

A module is a layer folder under src/ (core, speech, platform, shell, app), or, inside a layer
that groups modules (commands, peers, features), a folder directly under it or a loose file
there (by its stem). An edge is an `#include "<layer>/..."` line from a file of one module to a
header of another. Run as a test:  python3 check_module_cycles.py <repo>/src
"""
import collections
import os
import re
import sys

GROUPING_LAYERS = {"commands", "peers", "features"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".mm")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def module_of(path, layers):
    """The module of a path relative to src/, or None for one outside every layer."""
    parts = path.split("/")
    if parts[0] not in layers:
        return None
    if parts[0] not in GROUPING_LAYERS or len(parts) < 2:
        return parts[0]
    if len(parts) == 2:
        return f"{parts[0]}/{os.path.splitext(parts[1])[0]}"
    return f"{parts[0]}/{parts[1]}"


def include_edges(source_dir):
    """{module: {included module: first "file:line" that includes it}}."""
    layers = {entry.name for entry in os.scandir(source_dir) if entry.is_dir()}
    edges = collections.defaultdict(dict)
    for root, dirs, files in os.walk(source_dir):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            full = os.path.join(root, name)
            shown = os.path.relpath(full, source_dir).replace(os.sep, "/")
            own = module_of(shown, layers)
            if own is None:
                continue
            with open(full, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    found = INCLUDE.match(line)
                    if not found or "/" not in found.group(1):
                        continue
                    other = module_of(found.group(1), layers)
                    if other is not None and other != own:
                        edges[own].setdefault(other, f"{shown}:{number}")
    return edges


def strongly_connected(edges):
    """The groups of modules that reach each other, each of more than one module (Tarjan)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]

    def visit(start):
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for nxt in successors:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(edges.get(nxt, {})))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))

    nodes = set(edges) | {b for targets in edges.values() for b in targets}
    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return groups


def shortest_cycle(edges, group):
    """A shortest cycle through the group's first module, staying inside the group."""
    start, inside = group[0], set(group)
    came_from = {start: None}
    queue = collections.deque([start])
    while queue:
        node = queue.popleft()
        for nxt in sorted(edges.get(node, {})):
            if nxt == start:
                path = [node]
                while came_from[path[-1]] is not None:
                    path.append(came_from[path[-1]])
                return list(reversed(path)) + [start]
            if nxt in inside and nxt not in came_from:
                came_from[nxt] = node
                queue.append(nxt)
    return [start]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_module_cycles.py <source folder>")
    edges = include_edges(sys.argv[1])
    groups = strongly_connected(edges)
    if not groups:
        print("No module includes itself through another")
        return 0
    print("Modules that include each other in a cycle:")
    for group in groups:
        cycle = shortest_cycle(edges, group)
        print(f"\n  {' -> '.join(cycle)}")
        for a, b in zip(cycle, cycle[1:]):
            print(f"    {a} -> {b}: {edges[a][b]}")
        if len(group) > len(cycle) - 1:
            print(f"    (tied together: {', '.join(group)})")
    return 1


if __name__ == "__main__":
    sys.exit(main())
