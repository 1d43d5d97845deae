#!/usr/bin/env python3
"""Runs every GoogleTest case of the suite alone, and each test binary whole in shuffled order.

A test that passes only after other tests of its binary (or fails after them) depends on their
order; this finds it. Each run goes through the test's own ctest command and environment (network
namespace, X server, scratch folders), read from `ctest --show-only=json-v1`. The runs of one
binary follow each other (they share its scratch folder and image names); binaries run side by
side, those that share a ctest resource lock never at once. Do not run it beside a ctest run of
the same build tree.

  scripts/gtest_sweep.py                        # every binary: each case alone, then 3 seeds
  scripts/gtest_sweep.py -R MapView --no-shuffle
  scripts/gtest_sweep.py -R '^Corv_modal_jobs_test$' --seeds 7,11 --no-alone
  scripts/gtest_sweep.py --skip 'RestartTest.*' -j 2

A failing run is run once more (unless --no-confirm); the report says whether it failed again.
Logs are kept in <build>/test-sweep/<binary>/.
"""

import argparse
import fnmatch
import json
import os
import random
import re
import subprocess
import sys
import time
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def ctest_entries(build):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True, capture_output=True, text=True).stdout
    tests_dir = os.path.join(build, "tests") + os.sep
    entries = []
    for test in json.loads(out)["tests"]:
        command = test.get("command") or []
        # A GoogleTest binary of corv_add_test: the program in <build>/tests, its wrappers before it.
        at = [n for n, part in enumerate(command) if part.startswith(tests_dir)]
        if not at:
            continue
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        env = dict(os.environ)
        for item in props.get("ENVIRONMENT", []):
            key, _, value = item.partition("=")
            env[key] = value
        entries.append({
            "name": test["name"],
            "command": command,
            "env": env,
            "cwd": props.get("WORKING_DIRECTORY", build),
            "timeout": float(props.get("TIMEOUT", 1500)),
            "locks": set(props.get("RESOURCE_LOCK", [])),
        })
    return entries


def run(entry, extra, log_path):
    started = time.monotonic()
    os.makedirs(os.path.dirname(log_path), exist_ok=True)
    with open(log_path, "w") as log:
        try:
            # A session of its own, so a run past its time is ended with everything it started.
            proc = subprocess.Popen(entry["command"] + extra, cwd=entry["cwd"], env=entry["env"], stdout=log,
                                    stderr=subprocess.STDOUT, start_new_session=True)
            try:
                code = proc.wait(timeout=entry["timeout"])
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, 9)
                proc.wait()
                code = "timeout"
        except OSError as error:
            log.write(str(error))
            code = "not started"
    return code, time.monotonic() - started


def list_cases(entry, build):
    log = os.path.join(build, "test-sweep", entry["name"], "list.log")
    code, _ = run(entry, ["--gtest_list_tests"], log)
    if code != 0:
        return None
    cases, suite = [], None
    with open(log) as text:
        for line in text:
            line = line.split("#", 1)[0].rstrip()
            if not line:
                continue
            if not line.startswith(" ") and line.endswith("."):
                suite = line
            elif line.startswith("  ") and suite:
                name = suite + line.strip()
                if "DISABLED_" not in name:
                    cases.append(name)
    return cases


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"), help="build tree (default: build)")
    parser.add_argument("-R", dest="include", help="only ctest entries matching this regular expression")
    parser.add_argument("-E", dest="exclude", help="leave out ctest entries matching this regular expression")
    parser.add_argument("-j", dest="jobs", type=int, default=3, help="binaries at once (default 3)")
    parser.add_argument("--skip", action="append", default=[], help="case pattern (Suite.Name, wildcards) not run alone")
    parser.add_argument("--no-alone", action="store_true", help="no runs of single cases")
    parser.add_argument("--no-shuffle", action="store_true", help="no shuffled runs")
    parser.add_argument("--seeds", help="shuffle seeds, comma-separated (default: three drawn at random)")
    parser.add_argument("--no-confirm", action="store_true", help="do not run a failed run again")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    entries = [e for e in ctest_entries(build)
               if (not args.include or re.search(args.include, e["name"]))
               and not (args.exclude and re.search(args.exclude, e["name"]))]
    seeds = [] if args.no_shuffle else (
        [int(s) for s in args.seeds.split(",")] if args.seeds else random.sample(range(1, 100000), 3))
    print(f"{len(entries)} binaries; alone: {'no' if args.no_alone else 'yes'}; shuffle seeds: {seeds or 'none'}", flush=True)

    listed = {}
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for entry, cases in zip(entries, pool.map(lambda e: list_cases(e, build), entries)):
            listed[entry["name"]] = cases
    failures = [(name, "listing", "failed", os.path.join(build, "test-sweep", name, "list.log"))
                for name, cases in listed.items() if cases is None]
    for name, _, _, log in failures:
        print(f"FAIL {name}: its cases could not be listed, {log}", flush=True)

    def sweep(entry):
        name = entry["name"]
        folder = os.path.join(build, "test-sweep", name)
        runs = []
        if not args.no_alone:
            for case in listed[name]:
                if not any(fnmatch.fnmatchcase(case, pattern) for pattern in args.skip):
                    runs.append((case, ["--gtest_filter=" + case]))
        for seed in seeds:
            runs.append((f"shuffled, seed {seed}", ["--gtest_shuffle", f"--gtest_random_seed={seed}"]))
        failed = []
        for label, extra in runs:
            log = os.path.join(folder, re.sub(r"[^A-Za-z0-9_.-]+", "_", label) + ".log")
            code, _ = run(entry, extra, log)
            if code != 0 and not args.no_confirm:
                again, _ = run(entry, extra, log + ".again")
                code = f"{code}, again {again}"
            if code != 0:
                failed.append((name, label, code, log))
                print(f"FAIL {name} {label} ({code}) {log}", flush=True)
        print(f"done {name}: {len(runs)} runs, {len(failed)} failed", flush=True)
        return failed

    # The binaries with the most cases first (they take longest alone); one whose resource locks
    # another running binary holds waits for it.
    pending = sorted((e for e in entries if listed[e["name"]] is not None), key=lambda e: -len(listed[e["name"]]))
    running = {}
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        while pending or running:
            held = set().union(*(e["locks"] for e in running.values())) if running else set()
            while len(running) < max(1, args.jobs):
                ready = next((e for e in pending if not (e["locks"] & held)), None)
                if ready is None:
                    break
                pending.remove(ready)
                held |= ready["locks"]
                running[pool.submit(sweep, ready)] = ready
            done, _ = wait(running, return_when=FIRST_COMPLETED)
            for future in done:
                del running[future]
                failures.extend(future.result())

    print()
    if not failures:
        print("Every run passed.")
        return 0
    print(f"{len(failures)} failed runs:")
    for name, label, code, log in failures:
        print(f"  {name}: {label} ({code})\n      {log}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
