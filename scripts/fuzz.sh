#!/usr/bin/env bash
# Explores fuzz targets for as long as asked, each from a random libFuzzer seed, keeping what each
# finds: the open-ended side of the short, fixed runs of `ctest -L fuzz`.
#
#   scripts/fuzz.sh [-t SECONDS] [-j JOBS] [TARGET ...]
#
# Runs each TARGET (default: every fuzz target of the build) for SECONDS (default 600), JOBS
# targets at a time (default 1; two at most on a shared machine), niced, in a network namespace
# where one can be made (the control-datagram target sends replies to fixed local ports). Each
# target's corpus is kept across runs in $CORV_FUZZ_CORPUS/<target>/corpus (default
# ~/.cache/corvane-fuzz): a run starts from it, the target's seeds in the tree and the seeds the
# target writes itself. An input that fails a target is kept in <target>/findings; the summary says
# how to make it one of the target's seeds. Exits 1 when anything was found, 130 when interrupted
# (Ctrl-C) with nothing found. Runs beside a ctest run of the same build tree too.
set -euo pipefail
seconds=600
jobs=1
while getopts "t:j:h" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    *) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
corpus_root="${CORV_FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane-fuzz}"

if [ ! -f "$CORV_BUILD/build.ninja" ]; then
  echo "No build in $CORV_BUILD: configure it first (scripts/test.sh does)." >&2
  exit 2
fi
# The targets as the build lists them (not `ctest -N`, which would erase the log of a ctest run
# under way in the same tree): name, binary, seeds folder, allocation limit.
list_file="$CORV_BUILD/fuzz/targets.tsv"
if [ ! -s "$list_file" ]; then
  echo "No fuzz targets in $CORV_BUILD (is clang++ installed? configure again after installing it)." >&2
  exit 2
fi
mapfile -t all < <(cut -f1 "$list_file")
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=("${all[@]}")
fi
for t in "${targets[@]}"; do
  if ! printf '%s\n' "${all[@]}" | grep -qx "$t"; then
    echo "No fuzz target $t. The targets: ${all[*]}" >&2
    exit 2
  fi
done
cmake --build "$CORV_BUILD" --target "${targets[@]/%/_build}" >/dev/null

# Field N (2: binary, 3: seeds folder, 4: allocation limit) of a target's line.
target_field() {
  awk -F '\t' -v name="$1" -v field="$2" '$1 == name { print $field }' "$list_file"
}

# Runs one target; its summary line goes to "$work/results/<target>".
run_target() {
  # Ctrl-C ends the target, not this summary of its run (without a trap of its own, a shell whose
  # child died of SIGINT may die of it too, its summary unwritten).
  trap 'touch "$work/interrupted"' INT TERM
  local t="$1"
  local dir="$corpus_root/$t"
  local fuzzer seeds malloc written status=0
  fuzzer="$(target_field "$t" 2)"
  seeds="$(target_field "$t" 3)"
  malloc="$(target_field "$t" 4)"
  if [ ! -x "$fuzzer" ]; then
    echo "$t: not built (is clang++ installed?)" >"$work/results/$t"
    return
  fi
  mkdir -p "$dir/corpus" "$dir/findings"
  written="$work/written/$t"
  mkdir -p "$written"
  local dirs=("$dir/corpus" "$written")
  if [ -n "$seeds" ]; then dirs+=("$seeds"); fi
  echo "$t: $seconds s from $dir/corpus"
  # The target's folder of the run goes with it however it ends (Platform/TestSupport/
  # fuzz_environment.cpp).
  CORV_FUZZ_SEED_DIR="$written" ORLEX_FUZZ_SEED_DIR="$written" \
    "$CORV_SRC/cmake/run_in_netns.sh" nice -n 10 "$fuzzer" -max_total_time="$seconds" -timeout=60 \
    -rss_limit_mb=2048 -malloc_limit_mb="${malloc:-64}" -print_final_stats=1 -artifact_prefix="$dir/findings/" \
    "${dirs[@]}" >"$dir/last-run.log" 2>&1 || status=$?
  local runs seed found f
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/last-run.log")"
  seed="$(sed -n 's/^INFO: Seed: //p' "$dir/last-run.log" | head -n 1)"
  found="$(sed -n 's/.*Test unit written to //p' "$dir/last-run.log")"
  {
    printf '%s: %s inputs from seed %s, corpus of %s files' "$t" "${runs:-?}" "${seed:-?}" \
      "$(find "$dir/corpus" -type f | wc -l)"
    if [ -n "$found" ]; then
      printf ', found (exit %s, see %s):\n' "$status" "$dir/last-run.log"
      while IFS= read -r f; do printf '    %s\n' "$f"; done <<<"$found"
    elif [ -e "$work/interrupted" ]; then
      printf ', interrupted\n'
    elif [ "$status" -ne 0 ]; then
      printf ', failed (exit %s, see %s)\n' "$status" "$dir/last-run.log"
    else
      printf ', nothing found\n'
    fi
  } >"$work/results/$t"
}

work="$(mktemp -d)"
mkdir -p "$work/results" "$work/written"
trap 'rm -rf "$work"' EXIT
# Ctrl-C reaches the targets running in the foreground too; a signal to this script alone is
# passed on to them after a few seconds (a second SIGINT while libFuzzer's handler runs can hang it
# in its allocator), and a target still running half a minute later is killed (its folder goes all
# the same). Each run then ends as interrupted, and the summary says so.
interrupt() {
  [ -e "$work/interrupted" ] && return
  touch "$work/interrupted"
  local running script=$$
  running="$(jobs -p)"
  (
    sleep 5
    for signal in INT KILL; do
      kill -0 "$script" 2>/dev/null || exit 0
      for job in $running; do pkill "-$signal" -P "$job" 2>/dev/null || true; done
      sleep 30
    done
  ) >/dev/null 2>&1 &
  disown
}
trap interrupt INT TERM
for t in "${targets[@]}"; do
  [ -e "$work/interrupted" ] && break
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  [ -e "$work/interrupted" ] && break
  run_target "$t" &
done
# A wait that a signal ended is taken again until every run has ended.
while [ -n "$(jobs -rp)" ]; do wait || true; done

echo
cat "$work/results"/* 2>/dev/null || true
if grep -qs -e ', found (' "$work/results"/*; then
  cat <<EOF

A finding is an input that crashed, leaked, hung or ran out of memory in its target. Replay one
with build/fuzz/<target> <file> (in a network namespace of its own, as every run of a target).
Once its fault is mended (with a test of its own), make it one of the target's seeds, so that every
ctest run replays it: copy it, under a name that says what it holds, into the folder SEEDS of the
target's corv_add_fuzzer call (a target without one gets one), then run ctest -R '^<target>\$'.
EOF
  exit 1
fi
if grep -qs -e ', failed (' "$work/results"/*; then
  exit 1
fi
if [ -e "$work/interrupted" ]; then
  echo "Interrupted."
  exit 130
fi
