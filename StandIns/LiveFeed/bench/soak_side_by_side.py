#!/usr/bin/env python3
"""The live path's soak of this tree's program beside an earlier tree's, in interleaved rounds.

One benchmark binary (this tree's live_feed_soak_benchmark, so both programs get the same feed)
runs against each tree's bin/ folder (CORV_BIN_DIR) in turn: earlier, this, earlier, this, ...
Each run has a network namespace and an X display of its own; the load average (one minute) is
noted at its start and end. A shared machine's load changes between runs: only rounds side by side
compare the trees. Both trees need a Release benchmark build (-DCORV_BUILD_BENCHMARKS=ON).

  soak_side_by_side.py --earlier /tmp/old/build-bench/bin --rounds 4 --seconds 110 --display 71
  soak_side_by_side.py --earlier ... --rounds 1 --profile     # where the slowest datagrams went
  soak_side_by_side.py --tail <out>/this-1                     # that summary again, from the files

Each run leaves <out>/<tree>-<round>.json (the benchmark's counters), .lat (every datagram's send
time on the steady clock and its latency) and .load. --profile (perf, as root) records 30 s of
each run from its 40th second: the scheduler's switches and wake-ups on every CPU (perf, sched tracepoints) and the
three processes' stacks (cpu-clock), and says of the datagrams at or above the run's p99 where
their time went: waiting for the runtime thread to run, its turn (on CPU, or preempted), and the
stand-in's read after it; and what the CPUs ran while a path thread waited for one.
"""

import argparse
import bisect
import collections
import json
import os
import re
import shlex
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def load_average():
    with open('/proc/loadavg') as f:
        return float(f.read().split()[0])


def children(pid):
    try:
        with open('/proc/%d/task/%d/children' % (pid, pid)) as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []


def comm(pid):
    try:
        with open('/proc/%d/comm' % pid) as f:
            return f.read().strip()
    except OSError:
        return ''


def netns(pid):
    try:
        return os.readlink('/proc/%d/ns/net' % pid)
    except OSError:
        return None


def find_processes(shell, deadline):
    """The benchmark, the program and the stand-in of a run (the stand-in runs detached: found
    by its network namespace)."""
    while time.time() < deadline:
        bench = next((c for c in children(shell) if comm(c).startswith('live_feed_soak')), None)
        program = next((c for c in children(bench) if comm(c) == 'Corv'), None) if bench else None
        if program:
            ns = netns(bench)
            for pid in (int(p) for p in os.listdir('/proc') if p.isdigit()):
                if comm(pid).startswith('Tavrin.Dremm.Or') and netns(pid) == ns:
                    return {'bench': bench, 'program': program, 'standin': pid}
        time.sleep(0.5)
    return None


def thread_names(pids):
    names = {}
    for role, pid in pids.items():
        for tid in os.listdir('/proc/%d/task' % pid):
            with open('/proc/%d/task/%s/comm' % (pid, tid)) as f:
                names[int(tid)] = (role, f.read().strip())
    return names


def run_soak(args, tree, bin_dir, out):
    env = dict(os.environ, CORV_BIN_DIR=bin_dir, LIVE_SOAK_SECONDS=str(args.seconds), LIVE_SOAK_LATENCIES=out + '.lat',
               DISPLAY=':%d' % args.display)
    script = ('ip link set lo up; Xvfb :{d} -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 & x=$!; sleep 1; '
              '{b} --benchmark_format=json >{o}.json 2>{o}.err; kill $x').format(
                  d=args.display, b=shlex.quote(args.benchmark), o=shlex.quote(out))
    start = load_average()
    shell = subprocess.Popen(['unshare', '-n', 'sh', '-c', script], env=env)
    if args.profile:
        profile(shell.pid, out, args.seconds)
    shell.wait()
    with open(out + '.load', 'w') as f:
        f.write('%s %s %.2f %.2f\n' % (tree, bin_dir, start, load_average()))


