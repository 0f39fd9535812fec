#!/usr/bin/env python3
"""Checks the include graph of cmdapp/src and glyphfoundry/src.

A module is a header and its sources taken together (foo.hpp, foo.cpp). Every
module has a layer, from the table below; an include may run from a module to
one of the same layer or a lower one, never to a higher one, and no two
modules may depend on each other, directly or through others. Prints every
breach and exits 1 when there is one; `--graph` prints the edges as well.
"""
from __future__ import annotations

import argparse
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# (source folder, [(module path prefix, layer)]): the first prefix that a
# module's path (relative to the source folder, without extension) starts
# with gives its layer; higher layers use lower ones. The order is the
# README's map of the tree.
LAYERS: list[tuple[str, list[tuple[str, int]]]] = [
    (
        "cmdapp/src",
        [
            ("python/", 90),
            ("converter/convert_file", 80),
            ("converter/convert", 70),
            ("converter/color_driver", 60),
            ("converter/binary_driver", 60),
            ("converter/fidelity_driver", 60),
            ("converter/key_color", 55),
            ("converter/svg_document", 50),
            ("converter/concurrency/", 40),
            ("converter/decode/", 30),
            ("converter/", 20),  # conversion, settings, path text, result and the like
        ],
    ),
    (
        "glyphfoundry/src",
        [
            ("color_pipeline/", 60),
            ("color_clusters/", 50),
            ("fidelity/", 50),
            ("clusters/", 40),
            ("path/", 30),
            ("image/", 20),
            ("color/", 20),
            ("point/", 20),
            ("memory/", 20),
            ("", 10),  # failure, interruption
        ],
    ),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".hpp", ".cpp", ".h"}


def module_of(path: Path, base: Path) -> str:
    return str(path.relative_to(base).with_suffix(""))


def layer_of(module: str, table: list[tuple[str, int]]) -> int:
    for prefix, layer in table:
        if module.startswith(prefix):
            return layer
    raise SystemExit(f"no layer for {module}")


def resolve(name: str, including: Path, bases: list[Path]) -> Path | None:
    """The file an include names: beside the including file, else in a source folder."""
    for folder in [including.parent, *bases]:
        candidate = folder / name
        if candidate.is_file():
            return candidate.resolve()
    return None


def edges(bases: list[Path]) -> set[tuple[Path, Path]]:
    """(including file, included file) for every quoted include inside the source folders."""
    found = set()
    for base in bases:
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES:
                continue
            for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
                target = resolve(name, path, bases)
                if target is not None and any(target.is_relative_to(b) for b in bases):
                    found.add((path.resolve(), target))
    return found


def cycles(graph: dict[str, set[str]]) -> list[list[str]]:
    """The strongly connected components of more than one module (Tarjan)."""
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    stack: list[str] = []
    on_stack: set[str] = set()
    components: list[list[str]] = []
    counter = 0

    def visit(node: str) -> None:
        nonlocal counter
        index[node] = low[node] = counter
        counter += 1
        stack.append(node)
        on_stack.add(node)
        for other in sorted(graph.get(node, ())):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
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

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return components


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--graph", action="store_true", help="print every module-to-module edge too")
    args = parser.parse_args()

    bases = [(ROOT / folder).resolve() for folder, _ in LAYERS]
    tables = {base: table for base, (_, table) in zip(bases, LAYERS)}

    def name_and_layer(path: Path) -> tuple[str, int]:
        base = next(b for b in bases if path.is_relative_to(b))
        module = module_of(path, base)
        return f"{base.relative_to(ROOT.resolve())}/{module}", layer_of(module, tables[base])

    problems = []
    graph: dict[str, set[str]] = {}
    for source, target in sorted(edges(bases)):
        source_name, source_layer = name_and_layer(source)
        target_name, target_layer = name_and_layer(target)
        if source_name == target_name:
            continue
        graph.setdefault(source_name, set()).add(target_name)
        if args.graph:
            print(f"{source_name} -> {target_name}")
        source_base = next(b for b in bases if source.is_relative_to(b))
        if target.is_relative_to(source_base) and target_layer > source_layer:
            problems.append(
                f"upward include: {source.relative_to(ROOT.resolve())} (layer {source_layer}) includes "
                f"{target.relative_to(ROOT.resolve())} (layer {target_layer})"
            )
    for component in cycles(graph):
        problems.append("modules that depend on each other: " + ", ".join(component))

    for problem in problems:
        print(problem)
    modules = len({m for m in graph} | {t for ts in graph.values() for t in ts})
    print(f"{modules} modules, {sum(len(t) for t in graph.values())} edges, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
