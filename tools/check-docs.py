#!/usr/bin/env python3
"""Checks that the README and docs/ say what the tree does.

  check-docs.py [--root DIR] options
      The README's table of player options against the player's command-line parsing:
      every option the table names is a name the product sources read (a string literal
      in Runtime/, Modules/ or platform/, outside tests and fuzz targets), and every name
      those sources ask the command line or the boot configuration for is in the table.
  check-docs.py [--root DIR] links
      Every relative link of README.md and docs/**/*.md resolves: the file or folder
      exists inside the tree, and a "#anchor" names a heading of the target page.
  check-docs.py [--root DIR] fixture-sets QUARN_FIXTURE
      docs/tools.md's quarn-fixture sets and their options are those that
      `QUARN_FIXTURE --help` and `QUARN_FIXTURE SET --help` print, in the same order;
      the first lists no options, and no line of either passes 100 columns.
  check-docs.py [--root DIR] built-tools
      Every program of the tree (an executable target, by its target or output name)
      that README.md or docs/tools.md names in code (a code span or an indented command
      line) is one that tools/run-player.sh builds: the pages run the games and their
      tools from its build folder, build/release. Left out: the programs docs/tools.md
      lists under "The probes" (wherever named: the test build's, which
      tools/run-tests.sh builds whole) and its "Scripts" section (the scripts' own
      builds).

Prints one line per fault and exits 1 when there is any, 0 otherwise.
"""

import argparse
import os
import re
import subprocess
import sys

PRODUCT_FOLDERS = ("Runtime", "Modules", "platform")
SOURCE_SUFFIXES = (".cpp", ".h", ".inc")

# The ways the product sources read an option: the command line's queries (names
# without their dash), the screen options' reader, the boot configuration (every boot
# key is also a command-line option), and the OpenGL level table of the device options.
READ_PATTERNS = (
    re.compile(r'\b(?:HasCommandLineArgument|GetFirstValueForCommandLineArgument|GetValuesForCommandLineArgument|FirstValue)'
               r'\(\s*(?:EngineString\(\s*)?"([^"]+)"'),
    re.compile(r'\bBootConfig\w*Parameter\s+\w+\(\s*"([^"]+)"'),
    re.compile(r'\bBootConfig::(?:HasKey|GetValue|GetValues|GetValueCount|ValueEquals)\(\s*"([^"]+)"'),
    re.compile(r'\{\s*"(force-[a-z0-9-]+)",\s*\d+\s*\}'),
)
# Names the command-line reader itself tests (CommandLine.cpp's SetupCommandLine).
STRING_LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def product_sources(root):
    for top in PRODUCT_FOLDERS:
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders[:] = sorted(s for s in subfolders if s not in ("tests", "fuzz"))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, name)


def documented_options(readme):
    """The option names of the README's table (rows whose first cell holds `-name`)."""
    names = {}
    for number, line in enumerate(readme.splitlines(), 1):
        if not line.startswith("| `-"):
            continue
        first = line.split("|")[1]
        for name in re.findall(r"`-([A-Za-z0-9-]+)`", first):
            names.setdefault(name, number)
    return names


def check_options(root):
    faults = []
    readme_path = os.path.join(root, "README.md")
    with open(readme_path, encoding="utf-8") as file:
        documented = documented_options(file.read())
    if not documented:
        return ["README.md: no table of player options (rows starting with | `-option`)"]
    literals = set()
    read = {}
    for path in product_sources(root):
        with open(path, encoding="utf-8", errors="replace") as file:
            text = file.read()
        literals.update(match.group(1).lower() for match in STRING_LITERAL.finditer(text))
        for pattern in READ_PATTERNS:
            for match in pattern.finditer(text):
                read.setdefault(match.group(1).lower(), (os.path.relpath(path, root), text.count("\n", 0, match.start()) + 1))
    lowered = {name.lower(): name for name in documented}
    for name, line in documented.items():
        # The player compares option names ignoring ASCII case.
        if name.lower() not in literals:
            faults.append(f"README.md:{line}: -{name} is not read by the player")
    for name, (path, line) in sorted(read.items()):
        if name not in lowered:
            faults.append(f"{path}:{line}: the player reads -{name}, which README.md's option table does not list")
    return faults


def heading_anchors(text):
    """The anchors of a page's headings, as the usual Markdown renderers make them."""
    anchors = set()
    counts = {}
    fence = False
    for line in text.splitlines():
        if line.startswith("```"):
            fence = not fence
        if fence:
            continue
        match = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        anchor = re.sub(r"[^\w\- ]", "", match.group(1).lower()).replace(" ", "-")
        seen = counts.get(anchor, 0)
        counts[anchor] = seen + 1
        anchors.add(anchor if seen == 0 else f"{anchor}-{seen}")
    return anchors


LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")


def doc_pages(root):
    pages = [os.path.join(root, "README.md")]
    for folder, subfolders, files in os.walk(os.path.join(root, "docs")):
        subfolders.sort()
        pages += [os.path.join(folder, name) for name in sorted(files) if name.endswith(".md")]
    return [page for page in pages if os.path.isfile(page)]


def check_links(root):
    faults = []
    root_real = os.path.realpath(root)
    texts = {}

    def text_of(path):
        if path not in texts:
            with open(path, encoding="utf-8") as file:
                texts[path] = file.read()
        return texts[path]

    for page in doc_pages(root):
        fence = False
        for number, line in enumerate(text_of(page).splitlines(), 1):
            if line.startswith("```"):
                fence = not fence
            if fence or line.startswith("    "):
                continue
            for match in LINK.finditer(line):
                target = match.group(1)
                where = f"{os.path.relpath(page, root)}:{number}"
                if re.match(r"[a-z][a-z0-9+.-]*:", target):
                    continue  # a URL: not checked here
                path_part, _, anchor = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(page), path_part)) if path_part else page
                real = os.path.realpath(resolved)
                if os.path.commonpath([real, root_real]) != root_real:
                    faults.append(f"{where}: {target} leads outside the tree")
                    continue
                if not os.path.exists(resolved):
                    faults.append(f"{where}: {target}: no such file")
                    continue
                if anchor:
                    if not resolved.endswith(".md") or not os.path.isfile(resolved):
                        faults.append(f"{where}: {target}: an anchor into a file that is not a page")
                    elif anchor not in heading_anchors(text_of(resolved)):
                        faults.append(f"{where}: {target}: no heading #{anchor} in {os.path.relpath(resolved, root)}")
    return faults


def help_sets(text):
    """[(set, [option, ...])] from quarn-fixture --help."""
    sets = []
    for line in text.splitlines():
        match = re.match(r"^  ([a-z0-9-]+): ", line)
        if match:
            sets.append((match.group(1), []))
            continue
        match = re.match(r"^      (--[a-z0-9-]+=?)", line)
        if match and sets:
            sets[-1][1].append(match.group(1))
    return sets


def documented_sets(text):
    """[(set, [option, ...])] from the quarn-fixture section of docs/tools.md."""
    section = re.search(r"^## quarn-fixture\n(.*?)(?=^## )", text, re.M | re.S)
    if not section:
        return []
    sets = []
    for line in section.group(1).splitlines():
        match = re.match(r"^### `([a-z0-9-]+)`", line)
        if match:
            sets.append((match.group(1), []))
            continue
        match = re.match(r"^- `(--[a-z0-9-]+=?)`", line)
        if match and sets:
            sets[-1][1].append(match.group(1))
    return sets


HELP_COLUMNS = 100


