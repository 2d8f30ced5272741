#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (a build folder of their own) and runs each one over
# its seeds in fuzz/corpus/, so a target that no longer builds, or a parser that now crashes on
# a known input, shows at once.
#   scripts/run-fuzz.sh [BUILD_DIR [TARGET...]]
# TARGET: only these (e.g. fuzz_picture_decode); none: every target.
# FUZZ_SECONDS: run time per target (default 15; FUZZ_SECONDS=600 for ten minutes each).
# FUZZ_KEEP=1: what the run found is kept as seeds in fuzz/corpus/<name>: the inputs that reach
#   code no seed reached (merged, so only those that add coverage), and every input that
#   crashed, leaked, ran out of memory or out of time, so that it is run again on every run
#   once mended. Without it, what is found goes to a temporary folder, never into the tree, and
#   a finding is printed with the path of its input.
# JOBS: build jobs and targets run at once (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${1:-build-fuzz}"
shift || true
SECONDS_EACH="${FUZZ_SECONDS:-15}"
KEEP="${FUZZ_KEEP:-0}"
JOBS="${JOBS:-$(nproc)}"

bash scripts/install-deps.sh --fuzz
# Warnings are the GCC build's business (it fails on them); clang's own set must not keep the
# fuzz targets from being built and run.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCORVANEL_FUZZ=ON \
  -DCORVANEL_BUILD_TESTS=OFF -DCORVANEL_WERROR=OFF >/dev/null

# Every target of fuzz/CMakeLists.txt; each reads the seeds of fuzz/corpus/<name without fuzz_>.
mapfile -t targets < <(sed -n 's/^corvanel_add_fuzzer(\(fuzz_[a-z_]*\).*/\1/p' fuzz/CMakeLists.txt)
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "run-fuzz: no fuzz targets found" >&2
  exit 1
fi
if [[ $# -gt 0 ]]; then
  for wanted in "$@"; do
    if [[ " ${targets[*]} " != *" $wanted "* ]]; then
      echo "run-fuzz: no fuzz target $wanted (there are: ${targets[*]})" >&2
      exit 2
    fi
  done
  targets=("$@")
fi
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target "${targets[@]}"

found="$(mktemp -d -t corvanel-fuzz.XXXXXX)"
# Kept when something was found, so that its inputs can be looked at.
trap '[[ -n "$(find "$found" -name "*.failed")" ]] || rm -rf "$found"' EXIT
export QT_QPA_PLATFORM=offscreen

# One target's run; its outcome is the file <target>.ok or <target>.failed beside its log.
run_target() {
  local target="$1" seeds="fuzz/corpus/${1#fuzz_}"
  if [[ ! -d "$seeds" ]]; then
    echo "run-fuzz: $target has no seeds in $seeds" >"$found/$target.log"
    touch "$found/$target.failed"
    return
  fi
  mkdir -p "$found/$target"
  # A finding does not end the run: each crash, leak, timeout or out-of-memory input is kept
  # beside the others as an artifact, and the target fails when there is any.
  "$BUILD_DIR/bin/$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -artifact_prefix="$found/$target-" -print_final_stats=1 "$found/$target" "$seeds" \
    >"$found/$target.log" 2>&1
  local status=$?
  local findings=("$found/$target-"*)
  [[ -e "${findings[0]}" ]] || findings=()
  if [[ "$KEEP" == 1 ]]; then
    # Only the inputs that add coverage to the seeds already there.
    "$BUILD_DIR/bin/$target" -merge=1 -timeout=10 -rss_limit_mb=2048 "$seeds" "$found/$target" \
      >>"$found/$target.log" 2>&1 || status=1
    for finding in "${findings[@]}"; do
      cp "$finding" "$seeds/$(basename "$finding" | sed "s/^$target-//")"
    done
  fi
  for finding in "${findings[@]}"; do
    echo "run-fuzz: $target found $finding" >>"$found/$target.log"
  done
  if (( status == 0 && ${#findings[@]} == 0 )); then
    touch "$found/$target.ok"
  else
    touch "$found/$target.failed"
  fi
}

# Each target runs for its full time; as many at once as there are build jobs, so the stage
# takes a fraction of the targets' summed time.
running=0
for target in "${targets[@]}"; do
  if (( running >= JOBS )); then
    wait -n || true
    running=$((running - 1))
  fi
  echo "== $target (${SECONDS_EACH}s over fuzz/corpus/${target#fuzz_})"
  run_target "$target" &
  running=$((running + 1))
done
wait || true

failed=()
for target in "${targets[@]}"; do
  if [[ -e "$found/$target.ok" ]]; then
    echo "== $target"
    grep -E '^#[0-9]+' "$found/$target.log" | tail -n 1 || true
  else
    echo "== $target FAILED" >&2
    tail -n 60 "$found/$target.log" >&2
    failed+=("$target")
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "run-fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "run-fuzz: all ${#targets[@]} targets ran clean"
