#!/usr/bin/env bash
# Parses every source and header that the batched build never reads alone, on its own, with
# the build's own flags: a file that compiles only thanks to what its batch neighbours or its
# includer read first fails here. Run after a build (it needs moc's files and
# compile_commands.json). Usage: scripts/check-standalone.sh [BUILD_DIR]
# JOBS: files parsed at once (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${1:-build}"
JOBS="${JOBS:-$(nproc)}"

cmake -DBUILD_DIR="$BUILD_DIR" -DSOURCE_DIR="$PWD" -P cmake/StandaloneCheck.cmake
# -k 0: every file that fails, not only the first.
if ! ninja -C "$BUILD_DIR/standalone" -j "$JOBS" -k 0 --quiet 2>&1; then
  echo "check-standalone: the files above do not compile alone; include what they use" >&2
  exit 1
fi
echo "check-standalone: every file compiles alone (${SECONDS} s)"
