#!/usr/bin/env python3
"""Checks that libraries use only the libraries below them, as docs/LAYERS.md lists them.

Usage: check_layers.py <source dir> <build dir>/layers/targets.txt

Two checks:
- includes: a source under Platform/, Libs/, StandIns/ or Apps/ includes headers only of its own
  library, of the libraries it may use and of the ground floor, never a header of the application
  (Apps/) from below it, and test tools only from tests;
- links: a target links only its own folder's libraries and what they may use; tests, benchmarks
  and the libraries of test folders also the test tools.
The ground floor may use only what its own lines name. Prints one line per violation and exits 1
when there is any.
"""
import os
import re
import sys

LIST_LINE = re.compile(r"^- `(\w+)` \(([^)]*)\): .*Uses: (.*)\.$")
SECTION = re.compile(r"^## (.*?)\s*(\(|$)")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
TOPS = ("Platform", "Libs", "StandIns", "Apps")
SOURCE_ENDINGS = (".h", ".cpp", ".hpp", ".cc")
# Folders whose sources are tests, benchmarks or fuzz targets.
TEST_FOLDERS = {"tests", "test", "bench", "fuzz"}

# Header paths of each library, longest first wins; a header named without a folder belongs to the
# one library that holds a header of that name.
HEADER_OWNERS = [
    ("OrlexViewer/ColorMap.h", "OrlexColorMap"),
    ("OrlexViewer/GeoTiffHeader.h", "OrlexGeoTiff"),
    ("platform/pipes.h", "PlatformPipes"),
    ("platform/socket_io.h", "PlatformPipes"),
    ("platform/desktop.h", "PlatformGui"),
    ("platform/window_watch.h", "PlatformGui"),
    ("platform/window_raise.h", "PlatformGui"),
    ("platform/color_triangle.h", "ColorTriangle"),
    ("platform/", "PlatformCore"),
    ("bond/", "Bond"),
    ("orlex_standin/", "OrlexServerControl"),
    ("Common/", "CorvCommon"),
    ("Projection/", "OrlexProjection"),
    ("OrlexProtocol/", "OrlexProtocol"),
    ("QtAppFramework/", "QtAppFramework"),
    ("QelRecord/", "QelRecord"),
    ("RealTimeDisplay/", "RealTimeDisplay"),
    ("cvnsocktcp/", "cvnsocktcp"),
    ("SurveyUtils/", "SurveyUtils"),
    ("OrlexQtClient/", "OrlexQtClient"),
    ("OrlexViewer/", "OrlexViewer"),
    ("MapView/", "MapView"),
    ("TqelRuntime/", "TqelRuntime"),
    ("VirelleConnector/", "VirelleConnector"),
]


class Layers:
    def __init__(self, source_dir):
        self.uses = {}
        self.folders = {}
        self.section = {}
        section = ""
        with open(os.path.join(source_dir, "docs", "LAYERS.md"), encoding="utf-8") as stream:
            for line in stream:
                heading = SECTION.match(line)
                if heading:
                    section = heading.group(1).lower()
                    continue
                match = LIST_LINE.match(line.strip())
                if not match:
                    continue
                name, where, used = match.groups()
                self.folders[name] = [w.strip() for w in where.split(",")]
                self.uses[name] = [] if used.strip() == "nothing" else [u.strip() for u in used.split(",")]
                self.section[name] = section
        self.ground = {n for n, s in self.section.items() if s == "the ground floor"}
        self.tools = {n for n, s in self.section.items() if s == "test tools"}
        if not self.ground or not self.tools:
            raise SystemExit("docs/LAYERS.md: the sections 'The ground floor' and 'Test tools' are missing")
        self.closure = {}
        for name in self.uses:
            self.below(name)
        for name in self.ground:
            above = self.closure[name] - self.ground
            if above:
                raise SystemExit("docs/LAYERS.md: the ground floor's %s uses %s above it" % (name, ", ".join(sorted(above))))

    def below(self, name, seen=()):
        if name in self.closure:
            return self.closure[name]
        if name in seen:
            raise SystemExit("docs/LAYERS.md: a cycle through " + name)
        result = set()
        for used in self.uses.get(name, []):
            if used not in self.uses:
                raise SystemExit("docs/LAYERS.md: %s uses %s, which the list does not name" % (name, used))
            result |= {used} | self.below(used, seen + (name,))
        self.closure[name] = result
        return result

    def allowed(self, owner, for_tests):
        """What a library (or its tests) may use, itself included."""
        result = {owner} | self.closure[owner]
        if owner not in self.ground:
            for lib in self.ground:
                result |= {lib} | self.closure[lib]
        if for_tests:
            for tool in self.tools:
                result |= {tool} | self.closure[tool]
        return result

    def owner(self, path):
        """The library that holds a file or folder: the longest of the listed places containing it."""
        best, length = None, -1
        for name, where in self.folders.items():
            for place in where:
                if (path == place or path.startswith(place + "/")) and len(place) > length:
                    best, length = name, len(place)
        return best


