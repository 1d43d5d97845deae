#!/usr/bin/env python3
"""Fails a CI run whose tests skipped what this machine can run.

Usage: skips.py <reports folder>

The folder holds what .ci/run had the test run write: "ctest.xml" (ctest's JUnit report),
"gtest/*.xml" (each test program's own report) and "netns.txt" (the tests that found no network
namespace, from cmake/run_in_netns.sh). CI's machine is a clean Debian 12 where scripts/test.sh
installs every package the tests need, run as root: a test case skipped there is a fault, unless
its reason is one of ALLOWED, needs that no package or right gives, or needs a namespace that the
machine (probed here) does not give. A test skipped as a whole (without a skipped case of its own)
and, where the machine gives network namespaces, a test run without its namespace are faults too. Prints each fault and exits 1 when there is any.
"""
import glob
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# Reasons a test may give on CI's machine, with what they depend on.
ALLOWED = [
    (re.compile(r"^no sparse files here"), "the file system of the build folder"),
    (re.compile(r"^this host's name has no IPv4 address"), "the host's network set-up"),
    (re.compile(r"^the view was ready before the window could be closed"),
     "the machine's load: five starts in a row each handled the close after the view's 5 s start-up"),
    (re.compile(r"^the machine was too loaded to time the start-up"),
     "the machine's load: the window's thread waited for a CPU a fifth of the start-up or more"),
]


# Reasons that depend on the namespaces this machine gives: a fault only where it gives them.
NAMESPACE_REASONS = [
    (re.compile(r"^needs a network namespace of its own"), "net"),
    (re.compile(r"^no pid namespace can be made here"), "pid"),
    (re.compile(r"^the next process id cannot be chosen here"), "pid"),
]


def machine_namespaces():
    """The namespaces ("net", "pid") this machine lets the tests make; CORV_CI_NAMESPACES (a
    comma list, empty for none) says it instead of the probe."""
    told = os.environ.get("CORV_CI_NAMESPACES")
    if told is not None:
        return {kind for kind in told.split(",") if kind}
    own = [] if os.geteuid() == 0 else ["--map-root-user"]
    probes = {"net": ["unshare", "--net"] + own + ["true"],
              "pid": ["unshare", "--pid", "--fork"] + own + ["true"]}
    kinds = set()
    for kind, command in probes.items():
        try:
            if subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30).returncode == 0:
                kinds.add(kind)
        except (OSError, subprocess.SubprocessError):
            pass
    return kinds


def first_line(text):
    lines = [line for line in (text or "").strip().splitlines() if line.strip()]
    return lines[0].strip() if lines else ""


def skipped_cases(gtest_folder):
    """(program, case, reason) for every skipped case of the test programs' reports."""
    cases = []
    for path in sorted(glob.glob(os.path.join(gtest_folder, "*.xml"))):
        program = re.sub(r"_\d+$", "", os.path.splitext(os.path.basename(path))[0])
        try:
            root = ElementTree.parse(path).getroot()
        except ElementTree.ParseError as error:
            cases.append((program, "(report)", "unreadable report %s: %s" % (path, error)))
            continue
        for case in root.iter("testcase"):
            skipped = case.find("skipped")
            if case.get("result") != "skipped" and skipped is None:
                continue
            # "file:line" and then the reason the test gave.
            message = skipped.get("message", "") if skipped is not None else ""
            reason = first_line(message.split("\n", 1)[1] if "\n" in message else message)
            cases.append((program, "%s.%s" % (case.get("classname"), case.get("name")), reason))
    return cases


def skipped_tests(ctest_report):
    """(test, what ctest says) for every test ctest did not run to its end."""
    root = ElementTree.parse(ctest_report).getroot()
    tests = []
    for case in root.iter("testcase"):
        if case.get("status") == "notrun":
            skipped = case.find("skipped")
            tests.append((case.get("name"), skipped.get("message", "") if skipped is not None else ""))
    return tests


def allowed(reason, namespaces):
    for pattern, need in ALLOWED:
        if pattern.search(reason):
            return need
    for pattern, kind in NAMESPACE_REASONS:
        if pattern.search(reason) and kind not in namespaces:
            return "a %s namespace, which this machine does not give" % kind
    return None


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    ctest_report = os.path.join(folder, "ctest.xml")
    if not os.path.isfile(ctest_report):
        print("skips: no ctest report in %s" % folder)
        return 1
    faults = []
    namespaces = machine_namespaces()
    cases = skipped_cases(os.path.join(folder, "gtest"))
    programs_with_cases = {program for program, _, _ in cases}
    for program, case, reason in cases:
        need = allowed(reason, namespaces)
        if need:
            print("skips: %s %s skipped (%s), which depends on %s" % (program, case, reason, need))
        else:
            faults.append("%s %s skipped: %s" % (program, case, reason or "no reason given"))
    for test, message in skipped_tests(ctest_report):
        if test not in programs_with_cases:
            faults.append("%s skipped as a whole (%s)" % (test, message))
    netns = os.path.join(folder, "netns.txt")
    if os.path.isfile(netns):
        with open(netns, encoding="utf-8", errors="replace") as stream:
            lines = [line.strip() for line in stream if line.strip()]
        if "net" in namespaces:
            faults += lines
        for line in lines if "net" not in namespaces else []:
            print("skips: %s (this machine gives no network namespace)" % line)
    for fault in faults:
        print("skips: FAULT: %s" % fault)
    if faults:
        print("skips: %d test(s) skipped what this machine can run" % len(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
