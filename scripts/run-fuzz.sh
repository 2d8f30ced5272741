#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (a build folder of their own) and runs each one
# briefly over its seeds in fuzz/corpus/, so a target that no longer builds, or a parser that
# now crashes on a known input, shows at once. New inputs found go to a temporary folder, never
# into the tree. Usage: scripts/run-fuzz.sh [BUILD_DIR]
# FUZZ_SECONDS: run time per target (default 15); JOBS: build jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${1:-build-fuzz}"
SECONDS_EACH="${FUZZ_SECONDS:-15}"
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
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target "${targets[@]}"

found="$(mktemp -d -t corvanel-fuzz.XXXXXX)"
trap 'rm -rf "$found"' EXIT
export QT_QPA_PLATFORM=offscreen
failed=()
for target in "${targets[@]}"; do
  seeds="fuzz/corpus/${target#fuzz_}"
  if [[ ! -d "$seeds" ]]; then
    echo "run-fuzz: $target has no seeds in $seeds" >&2
    failed+=("$target")
    continue
  fi
  mkdir -p "$found/$target"
  echo "== $target (${SECONDS_EACH}s over $seeds)"
  if ! "$BUILD_DIR/bin/$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$found/$target-" -print_final_stats=1 "$found/$target" "$seeds" \
      >"$found/$target.log" 2>&1; then
    tail -n 60 "$found/$target.log" >&2
    failed+=("$target")
    continue
  fi
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$found/$target.log" || true
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "run-fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "run-fuzz: all ${#targets[@]} targets ran clean"
