#!/usr/bin/env python3
"""How a skipped test is seen: ctest lists it as skipped, and .ci/skips.py fails CI on it unless
its reason is one CI's machine cannot meet; a test run without its network namespace fails CI too.

Usage: skips_test.py <ctest> <build dir> <source dir>

One real test case that skips without a network namespace of its own (the remote link's
keep-alive case of TqelRuntime_tcp_link_test) is run through ctest as the build's entry runs it
(its command and the properties that decide a skip), in a folder of its own.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

TEST = "TqelRuntime_tcp_link_test"
CASE = "RemoteLink.ASilentMainStationIsNoticedByKeepAlive"


def cmake_text(text):
    return "[==[%s]==]" % text


def run_probe(ctest, entry, work, extra_env):
    """Runs the case through ctest in work; ctest's output."""
    reports = os.path.join(work, "reports")
    shutil.rmtree(reports, ignore_errors=True)
    os.makedirs(os.path.join(reports, "gtest"))
    env = {
        "GTEST_OUTPUT": "xml:%s/gtest/" % reports,
        "CORV_TEST_NETNS_REPORT": os.path.join(reports, "netns.txt"),
        "CORV_TEST_SCRATCH": os.path.join(work, "scratch"),
        "CORV_WINROOT": os.path.join(work, "scratch", "root"),
        "DREMM_PIPE_DIR": os.path.join(work, "scratch", "pipes"),
        "XDG_CONFIG_HOME": os.path.join(work, "scratch", "config"),
    }
    env.update(extra_env)
    properties = {p["name"]: p["value"] for p in entry.get("properties", [])}
    lines = ["add_test(%s %s %s)" % (TEST, " ".join(cmake_text(c) for c in entry["command"]),
                                     cmake_text("--gtest_filter=" + CASE))]
    decide = ["%s %s" % (name, cmake_text(str(properties[name])))
              for name in ("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION") if name in properties]
    decide.append("ENVIRONMENT %s" % cmake_text(";".join("%s=%s" % item for item in env.items())))
    lines.append("set_tests_properties(%s PROPERTIES %s)" % (TEST, " ".join(decide)))
    with open(os.path.join(work, "CTestTestfile.cmake"), "w", encoding="utf-8") as stream:
        stream.write("\n".join(lines) + "\n")
    result = subprocess.run([ctest, "--output-junit", os.path.join(reports, "ctest.xml")], cwd=work,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    return result.stdout, reports


def check_skips(source, reports, extra_env=None):
    # The machine's namespaces are told, so the outcome does not depend on this machine.
    env = dict(os.environ, CORV_CI_NAMESPACES="net,pid")
    env.update(extra_env or {})
    result = subprocess.run([sys.executable, os.path.join(source, ".ci", "skips.py"), reports], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
    return result.returncode, result.stdout


def list_entries(ctest, build, work):
    """The build's ctest entries, listed from a copy of its CTestTestfile.cmake files: ctest writes
    its log into the folder it lists, and a listing in the build tree would remove the log of the
    suite this test runs in."""
    listed = os.path.join(work, "listing")
    for root, dirs, files in os.walk(build):
        dirs[:] = [d for d in dirs if d not in ("Testing", "test-scratch", "CMakeFiles")]
        if "CTestTestfile.cmake" in files:
            target = os.path.join(listed, os.path.relpath(root, build))
            os.makedirs(target, exist_ok=True)
            shutil.copy(os.path.join(root, "CTestTestfile.cmake"), target)
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=listed, stdout=subprocess.PIPE, text=True,
                             check=True, timeout=120).stdout
    return json.loads(listing)["tests"]


def log_state(folder):
    """The files of a build's ctest log folder: each one's inode and size."""
    if not os.path.isdir(folder):
        return {}
    state = {}
    for name in os.listdir(folder):
        try:
            info = os.stat(os.path.join(folder, name))
        except FileNotFoundError:
            continue
        state[name] = (info.st_ino, info.st_size)
    return state


def logs_touched(before, after):
    """What a ctest run in the folder would have done to the files there before: removed, replaced
    or cut one (a listing removes the running suite's LastTest.log.tmp and writes its own
    LastTest.log). The suite that runs this test adds files and appends to them meanwhile: no fault."""
    touched = []
    for name, (inode, size) in sorted(before.items()):
        if name not in after:
            touched.append("%s removed" % name)
        elif after[name][0] != inode:
            touched.append("%s replaced" % name)
        elif after[name][1] < size:
            touched.append("%s cut from %d to %d bytes" % (name, size, after[name][1]))
    return touched


def main(argv):
    ctest, build, source = argv[1:4]
    faults = []

    def expect(condition, what, output):
        if not condition:
            faults.append("%s\n%s" % (what, output))

    work = tempfile.mkdtemp(prefix="corv-skips-")
    try:
        logs = os.path.join(build, "Testing", "Temporary")
        before = log_state(logs)
        entries = [t for t in list_entries(ctest, build, work) if t["name"] == TEST]
        after = log_state(logs)
        expect(not logs_touched(before, after), "listing the entries changed the build's ctest logs",
               "%s: %s -> %s" % (", ".join(logs_touched(before, after)), before, after))
        # Its own log lies where it listed.
        expect(os.path.isfile(os.path.join(work, "listing", "Testing", "Temporary", "LastTest.log")),
               "the listing wrote no log of its own in %s" % os.path.join(work, "listing"), "")
        if len(entries) != 1:
            print("no ctest entry %s in %s" % (TEST, build))
            return 1
        cases = [
            ("namespaces turned off", {"CORV_TEST_NETNS": "0"}, "needs a network namespace of its own", False),
            ("no unshare on the PATH", {"PATH": "/nonexistent"}, "no network namespace here", True),
        ]
        for name, extra_env, fault, netns_reported in cases:
            output, reports = run_probe(ctest, entries[0], work, extra_env)
            expect(re.search(r"did not run:\s*\n\s*1 - %s \(Skipped\)" % TEST, output),
                   "%s: ctest does not list the test as skipped" % name, output)
            code, said = check_skips(source, reports)
            expect(code == 1 and fault in said and CASE in said,
                   "%s: CI does not fail on the skip (exit %d)" % (name, code), said)
            expect(os.path.isfile(os.path.join(reports, "netns.txt")) == netns_reported,
                   "%s: the missing namespace is %sreported" % (name, "not " if netns_reported else ""), said)

        # The same skip for a need CI's machine cannot have passes; a test skipped without a
        # skipped case of its own (no report) fails.
        report = os.path.join(reports, "gtest", TEST + ".xml")
        with open(report, encoding="utf-8") as stream:
            text = stream.read()
        with open(report, "w", encoding="utf-8") as stream:
            stream.write(text.replace("needs a network namespace of its own", "no sparse files here"))
        os.remove(os.path.join(reports, "netns.txt"))
        code, said = check_skips(source, reports)
        expect(code == 0, "a skip CI's machine cannot help fails CI (exit %d)" % code, said)
        # A namespace the machine does not give is no fault; where it gives it, it is.
        with open(report, "w", encoding="utf-8") as stream:
            stream.write(text)
        with open(os.path.join(reports, "netns.txt"), "w", encoding="utf-8") as stream:
            stream.write("%s: no network namespace here, ran on the machine's ports\n" % TEST)
        for namespaces, fails in (("", False), ("net,pid", True)):
            code, said = check_skips(source, reports, {"CORV_CI_NAMESPACES": namespaces})
            expect((code == 1) == fails, "machine namespaces '%s': CI exit %d" % (namespaces, code), said)
        os.remove(os.path.join(reports, "netns.txt"))
        os.remove(report)
        code, said = check_skips(source, reports)
        expect(code == 1 and "skipped as a whole" in said, "a whole skipped test passes CI (exit %d)" % code, said)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for fault in faults:
        print("FAILED: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