def is_test_source(rel):
    return any(part in TEST_FOLDERS for part in rel.split("/")[:-1])


def walk_sources(source_dir):
    for top in TOPS:
        for root, _, files in os.walk(os.path.join(source_dir, top)):
            for name in files:
                if name.endswith(SOURCE_ENDINGS):
                    full = os.path.join(root, name)
                    yield full, os.path.relpath(full, source_dir)


def check_includes(source_dir, layers):
    problems = []
    sources = list(walk_sources(source_dir))
    app_headers = {os.path.basename(rel) for _, rel in sources if rel.startswith("Apps/") and rel.endswith(".h")}
    header_libraries = {}
    for _, rel in sources:
        if rel.endswith(".h") and not rel.startswith("Apps/"):
            header_libraries.setdefault(os.path.basename(rel), set()).add(layers.owner(rel))
    for full, rel in sources:
        owner_of_file = layers.owner(rel)
        allowed = layers.allowed(owner_of_file, is_test_source(rel)) if owner_of_file else set()
        with open(full, encoding="utf-8", errors="replace") as stream:
            text = stream.read()
        for header in INCLUDE.findall(text):
            base = os.path.basename(header)
            if "/" not in header:
                if not rel.startswith("Apps/") and base in app_headers and base not in header_libraries:
                    problems.append("%s includes %s of the application" % (rel, header))
                    continue
                holders = header_libraries.get(base, set())
                if owner_of_file in holders or len(holders) != 1:
                    continue
                owner = next(iter(holders))
            else:
                owner = next((o for p, o in HEADER_OWNERS
                              if header == p or (p.endswith("/") and header.startswith(p))), None)
            if owner is None or owner_of_file is None:
                continue
            if owner not in allowed:
                problems.append("%s (%s) includes %s of %s" % (rel, owner_of_file, header, owner))
    return problems


def check_links(targets_file, layers):
    problems = []
    genex = re.compile(r"^\$<LINK_ONLY:(.*)>$")
    with open(targets_file, encoding="utf-8") as stream:
        rows = [line.split(" ", 3) for line in stream.read().splitlines() if line.strip()]
    rows = [row + [""] * (4 - len(row)) for row in rows]
    owner_of_target = {}
    for target, _, folder, _ in rows:
        owner_of_target[target] = target if target in layers.folders else layers.owner(folder)
    for target, kind, folder, links in rows:
        owner = owner_of_target[target]
        if owner is None:
            continue
        allowed = layers.allowed(owner, kind == "TEST" or is_test_source(folder + "/"))
        for link in links.split(","):
            match = genex.match(link)
            name = match.group(1) if match else link
            used = owner_of_target.get(name)
            if used is not None and used not in allowed:
                problems.append("%s (%s) links %s of %s" % (target, folder, name, used))
    return problems


def main():
    source_dir, targets_file = sys.argv[1], sys.argv[2]
    layers = Layers(source_dir)
    problems = check_includes(source_dir, layers) + check_links(targets_file, layers)
    for problem in sorted(set(problems)):
        print(problem)
    print("%d libraries checked, %d problems" % (len(layers.folders), len(set(problems))))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
