#!/usr/bin/env python3
"""Check that the folders of app/ stand on one another without a cycle.

Usage:
    scripts/check-layers.py [--root APP_DIR] [--quiet]
    scripts/check-layers.py --self-test

Every source file under APP_DIR (default: the app folder next to this
script) belongs to the folder it sits in; a folder nested in another one
(ui/kit, pages/people, moments/pages, ...) is a folder of its own.  A line
`#include "x/y.h"` of a file in folder A that names a file of folder B
(looked up next to the including file first, then from APP_DIR, the way the
compiler's include path finds it) makes A stand on B.  Includes that name no
file under APP_DIR (Qt, generated files, other top-level folders) are left
out.

The folder graph must have no cycle.  On success the folders are printed in
an order where each folder comes after every folder it stands on, each with
the folders it includes directly.  On a cycle every include that closes one
is printed (file, line and the included file) and the exit status is 1.
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ROOT = os.path.normpath(os.path.join(HERE, "..", "app"))
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".mm")
TOP = "(top)"  # the files directly in APP_DIR: the library's entry point
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(root, path):
    rel = os.path.relpath(os.path.dirname(path), root)
    return TOP if rel == "." else rel.replace(os.sep, "/")


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, name)


def resolve(root, including, target):
    for base in (os.path.dirname(including), root):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(candidate) and os.path.commonpath([candidate, root]) == root:
            return candidate
    return None


def folder_graph(root):
    """Returns {folder: {folder it includes: [(file, line number, included file)]}}."""
    graph = {}
    for path in source_files(root):
        source = folder_of(root, path)
        edges = graph.setdefault(source, {})
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = resolve(root, path, match.group(1))
                if included is None:
                    continue
                target = folder_of(root, included)
                if target != source:
                    edges.setdefault(target, []).append((path, number, included))
                    graph.setdefault(target, {})
    return graph


def strongly_connected(graph):
    """Tarjan's algorithm, iterative; returns the components with more than one folder."""
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    components.append(sorted(component))
    return components


def layered_order(graph):
    """Folders by layer: a folder's layer is one above the highest folder it stands on."""
    layer = {}

    def depth(node):
        if node not in layer:
            layer[node] = 0  # the graph has no cycle when this runs
            layer[node] = max((depth(t) + 1 for t in graph[node]), default=0)
        return layer[node]

    for node in graph:
        depth(node)
    return sorted(graph, key=lambda n: (layer[n], n)), layer


def self_test():
    """Runs the checker over small made-up trees; returns the number of failures."""
    import contextlib
    import io
    import tempfile

    cases = [
        # (name, {file: text}, expected exit status, text the output must hold)
        ("two folders naming each other",
         {"a/x.h": '#include "b/y.h"\n', "b/y.h": "", "b/y.cpp": '#include "a/x.h"\n'}, 1, "cycle: a <-> b"),
        ("a cycle through three folders, one include in a source file",
         {"a/x.h": '#include "b/y.h"\n', "b/y.h": '#include "c/z.h"\n',
          "c/z.h": "",
          "c/z.cpp": '  #  include "a/x.h"\n'}, 1, "c/z.cpp:1: c -> a"),
        ("a nested folder is a folder of its own",
         {"ui/kit/k.h": '#include "ui/toolkit/t.h"\n', "ui/toolkit/t.h": "", "ui/u.h": '#include "ui/kit/k.h"\n'},
         0, "ui/kit           stands on ui/toolkit"),
        ("an include next to the including file",
         {"a/x.h": '#include "y.h"\n', "a/y.h": '#include "b/z.h"\n', "b/z.h": ""}, 0, "a                stands on b"),
        ("an include beside the file wins over one from the root",
         {"a/b/z.h": "", "a/x.h": '#include "b/z.h"\n', "b/z.h": '#include "a/x.h"\n'}, 0, "a                stands on a/b"),
        ("system, generated and missing files are left out",
         {"a/x.cpp": '#include <QString>\n#include "x.moc"\n#include "nowhere/n.h"\n'}, 0, "a                stands on nothing"),
        ("a commented-out include still counts (the compiler sees the line)",
         {"a/x.h": '#include "b/y.h" // needed\n', "b/y.h": '#include "a/x.h"\n'}, 1, "cycle: a <-> b"),
    ]
    failures = 0
    for name, files, status, needle in cases:
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                got = check(os.path.realpath(root), quiet=False)
            if got != status or needle not in out.getvalue():
                failures += 1
                print(f"FAIL {name}: status {got} (wanted {status}), output:\n{out.getvalue()}")
            else:
                print(f"PASS {name}")
    return failures


def check(root, quiet):
    graph = folder_graph(root)
    cycles = strongly_connected(graph)
    if cycles:
        for component in cycles:
            members = set(component)
            print("cycle: " + " <-> ".join(component))
            for source in component:
                for target in sorted(graph[source]):
                    if target not in members:
                        continue
                    for path, number, included in graph[source][target]:
                        print(f"  {os.path.relpath(path, root)}:{number}: {source} -> {target} "
                              f"({os.path.relpath(included, root)})")
        return 1

    if not quiet:
        order, layer = layered_order(graph)
        for node in order:
            below = ", ".join(sorted(graph[node])) or "nothing"
            print(f"{layer[node]:2d}  {node:<16} stands on {below}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=DEFAULT_ROOT)
    parser.add_argument("--quiet", action="store_true", help="print only failures")
    parser.add_argument("--self-test", action="store_true", help="check the checker on made-up trees")
    args = parser.parse_args()
    if args.self_test:
        return 1 if self_test() else 0
    root = os.path.realpath(args.root)
    if not os.path.isdir(root):
        print(f"no such folder: {root}", file=sys.stderr)
        return 2
    return check(root, args.quiet)


if __name__ == "__main__":
    sys.exit(main())