def profile(shell, out, seconds):
    pids = find_processes(shell, time.time() + 120)
    if not pids:
        print('the run\'s processes were not found; no profile', file=sys.stderr)
        return
    # The program needs some seconds to its live view; the record ends before the feed does.
    time.sleep(min(40, seconds // 3))
    length = str(max(1, min(30, seconds // 3)))
    with open(out + '.pids', 'w') as f:
        json.dump({'pids': pids, 'threads': {str(t): v for t, v in thread_names(pids).items()}}, f)
    sched = subprocess.Popen(['perf', 'record', '-q', '-a', '-m', '1024', '-k', 'CLOCK_MONOTONIC', '-e', 'sched:sched_switch',
                              '-e', 'sched:sched_wakeup', '-o', out + '.sched.data', '--', 'sleep', length],
                             stdout=subprocess.DEVNULL)
    cpu = subprocess.Popen(['perf', 'record', '-q', '-k', 'CLOCK_MONOTONIC', '-e', 'cpu-clock', '-F', '2000', '-g', '-p',
                            ','.join(str(p) for p in pids.values()), '-o', out + '.cpu.data', '--', 'sleep', length],
                           stdout=subprocess.DEVNULL)
    sched.wait()
    cpu.wait()


def counters(path):
    with open(path) as f:
        return json.load(f)['benchmarks'][0]


def table(rounds):
    print('| round | tree | load start to end | positions sent / unread | position p50 / p99 | depths sent / unread '
          '| depth p50 / p99 | soundings sent = read |')
    print('|---|---|---|---|---|---|---|---|')
    for n, tree, out in rounds:
        try:
            b = counters(out + '.json')
        except (OSError, ValueError, KeyError, IndexError):
            print('| %d | %s | no result (%s.err) |' % (n, tree, out))
            continue
        with open(out + '.load') as f:
            _, _, start, end = f.read().split()
        print('| %d | %s | %s to %s | %d / %d | %.3f / %.2f ms | %d / %d | %.3f / %.2f ms | %s |' % (
            n, tree, start, end, b['positions_sent'], b['positions_unread'], b['position_p50_us'] / 1e3,
            b['position_p99_us'] / 1e3, b['depths_sent'], b['depths_unread'], b['depth_p50_us'] / 1e3,
            b['depth_p99_us'] / 1e3, 'yes' if b['soundings_sent'] == b['soundings_read'] else 'no'))


# --- where the slowest datagrams' time went ---------------------------------------------------

SWITCH = re.compile(r'\[(\d+)\]\s+(\d+\.\d+):\s+sched:sched_switch:\s+prev_comm=(.*?) prev_pid=(\d+) prev_prio=\d+ '
                    r'prev_state=(\S+) ==> next_comm=(.*?) next_pid=(\d+)')
WAKEUP = re.compile(r'^\s*(.*?)\s+(\d+)\s+\[(\d+)\]\s+(\d+\.\d+):\s+sched:sched_wakeup:\s+comm=(.*?) pid=(\d+) '
                    r'prio=\d+ target_cpu=(\d+)')
SAMPLE = re.compile(r'^\s*(\d+)\s+(\d+\.\d+):\s+(?:\d+\s+)?cpu-clock')


def perf_script(data, fields):
    return subprocess.run(['perf', 'script', '-i', data, '-F', fields], capture_output=True, text=True,
                          errors='replace').stdout.splitlines()


class Schedule:
    """Every thread's states from the scheduler's record: run, runnable (woken or preempted, waiting
    for a CPU) and sleep; and what each CPU ran."""

    def __init__(self, lines):
        self.events = collections.defaultdict(list)
        self.cpu_runs = collections.defaultdict(list)
        self.wakes = collections.Counter()
        for line in lines:
            m = SWITCH.search(line)
            if m:
                cpu, t = int(m.group(1)), float(m.group(2))
                prev, nxt = int(m.group(4)), int(m.group(7))
                self.events[prev].append((t, 'out', m.group(5)[0], cpu))
                self.events[nxt].append((t, 'in', None, cpu))
                self.cpu_runs[cpu].append((t, m.group(6), nxt))
                continue
            m = WAKEUP.search(line)
            if m:
                waker, target = int(m.group(2)), int(m.group(6))
                self.events[target].append((float(m.group(4)), 'wake', waker, int(m.group(7))))
                self.wakes[(waker, target)] += 1
        self.first = min(e[0][0] for e in self.events.values())
        self.last = max(e[-1][0] for e in self.events.values())
        self.cpu_starts = {c: [r[0] for r in runs] for c, runs in self.cpu_runs.items()}
        self.states = {}

    def intervals(self, tid):
        if tid not in self.states:
            out, state, since, cpu = [], None, None, None
            for t, kind, x, c in sorted(self.events[tid]):
                if kind == 'in':
                    new = 'run'
                elif kind == 'out':
                    new = 'runnable' if x == 'R' else 'sleep'
                elif state in (None, 'sleep'):
                    new = 'runnable'
                else:
                    continue
                if state is not None:
                    out.append((since, t, state, cpu))
                state, since, cpu = new, t, c
            self.states[tid] = (out, [s[0] for s in out])
        return self.states[tid]

    def overlap(self, tid, a, b):
        spans, starts = self.intervals(tid)
        res = collections.Counter()
        for s in spans[max(0, bisect.bisect_right(starts, a) - 1):]:
            if s[0] >= b:
                break
            res[s[2]] += max(0.0, min(b, s[1]) - max(a, s[0]))
        return res

    def first_run(self, tid, t):
        spans, starts = self.intervals(tid)
        for s in spans[max(0, bisect.bisect_right(starts, t) - 1):]:
            if s[2] == 'run' and s[1] > t:
                return max(t, s[0])
        return None

    def next_sleep(self, tid, t):
        spans, starts = self.intervals(tid)
        for s in spans[max(0, bisect.bisect_right(starts, t) - 1):]:
            if s[2] == 'sleep' and s[0] >= t:
                return s[0]
        return None

    def ran_instead(self, tid, a, b, res):
        """What the CPU a thread waited for ran meanwhile, by name."""
        spans, starts = self.intervals(tid)
        for s in spans[max(0, bisect.bisect_right(starts, a) - 1):]:
            if s[0] >= b:
                break
            if s[2] != 'runnable':
                continue
            lo, hi = max(a, s[0]), min(b, s[1])
            runs, cstarts = self.cpu_runs[s[3]], self.cpu_starts[s[3]]
            for j in range(max(0, bisect.bisect_right(cstarts, lo) - 1), len(runs)):
                end = runs[j + 1][0] if j + 1 < len(runs) else hi
                if runs[j][0] >= hi:
                    break
                res[runs[j][1:]] += max(0.0, min(hi, end) - max(lo, runs[j][0]))


def tail(out):
    with open(out + '.pids') as f:
        info = json.load(f)
    role = {int(t): v[0] for t, v in info['threads'].items()}
    lat = collections.defaultdict(list)
    with open(out + '.lat') as f:
        for line in f:
            kind, sent, read, _ = line.split()
            lat[kind].append((int(sent) / 1e9, float(read) / 1e6))
    sched = Schedule(perf_script(out + '.sched.data', 'comm,tid,cpu,time,event,trace'))
    most = lambda a, b: max(((n, w, t) for (w, t), n in sched.wakes.items() if role.get(w) == a and role.get(t) == b),
                            default=(0, None, None))
    _, feed, runtime = most('bench', 'program')
    reader = max(((n, t) for (w, t), n in sched.wakes.items() if w == runtime and role.get(t) == 'standin'),
                 default=(0, None))[1]
    if runtime is None or reader is None:
        print('the path threads were not found in the record')
        return
    samples = collections.defaultdict(list)  # tid -> (time, leaf function)
    if os.path.exists(out + '.cpu.data'):
        current = None
        for line in perf_script(out + '.cpu.data', 'tid,time,event,ip,sym'):
            m = SAMPLE.match(line)
            if m:
                current = (int(m.group(1)), float(m.group(2)))
            elif current and line.strip():
                leaf = re.sub(r'\+0x[0-9a-f]+$', '', line.split(None, 1)[1].strip()) if len(line.split()) > 1 else '?'
                samples[current[0]].append((current[1], leaf))
                current = None
    sample_times = {t: [s[0] for s in v] for t, v in samples.items()}
    print('%s: %.1f s recorded; feed thread %d, runtime thread %d, stand-in reader %d' % (
        out, sched.last - sched.first, feed, runtime, reader))
    for kind in ('position', 'depth'):
        values = sorted(lat[kind], key=lambda x: x[1])
        p99 = values[int(0.99 * len(values))][1]
        inside = [x for x in values if sched.first + 0.2 <= x[0] and x[0] + x[1] <= sched.last - 0.2]
        slow = [x for x in inside if x[1] >= p99]
        parts = collections.defaultdict(collections.Counter)
        largest, instead, own = collections.Counter(), collections.Counter(), collections.Counter()
        for sent, latency in slow:
            end = sent + latency
            a = sched.first_run(runtime, sent)
            a = end if a is None or a > end else a
            b = min(max(sched.next_sleep(runtime, a) or end, a), end)
            these = {'to the runtime thread': sched.overlap(runtime, sent, a), 'its turn': sched.overlap(runtime, a, b),
                     'to the stand-in read': sched.overlap(reader, b, end)}
            for k, c in these.items():
                parts[k].update(c)
            share = max(((k, s) for k, c in these.items() for s in c), key=lambda x: these[x[0]][x[1]], default=None)
            if share:
                largest[share] += 1
            sched.ran_instead(runtime, sent, b, instead)
            sched.ran_instead(reader, b, end, instead)
            ts = sample_times.get(runtime, [])
            for i in range(bisect.bisect_left(ts, a), bisect.bisect_right(ts, b)):
                own[samples[runtime][i][1]] += 1
        total = sum(l for _, l in slow)
        print('  %s: p99 %.2f ms; %d datagrams at or above it in the record, %.1f ms in all:' % (kind, p99 * 1e3, len(slow), total * 1e3))
        for k in ('to the runtime thread', 'its turn', 'to the stand-in read'):
            c = parts[k]
            print('    %-22s on CPU %7.1f  waiting for a CPU %7.1f  asleep %6.1f ms' % (k, c['run'] * 1e3, c['runnable'] * 1e3, c['sleep'] * 1e3))
        print('    the largest share of each: ' + ', '.join('%s (%s) %d' % (k, s, n) for (k, s), n in largest.most_common(5)))
        waited = sum(instead.values())
        if waited:
            by_name = collections.Counter()
            for (name, tid), d in instead.items():
                by_name[name + (' (this run\'s %s)' % role[tid] if tid in role else '')] += d
            print('    while a path thread waited for a CPU, that CPU ran: ' +
                  ', '.join('%s %.0f%%' % (name, d / waited * 100) for name, d in by_name.most_common(8)))
        if own:
            print('    the runtime thread\'s own samples in its turns: %.1f ms of its %.1f ms on CPU; ' % (
                sum(own.values()) * 0.5, parts['its turn']['run'] * 1e3) +
                  ', '.join('%s %d' % (f[:60], n) for f, n in own.most_common(6)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--earlier', help='bin/ folder of the earlier tree\'s Release benchmark build')
    parser.add_argument('--this', default=os.path.join(HERE, '..', '..', '..', 'build-bench', 'bin'),
                        help='bin/ folder of this tree (default build-bench/bin)')
    parser.add_argument('--benchmark', help='the soak benchmark to run (default: this tree\'s)')
    parser.add_argument('--rounds', type=int, default=4)
    parser.add_argument('--first-round', type=int, default=1, help='number of the first round (to go on with a series)')
    parser.add_argument('--seconds', type=int, default=110)
    parser.add_argument('--display', type=int, default=99, help='X display number for the runs')
    parser.add_argument('--out', default='/tmp/soak-side-by-side')
    parser.add_argument('--profile', action='store_true', help='record the scheduler and the stacks in each run')
    parser.add_argument('--tail', metavar='RUN', help='only summarise a profiled run (<out>/<tree>-<round>)')
    args = parser.parse_args()
    if args.tail:
        tail(args.tail)
        return
    if not args.earlier:
        parser.error('--earlier is needed')
    args.this = os.path.abspath(args.this)
    args.benchmark = os.path.abspath(args.benchmark or os.path.join(args.this, 'live_feed_soak_benchmark'))
    os.makedirs(args.out, exist_ok=True)
    rounds = []
    for n in range(args.first_round, args.first_round + args.rounds):
        for tree, bin_dir in (('earlier', os.path.abspath(args.earlier)), ('this', args.this)):
            out = os.path.join(args.out, '%s-%d' % (tree, n))
            run_soak(args, tree, bin_dir, out)
            rounds.append((n, tree, out))
            if args.profile and os.path.exists(out + '.pids'):
                tail(out)
    table(rounds)


if __name__ == '__main__':
    main()
