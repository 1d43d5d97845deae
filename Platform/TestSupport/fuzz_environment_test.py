#!/usr/bin/env python3
"""A fuzz target run by hand, as a developer replays an input or explores: it keeps its name, runs
in a network namespace of its own (the test runner's where it made one), and its folder of the run
goes with it however it ends. scripts/fuzz.sh interrupted ends as interrupted, leaving nothing.

Usage: fuzz_environment_test.py <fuzz target> <source dir> <build dir>
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Long beside a loaded machine's normal: a target starts within a second or two.
DEADLINE = 60


def wait_until(condition, seconds=DEADLINE):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as stream:
            return stream.read()
    except OSError:
        return ""


def namespace(pid):
    try:
        return os.readlink("/proc/%d/ns/net" % pid)
    except OSError:
        return None


def watcher_of(pid):
    """The process that removes the target's folder: its child named corv-fuzz-clean."""
    for entry in os.listdir("/proc"):
        if entry.isdigit() and read("/proc/%s/comm" % entry).strip() == "corv-fuzz-clean":
            fields = read("/proc/%s/stat" % entry).split(")")[-1].split()
            if fields and int(fields[1]) == pid:
                return int(entry)
    return None


def alive(pid):
    state = read("/proc/%d/stat" % pid)
    return bool(state) and state.split(")")[-1].split()[0] != "Z"


def run_by_hand(source, target, work, faults, case, env, in_runner):
    """Starts the target, checks its name, namespace and folder while it runs, ends it (a signal,
    or None: it ends itself, saying 'said') and checks that its folder and its watcher have gone."""
    name, ending, arguments, said = case
    def expect(condition, what):
        if not condition:
            faults.append("%s: %s\n%s" % (name, what, read(log)[-3000:]))
        return condition

    log = os.path.join(work, name.replace(" ", "-") + ".log")
    command = [target] + arguments
    if in_runner:
        command = [os.path.join(source, "cmake", "run_in_netns.sh")] + command
    with open(log, "w", encoding="utf-8") as output:
        process = subprocess.Popen(command, cwd=work, env=env, stdout=output, stderr=subprocess.STDOUT)
    folder = "/dev/shm/corv-fuzz-%d" % process.pid
    try:
        started = wait_until(lambda: "INITED" in read(log) or process.poll() is not None)
        if ending is not None and not expect(started and process.poll() is None, "did not start"):
            return
        if process.poll() is None:
            expect(os.path.isdir(folder), "no folder of the run at %s" % folder)
            comm = read("/proc/%d/comm" % process.pid).strip()
            expect(comm == os.path.basename(target)[:15], "named %r" % comm)
            watcher = watcher_of(process.pid)
            expect(watcher is not None, "no watcher of its folder")
            own, tests = namespace(process.pid), namespace(os.getpid())
            if in_runner:
                expect(watcher is not None and own == namespace(watcher),
                       "left the network namespace the runner made: %s" % own)
            else:
                expect(own != tests and (watcher is None or namespace(watcher) == tests),
                       "network namespace %s, its caller's %s" % (own, tests))
        else:
            watcher = None
        if ending is not None:
            process.send_signal(ending)
        process.wait(timeout=DEADLINE)
        expect(said in read(log), "did not say %r" % said)
        expect(wait_until(lambda: not os.path.exists(folder)), "its folder stayed: %s" % folder)
        if watcher is not None:
            expect(wait_until(lambda: not alive(watcher)), "its watcher %d stayed" % watcher)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(folder, ignore_errors=True)


def interrupted_script(source, build, target, work, faults):
    """scripts/fuzz.sh stopped with Ctrl-C (SIGINT to its process group): exit 130, the target's
    run said interrupted, no finding's advice, none of its folders left."""
    temporary = os.path.join(work, "script-tmp")
    os.makedirs(temporary)
    env = dict(os.environ, TMPDIR=temporary, CORV_BUILD_DIR=build, CORV_FUZZ_CORPUS=os.path.join(work, "corpus"))
    log = os.path.join(work, "script.log")
    name = os.path.basename(target)
    with open(log, "w", encoding="utf-8") as output:
        process = subprocess.Popen([os.path.join(source, "scripts", "fuzz.sh"), "-t", "300", name], env=env,
                                   stdout=output, stderr=subprocess.STDOUT, start_new_session=True)
    run_log = os.path.join(work, "corpus", name, "last-run.log")
    try:
        if not wait_until(lambda: "INITED" in read(run_log) or process.poll() is not None) or process.poll() is not None:
            faults.append("scripts/fuzz.sh: the target did not start\n%s\n%s" % (read(log), read(run_log)[-2000:]))
            return
        os.killpg(process.pid, signal.SIGINT)
        code = process.wait(timeout=DEADLINE)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    said = read(log)
    if code != 130 or "%s: " % name not in said or ", interrupted" not in said or "A finding is" in said or "failed" in said:
        faults.append("scripts/fuzz.sh interrupted: exit %d\n%s" % (code, said))
    if os.listdir(temporary):
        faults.append("scripts/fuzz.sh interrupted left %s in its temporary folder" % os.listdir(temporary))


def main(argv):
    target, source, build = argv[1:4]
    faults = []
    work = tempfile.mkdtemp(prefix="corv-fuzz-env-")
    try:
        # By hand: the caller's namespace is no runner's.
        by_hand = {k: v for k, v in os.environ.items() if k != "CORV_TEST_NETNS_ID"}
        explore = ["-max_total_time=300"]
        cases = [
            ("ended by Ctrl-C", signal.SIGINT, explore, "run interrupted"),
            ("ended by a kill", signal.SIGTERM, explore, "run interrupted"),
            ("killed by a debugger", signal.SIGKILL, explore, ""),
            ("crashed", signal.SIGSEGV, explore, "AddressSanitizer: SEGV"),
            ("out of memory", None, ["-rss_limit_mb=1", "-max_total_time=300"], "out-of-memory"),
            ("at its end", None, ["-runs=2000"], "Done 2000 runs"),
        ]
        for case in cases:
            run_by_hand(source, target, work, faults, case, by_hand, False)
        run_by_hand(source, target, work, faults, ("in the runner's namespace", signal.SIGINT, explore, "run interrupted"),
                    by_hand, True)
        interrupted_script(source, build, target, work, faults)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for fault in faults:
        print("FAILED: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