def check_fixture_sets(root, fixture):
    result = subprocess.run([fixture, "--help"], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        return [f"{fixture} --help: status {result.returncode}"]
    # --help lists the sets, one line each; "SET --help" prints that set's options. Both
    # stay within 100 columns.
    faults = []
    if any(options for _, options in help_sets(result.stdout)):
        faults.append("quarn-fixture --help lists options: they belong to each set's --help")
    printed = []
    outputs = [("--help", result.stdout)]
    for name, _ in help_sets(result.stdout):
        one = subprocess.run([fixture, name, "--help"], capture_output=True, text=True, check=False)
        if one.returncode != 0:
            return [f"{fixture} {name} --help: status {one.returncode}"]
        printed.append((name, dict(help_sets(one.stdout)).get(name, [])))
        outputs.append((f"{name} --help", one.stdout))
    for command, text in outputs:
        for number, line in enumerate(text.splitlines(), 1):
            if len(line) > HELP_COLUMNS:
                faults.append(f"quarn-fixture {command}: line {number} is {len(line)} columns, over {HELP_COLUMNS}")
    with open(os.path.join(root, "docs", "tools.md"), encoding="utf-8") as file:
        documented = documented_sets(file.read())
    if not printed:
        return [f"{fixture} --help lists no sets"]
    printed_names = [name for name, _ in printed]
    documented_names = [name for name, _ in documented]
    if printed_names != documented_names:
        faults.append(f"docs/tools.md: the sets {documented_names} differ from quarn-fixture --help's {printed_names}")
    for name, options in printed:
        listed = dict(documented).get(name)
        if listed is not None and listed != options:
            faults.append(f"docs/tools.md: set {name} lists {listed}, quarn-fixture {name} --help {options}")
    return faults


EXECUTABLE = re.compile(r"\badd_executable\(\s*([A-Za-z0-9_.+-]+)")
OUTPUT_NAME = re.compile(r"\bset_target_properties\(\s*([A-Za-z0-9_.+-]+)\s+PROPERTIES\b[^)]*?\bOUTPUT_NAME\s+\"?([A-Za-z0-9_.+-]+)")
CODE_SPAN = re.compile(r"`([^`]+)`")


def programs(root):
    """{program name: target} for the tree's executables (build folders left out)."""
    found = {}
    renamed = {}
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(s for s in subfolders if not s.startswith(("build", ".")))
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8", errors="replace") as file:
            text = file.read()
        for match in EXECUTABLE.finditer(text):
            found[match.group(1)] = match.group(1)
        for match in OUTPUT_NAME.finditer(text):
            renamed[match.group(1)] = match.group(2)
    for target, name in renamed.items():
        if target in found:
            found[name] = target
    return found


def built_by_run_player(root):
    """The targets of tools/run-player.sh's ninja lines."""
    targets = set()
    path = os.path.join(root, "tools", "run-player.sh")
    if not os.path.isfile(path):
        return targets
    with open(path, encoding="utf-8") as file:
        for line in file:
            words = line.split()
            if not words or words[0] != "ninja":
                continue
            skip = False
            for word in words[1:]:
                if skip:
                    skip = False
                elif word in ("-C", "-j", "-l", "-f", "-t"):
                    skip = True
                elif not word.startswith("-"):
                    targets.add(word)
    return targets


def named_programs(text, known, sections=None):
    """[(line, program)] for each known program a code span (which may run over a line's
    end) or an indented command line of the page names (a word, or the last part of a
    path); with sections, only in those sections ("## " headings), else in none of the
    page's "The probes" and "Scripts"."""
    named = []
    section = None
    fence = False
    prose = []  # (line number, text) of the section's prose, whose code spans are read at its end

    def read(pieces):
        for number, piece in pieces:
            for word in re.split(r"[\s;&|()]+", piece):
                name = word.rstrip("'\":,.").rsplit("/", 1)[-1]
                if name in known and (number, name) not in named:
                    named.append((number, name))

    def read_prose():
        joined = "\n".join(line for _, line in prose)
        first = prose[0][0] if prose else 0
        read((first + joined.count("\n", 0, match.start()), match.group(1)) for match in CODE_SPAN.finditer(joined))
        prose.clear()

    def wanted():
        return (section in sections) if sections is not None else section not in ("The probes", "Scripts")

    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            fence = not fence
            prose.append((number, ""))
            continue
        heading = None if fence else re.match(r"(#{1,6})\s+(.*?)\s*$", line)
        if heading:
            if wanted():
                read_prose()
            prose.clear()
            if len(heading.group(1)) <= 2:
                section = heading.group(2)
            continue
        if not wanted():
            continue
        if fence or line.startswith("    "):
            read([(number, line)])
            line = ""  # a command line holds no code span; the prose keeps its place
        prose.append((number, line))
    if wanted():
        read_prose()
    return sorted(named)


def check_built_tools(root):
    known = programs(root)
    built = built_by_run_player(root)
    if not built:
        return ["tools/run-player.sh: no ninja line naming the targets it builds"]
    texts = {}
    for page in ("README.md", os.path.join("docs", "tools.md")):
        path = os.path.join(root, page)
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as file:
                texts[page] = file.read()
    probes = {name for _, name in named_programs(texts.get(os.path.join("docs", "tools.md"), ""), known, ("The probes",))}
    faults = []
    for page, text in texts.items():
        for number, name in named_programs(text, known):
            if name not in probes and known[name] not in built:
                faults.append(f"{page}:{number}: {name}: tools/run-player.sh does not build it, so build/release, where these pages run it, has none")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("check", choices=("options", "links", "fixture-sets", "built-tools"))
    parser.add_argument("fixture", nargs="?", help="the quarn-fixture executable (fixture-sets)")
    arguments = parser.parse_args()
    root = os.path.abspath(arguments.root)
    if arguments.check == "options":
        faults = check_options(root)
    elif arguments.check == "links":
        faults = check_links(root)
    elif arguments.check == "built-tools":
        faults = check_built_tools(root)
    else:
        if not arguments.fixture:
            parser.error("fixture-sets needs the quarn-fixture executable")
        faults = check_fixture_sets(root, arguments.fixture)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
