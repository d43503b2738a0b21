#!/usr/bin/env bash
# Runs the whole CTest suite several times while stress-ng keeps every core busy, and prints each
# test that failed with how often. A check before submitting a change that touches tests; not CI.
#
#   tools/soak-tests.sh [-n RUNS] [-b BUILD_DIR] [-j JOBS] [-- CTEST_ARGS...]
#
# RUNS defaults to 3, BUILD_DIR to build (made by `make build` first), JOBS to two per core, as
# make test runs them.
# Exit status: 0 when every run passed, 1 when a test failed, 2 on bad use.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
build=build
jobs=$(( $(nproc) * 2 ))
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    -b) build=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    --) shift; break ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "-n takes a whole number from 1" >&2; exit 2; }
[ -f "$build/CTestTestfile.cmake" ] || { echo "no tests in $build: run make build first" >&2; exit 2; }

# stress-ng is needed only here, not by make test.
if ! command -v stress-ng >/dev/null; then
  SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends stress-ng
fi

logs=$(mktemp -d /tmp/soak-XXXXXX)
stress-ng --cpu 0 --timeout 0 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null || true' EXIT

for run in $(seq 1 "$runs"); do
  started=$SECONDS
  if (cd "$build" && ctest -j "$jobs" --timeout 900 --output-on-failure "$@") \
      > "$logs/run-$run.log" 2>&1; then
    result=passed
  else
    result=FAILED
  fi
  echo "run $run of $runs: $result in $((SECONDS - started)) s ($logs/run-$run.log)"
done

# CTest lists the failures of a run after "The following tests FAILED:".
failures=$(for log in "$logs"/run-*.log; do
  sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p'
done | sort | uniq -c | sort -rn)
if [ -z "$failures" ]; then
  echo "no failing test in $runs runs"
  exit 0
fi
echo "failing tests (count of $runs runs):"
echo "$failures"
exit 1
