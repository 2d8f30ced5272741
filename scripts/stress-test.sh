#!/usr/bin/env bash
# Runs the built test suite again and again on a busy machine, in several time zones and at a
# shifted time of day, and prints which tests failed how often. Run it after `make build`, before
# calling a change done. Not part of CI (CI runs `make test` and the fuzz stage).
#
#   scripts/stress-test.sh [-n RUNS] [-z "ZONE ..."] [-l LOAD] [-t HH:MM] [-j JOBS] [-R REGEX] [BUILD]
#
#   -n RUNS   runs in the machine's own zone and time (default 3)
#   -z ZONES  zones to run once each at the shifted time of day
#             (default "UTC Asia/Shanghai America/New_York Asia/Kathmandu"; "" for none)
#   -l LOAD   CPU hogs per core running beside the tests (default 2; 0 for none)
#   -t HH:MM  the local time of day each zone run starts at (default 23:50, so the run crosses
#             midnight in that zone)
#   -j JOBS   tests run at once (default: the number of cores, as `make test`)
#   -R REGEX  only the tests whose names match (ctest -R)
#   BUILD     the build folder (default build)
#
# Exit status: 0 when every run passed, 1 when any test failed, 2 on wrong use.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
zones="UTC Asia/Shanghai America/New_York Asia/Kathmandu"
load=2
at="23:50"
jobs=$(nproc)
regex=""
usage() { sed -n '5,16p' "$0" >&2; exit 2; }
while getopts "n:z:l:t:j:R:h" opt; do
  case "$opt" in
    n) runs=$OPTARG ;;
    z) zones=$OPTARG ;;
    l) load=$OPTARG ;;
    t) at=$OPTARG ;;
    j) jobs=$OPTARG ;;
    R) regex=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
build=${1:-build}
[[ "$runs" =~ ^[0-9]+$ && "$load" =~ ^[0-9]+$ && "$jobs" =~ ^[1-9][0-9]*$ ]] || usage
[[ "$at" =~ ^([01][0-9]|2[0-3]):[0-5][0-9]$ ]] || usage
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "stress-test: no built tests in '$build'; run 'make build' first" >&2
  exit 2
fi

# What this script needs beyond the build's packages (install-deps.sh's own list stays CI's).
bash scripts/install-deps.sh --only stress-ng libfaketime
faketime_lib=$(dpkg -L libfaketime | grep '/libfaketimeMT\.so\.1$' | head -n1)

logs="$build/stress/$(date -u +%Y%m%dT%H%M%SZ)"
mkdir -p "$logs"
results="$logs/results.tsv"  # run label, test, how it failed
: >"$results"

hogs=""
stop_hogs() {
  if [ -n "$hogs" ]; then
    kill "$hogs" 2>/dev/null || true
    wait "$hogs" 2>/dev/null || true
    hogs=""
  fi
}
trap stop_hogs EXIT
trap 'exit 130' INT TERM
if [ "$load" -gt 0 ]; then
  stress-ng --cpu $(($(nproc) * load)) --quiet &
  hogs=$!
fi

# Seconds to add to now so that the local time of day in zone $1 reads $at.
offset_to() {
  local now target
  now=$(TZ="$1" date +%s)
  target=$(TZ="$1" date -d "$(TZ="$1" date +%F) $at" +%s)
  echo $(((target - now + 86400) % 86400))
}

# run LABEL [env assignments...]: one pass of the suite; failures go to $results.
total=0
run() {
  local label=$1 out
  shift
  out="$logs/$(echo "$label" | tr '/ ' '__').log"
  total=$((total + 1))
  echo "stress-test: run $total ($label), load average $(cut -d' ' -f1-3 /proc/loadavg)"
  local args=(--parallel "$jobs" --timeout 300 --output-on-failure --no-tests=error)
  [ -z "$regex" ] || args+=(-R "$regex")
  local status=0 before
  before=$(wc -l <"$results")
  (cd "$build" && env "$@" ctest "${args[@]}") >"$out" 2>&1 || status=$?
  # "  12/1460 Test  #345: Suite.Name ......***Failed    1.23 sec", Timeout, Exception: SegFault...
  # A parameterised test's line names its parameter between the name and the dots.
  sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+)( +# GetParam\(\) = .*[^.])? \.*\*+([A-Za-z]+(: [A-Za-z]+)?).*$/\1\t\3/p' "$out" \
    | sed "s|^|$label\t|" >>"$results"
  # ctest itself failed (a test program that could not be listed, no tests found): say so.
  if [ "$status" -ne 0 ] && [ "$(wc -l <"$results")" -eq "$before" ]; then
    printf '%s\t(ctest)\texit %s, see %s\n' "$label" "$status" "$out" >>"$results"
  fi
  grep -E '^[0-9]+% tests passed|^Total Test time' "$out" | sed 's/^/  /' || true
}

for i in $(seq 1 "$runs"); do
  run "load-$i"
done
for zone in $zones; do
  # The monotonic clock stays true, and so must waits on it: with the library's "monotonic fix"
  # (on by default with this glibc) every timed wait on that clock returned at once, so that,
  # for one, thread pools started a thread per task.
  run "$zone@$at" TZ="$zone" LD_PRELOAD="$faketime_lib" FAKETIME="+$(offset_to "$zone")" \
    FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_FORCE_MONOTONIC_FIX=0
done
stop_hogs

echo
echo "stress-test: $total runs, logs in $logs"
if [ ! -s "$results" ]; then
  echo "no test failed"
  exit 0
fi
printf '%-90s %s\n' "test" "failed/runs (how, in which runs)"
cut -f2 "$results" | sort | uniq -c | sort -rn | while read -r count name; do
  how=$(awk -F'\t' -v n="$name" '$2 == n { print $3 " in " $1 }' "$results" | paste -sd, - | sed 's/,/, /g')
  printf '%-90s %d/%d (%s)\n' "$name" "$count" "$total" "$how"
done
exit 1
