#!/usr/bin/env python3
"""Checks that libraries use only the libraries below them, as docs/LAYERS.md lists them.

Usage: check_layers.py <source dir> <build dir>/layers/targets.txt

Two checks:
- includes: a source under Libs/ or Platform/ includes headers only of its own library and of
  the libraries it may use, and never a header of the application (Apps/);
- links: a target links only its own folder's libraries and what they may use.
Prints one line per violation and exits 1 when there is any.
"""
import os
import re
import sys

LIST_LINE = re.compile(r"^- `(\w+)` \(([^)]*)\): .*Uses: (.*)\.$")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)

# Header paths of each library, longest first wins.
HEADER_OWNERS = [
    ("OrlexViewer/ColorMap.h", "OrlexColorMap"),
    ("OrlexViewer/GeoTiffHeader.h", "OrlexGeoTiff"),
    ("Common/", "CorvCommon"),
    ("Projection/", "OrlexProjection"),
    ("OrlexProtocol/", "OrlexProtocol"),
    ("QtAppFramework/", "QtAppFramework"),
    ("QelRecord/", "QelRecord"),
    ("RealTimeDisplay/", "RealTimeDisplay"),
    ("cvnsocktcp/", "cvnsocktcp"),
    ("SurveyUtils/", "SurveyUtils"),
    ("OrlexQtClient/", "OrlexQtClient"),
    ("PlanningLib.h", "Planning"),
    ("OrlexObjs.h", "OrlexObjects"),
    ("OrlexViewer/", "OrlexViewer"),
    ("MapView/", "MapView"),
    ("TqelRuntime/", "TqelRuntime"),
    ("VirelleConnector/", "VirelleConnector"),
]


def read_layers(source_dir):
    uses = {}
    folders = {}
    with open(os.path.join(source_dir, "docs", "LAYERS.md"), encoding="utf-8") as stream:
        for line in stream:
            match = LIST_LINE.match(line.strip())
            if not match:
                continue
            name, where, used = match.groups()
            folders[name] = [w.strip() for w in where.split(",")]
            uses[name] = [] if used.strip() == "nothing" else [u.strip() for u in used.split(",")]
    closure = {}

    def below(name, seen=()):
        if name in closure:
            return closure[name]
        if name in seen:
            raise SystemExit("docs/LAYERS.md: a cycle through " + name)
        result = set()
        for used in uses.get(name, []):
            if used not in uses:
                raise SystemExit("docs/LAYERS.md: %s uses %s, which the list does not name" % (name, used))
            result |= {used} | below(used, seen + (name,))
        closure[name] = result
        return result

    for name in uses:
        below(name)
    return folders, closure


def header_owner(header):
    for prefix, owner in HEADER_OWNERS:
        if header == prefix or (prefix.endswith("/") and header.startswith(prefix)):
            return owner
    return None


def source_owner(path, places):
    """The library that holds a file or folder: the longest of the listed places containing it."""
    best, length = None, -1
    for name, where in places.items():
        for place in where:
            if (path == place or path.startswith(place + "/")) and len(place) > length:
                best, length = name, len(place)
    return best


def check_includes(source_dir, folders, closure):
    problems = []
    app_headers = set()
    for root, _, files in os.walk(os.path.join(source_dir, "Apps")):
        app_headers |= {f for f in files if f.endswith(".h")}
    lib_headers = set()
    for top in ("Libs", "Platform", "StandIns"):
        for root, _, files in os.walk(os.path.join(source_dir, top)):
            lib_headers |= {f for f in files if f.endswith(".h")}
    for top in ("Libs", "Platform", "StandIns"):
        for root, _, files in os.walk(os.path.join(source_dir, top)):
            for name in files:
                if not name.endswith((".h", ".cpp", ".hpp", ".cc")):
                    continue
                full = os.path.join(root, name)
                rel = os.path.relpath(full, source_dir)
                owner_of_file = source_owner(rel, folders)
                allowed = {owner_of_file} | closure[owner_of_file] if owner_of_file else set()
                with open(full, encoding="utf-8", errors="replace") as stream:
                    text = stream.read()
                for header in INCLUDE.findall(text):
                    base = os.path.basename(header)
                    if "/" not in header and base in app_headers and base not in lib_headers:
                        problems.append("%s includes %s of the application" % (rel, header))
                        continue
                    owner = header_owner(header)
                    if owner is None or owner_of_file is None:
                        continue
                    if owner not in allowed:
                        problems.append("%s (%s) includes %s of %s above it" % (rel, owner_of_file, header, owner))
    return problems


def check_links(targets_file, folders, closure):
    problems = []
    genex = re.compile(r"^\$<LINK_ONLY:(.*)>$")
    with open(targets_file, encoding="utf-8") as stream:
        rows = [line.split(" ", 3) for line in stream.read().splitlines() if line.strip()]
    for row in rows:
        if len(row) < 4:
            row += [""] * (4 - len(row))
        target, _, folder, links = row
        owner = target if target in folders else source_owner(folder, folders)
        if owner is None:
            continue
        allowed = {owner} | closure[owner]
        for link in links.split(","):
            match = genex.match(link)
            name = match.group(1) if match else link
            if name in folders and name not in allowed:
                problems.append("%s (%s) links %s above it" % (target, folder, name))
    return problems


def main():
    source_dir, targets_file = sys.argv[1], sys.argv[2]
    folders, closure = read_layers(source_dir)
    problems = check_includes(source_dir, folders, closure) + check_links(targets_file, folders, closure)
    for problem in sorted(set(problems)):
        print(problem)
    print("%d libraries checked, %d problems" % (len(folders), len(set(problems))))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
