#!/usr/bin/env bash
# `make test` after the build: every test, and beside them, at the lowest priority, each file
# the batched build never reads alone and that changed since the tree last passed is parsed
# alone (scripts/check-standalone.sh); it takes the CPU the tests leave idle while they wait on
# the network and their timers.   scripts/run-tests.sh BUILD JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
jobs="${2:-$(nproc)}"
mkdir -p "$build/standalone"
JOBS="$jobs" nice -n 19 bash scripts/check-standalone.sh "$build" >"$build/standalone/check.log" 2>&1 &
check=$!
tests=0
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 300) || tests=$?
standalone=0
wait "$check" || standalone=$?
cat "$build/standalone/check.log"
if (( tests != 0 || standalone != 0 )); then
  echo "test: tests $( ((tests == 0)) && echo passed || echo FAILED ), files alone $( ((standalone == 0)) && echo passed || echo FAILED )" >&2
  exit 1
fi
