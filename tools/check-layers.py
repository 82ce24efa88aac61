#!/usr/bin/env python3
"""Checks that the product folders' #include "..." lines follow the layer table.

The table (docs/layers.md) lists the areas from the ground up: each row names an
area, the folders it owns and the areas it may include. A row may only name areas
above it in the table (that is, lower layers), so that the table itself is a stack.
Rows under "Allowed for now" name includes that break the stack today, each with its
reason; the check reports an exception that no longer matches anything, so that the
list only shrinks.

Usage: check-layers.py [--root DIR] [--table FILE] [--cmake FILE | --libraries FILE]
Prints each include that breaks the table as
    FILE:LINE includes HEADER (AREA above AREA)
or  FILE:LINE includes HEADER (AREA not allowed in AREA)
and exits 1; exits 0 when every include holds. Tests, fuzz targets, benchmarks and
tools may include what they test and are not scanned.

With --cmake FILE it checks nothing and writes the table for the build instead: the
areas in order, their folders, and the areas each one's library links (those its
row allows and those its allowed-for-now rows name), so that the libraries link
along the same layers as the includes.

With --libraries FILE it checks the built libraries instead (FILE lists each area
library as "AREA PATH", written by the build): every symbol a library takes from
another area's library must come from an area its row allows, else it prints
    LIBRARY uses SYMBOL of LIBRARY (AREA above AREA)
and exits 1. The linker alone does not catch such a call when the symbol's object is
already linked for another reason.
"""
import argparse
import os
import re
import subprocess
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


def link_areas(areas, allowed, exceptions, owners):
    """The areas each area's library links: those its row allows and those its
    allowed-for-now rows name."""
    rank = {area: index for index, area in enumerate(areas)}
    links = {area: set(allowed[area]) for area in areas}
    for exception in exceptions:
        sources = {pattern if pattern in rank else area_of(pattern, owners) for pattern in exception["from"]}
        targets = {pattern if pattern in rank else area_of(pattern, owners) for pattern in exception["to"]}
        for source in sources - {None}:
            links[source] |= targets - {None, source}
    return links


def write_cmake(path, areas, folders, links):
    rank = {area: index for index, area in enumerate(areas)}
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


STRONG_DEFINITIONS = set("TDBRGS")


def symbols(library):
    """(strong global definitions, undefined references) of a static library."""
    defined, undefined = set(), set()
    listing = subprocess.run(["nm", "-g", library], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in STRONG_DEFINITIONS:
            defined.add(parts[2])
        elif len(parts) == 2 and parts[0] == "U":
            undefined.add(parts[1])
    return defined, undefined - defined


def check_libraries(listing, areas, links):
    """Reports each symbol an area library takes from the library of an area it may
    not link. The listing has one line per library: its area, then its file."""
    rank = {area: index for index, area in enumerate(areas)}
    libraries = []
    with open(listing, encoding="utf-8") as lines:
        for line in lines:
            parts = line.split(maxsplit=1)
            if len(parts) == 2:
                libraries.append((parts[0], parts[1].strip()))
    definer = {}
    references = {}
    for area, library in libraries:
        if area not in rank:
            return [f"{listing}: {library}: area {area} is not in the layer table"]
        defined, undefined = symbols(library)
        for symbol in defined:
            definer.setdefault(symbol, (area, library))
        references[library] = (area, undefined)
    found = []
    for library, (area, undefined) in references.items():
        for symbol in sorted(undefined):
            if symbol not in definer:
                continue
            other_area, other = definer[symbol]
            if other_area == area or other_area in links[area]:
                continue
            found.append((library, symbol, other, other_area, area))
    problems = []
    if found:
        names = subprocess.run(["c++filt"], input="\n".join(f[1] for f in found), capture_output=True, text=True).stdout.split("\n")
        for (library, symbol, other, other_area, area), name in zip(found, names):
            relation = "above" if rank[other_area] > rank[area] else "not allowed in"
            problems.append(f"{os.path.basename(library)} uses {name or symbol} of {os.path.basename(other)} ({other_area} {relation} {area})")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--table", default=None)
    parser.add_argument("--cmake", default=None, help="write the link table for the build to this file and exit")
    parser.add_argument("--libraries", default=None, help="check the built area libraries this file lists instead of the includes")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    table = args.table or os.path.join(root, "docs", "layers.md")
    areas, folders, allowed, exceptions, errors = read_table(table)
    owners = [(folder, area) for area in areas for folder in folders[area]]
    rank = {area: index for index, area in enumerate(areas)}
    if args.cmake or args.libraries:
        for error in errors:
            print(error)
        if errors:
            return 1
        links = link_areas(areas, allowed, exceptions, owners)
        if args.cmake:
            write_cmake(args.cmake, areas, folders, links)
            return 0
        problems = check_libraries(args.libraries, areas, links)
        for problem in problems:
            print(problem)
        if problems:
            print(f"link check: {len(problems)} symbol(s) taken from areas the table does not allow")
            return 1
        print("link check: every area library uses only the areas its row allows")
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
