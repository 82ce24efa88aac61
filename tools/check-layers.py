#!/usr/bin/env python3
"""Checks that the product folders' #include "..." lines follow the layer table.

The table (docs/layers.md) lists the areas from the ground up: each row names an
area, the folders it owns and the areas it may include. A row may only name areas
above it in the table (that is, lower layers), so that the table itself is a stack.
Rows under "Allowed for now" name includes that break the stack today, each with its
reason; the check reports an exception that no longer matches anything, so that the
list only shrinks.

Usage: check-layers.py [--root DIR] [--table FILE] [--cmake FILE]
Prints each include that breaks the table as
    FILE:LINE includes HEADER (AREA above AREA)
or  FILE:LINE includes HEADER (AREA not allowed in AREA)
and exits 1; exits 0 when every include holds. Tests, fuzz targets, benchmarks and
tools may include what they test and are not scanned.

With --cmake FILE it checks nothing and writes the table for the build instead: the
areas in order, their folders, and the areas each one's library links (those its
row allows and those its allowed-for-now rows name), so that the libraries link
along the same layers as the includes.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".c", ".h", ".hpp", ".inc")
PRODUCT_FOLDERS = ("Runtime", "Modules", "platform", "artifacts")
UNSCANNED = re.compile(r"(^|/)(tests|fuzz|bench|tools)(/|$)")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def code_names(cell):
    return re.findall(r"`([^`]+)`", cell)


def read_table(path):
    """Returns (areas in order, {area: folders}, {area: allowed areas}, exceptions)."""
    areas, folders, allowed, exceptions = [], {}, {}, []
    section = None
    errors = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            if line.startswith("## "):
                title = line[3:].strip().lower()
                section = "areas" if title.startswith("areas") else "exceptions" if title.startswith("allowed for now") else None
                continue
            if section is None or not line.startswith("|") or re.match(r"^\|\s*-", line):
                continue
            row = cells(line)
            if section == "areas":
                if len(row) < 4 or not code_names(row[0]):
                    continue
                name = code_names(row[0])[0]
                if name in folders:
                    errors.append(f"{path}:{number}: area {name} listed twice")
                below = set(areas)
                may = set()
                for wanted in code_names(row[3]):
                    if wanted == "*":
                        may |= below
                    elif wanted not in below:
                        errors.append(f"{path}:{number}: {name} may include {wanted}, which is not below it")
                    else:
                        may.add(wanted)
                areas.append(name)
                folders[name] = [f.rstrip("/") for f in code_names(row[1])]
                allowed[name] = may
            else:
                if len(row) < 3 or not code_names(row[0]):
                    continue
                exceptions.append({"from": code_names(row[0]), "to": code_names(row[1]), "line": number, "used": set()})
    return areas, folders, allowed, exceptions, errors


def area_of(path, owners):
    """The area owning a file: the longest folder of the table that holds it."""
    best, length = None, -1
    for folder, area in owners:
        if (path == folder or path.startswith(folder + "/")) and len(folder) > length:
            best, length = area, len(folder)
    return best


def matching(path, area, patterns, area_names):
    """The first pattern naming the path or its area, or None. A pattern that is an
    area's name names that area only, never a folder of the same name."""
    for pattern in patterns:
        if pattern in area_names:
            if pattern == area:
                return pattern
        elif path == pattern or path.startswith(pattern.rstrip("/") + "/"):
            return pattern
    return None


def write_cmake(path, areas, folders, allowed, exceptions, owners):
    rank = {area: index for index, area in enumerate(areas)}
    links = {area: set(allowed[area]) for area in areas}
    for exception in exceptions:
        sources = set()
        for pattern in exception["from"]:
            sources.add(pattern if pattern in rank else area_of(pattern, owners))
        targets = set()
        for pattern in exception["to"]:
            targets.add(pattern if pattern in rank else area_of(pattern, owners))
        for source in sources - {None}:
            links[source] |= targets - {None, source}
    lines = ["# Written by tools/check-layers.py --cmake from docs/layers.md.",
             "set(QUARN_LAYER_AREAS " + " ".join(areas) + ")"]
    for area in areas:
        lines.append(f"set(QUARN_LAYER_FOLDERS_{area} " + " ".join(folders[area]) + ")")
        ordered = sorted(links[area], key=lambda name: rank[name])
        lines.append(f"set(QUARN_LAYER_LINKS_{area} " + " ".join(ordered) + ")")
    text = "\n".join(lines) + "\n"
    if not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--table", default=None)
    parser.add_argument("--cmake", default=None, help="write the link table for the build to this file and exit")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    table = args.table or os.path.join(root, "docs", "layers.md")
    areas, folders, allowed, exceptions, errors = read_table(table)
    owners = [(folder, area) for area in areas for folder in folders[area]]
    rank = {area: index for index, area in enumerate(areas)}
    if args.cmake:
        for error in errors:
            print(error)
        if errors:
            return 1
        write_cmake(args.cmake, areas, folders, allowed, exceptions, owners)
        return 0
    problems = list(errors)
    checked = 0
    for top in PRODUCT_FOLDERS:
        for directory, subdirectories, files in os.walk(os.path.join(root, top)):
            subdirectories.sort()
            relative_directory = os.path.relpath(directory, root)
            if UNSCANNED.search(relative_directory):
                subdirectories[:] = []
                continue
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                source = os.path.join(relative_directory, name)
                source_area = area_of(source, owners)
                if source_area is None:
                    problems.append(f"{source}: in no area of {os.path.relpath(table, root)}")
                    continue
                with open(os.path.join(root, source), encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        found = INCLUDE.match(line)
                        if not found:
                            continue
                        header = found.group(1)
                        header_area = area_of(header, owners)
                        if header_area is None or header_area == source_area:
                            continue
                        checked += 1
                        if header_area in allowed[source_area]:
                            continue
                        excused = False
                        for exception in exceptions:
                            if matching(source, source_area, exception["from"], rank) is None:
                                continue
                            pattern = matching(header, header_area, exception["to"], rank)
                            if pattern is not None:
                                exception["used"].add(pattern)
                                excused = True
                        if excused:
                            continue
                        relation = "above" if rank[header_area] > rank[source_area] else "not allowed in"
                        problems.append(f"{source}:{number} includes {header} ({header_area} {relation} {source_area})")
    for exception in exceptions:
        if not exception["used"]:
            problems.append(f"{os.path.relpath(table, root)}:{exception['line']}: allowed-for-now entry matches no include any more; remove it")
            continue
        for pattern in exception["to"]:
            if pattern not in exception["used"]:
                problems.append(f"{os.path.relpath(table, root)}:{exception['line']}: allowed-for-now entry names {pattern}, which no include needs any more; remove the name")
    for problem in problems:
        print(problem)
    if problems:
        print(f"layer check: {len(problems)} problem(s) in {checked} includes between areas")
        return 1
    print(f"layer check: {checked} includes between {len(areas)} areas hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
