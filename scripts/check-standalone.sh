#!/usr/bin/env bash
# Parses alone, with the build's own flags, each source and header that the batched build never
# reads alone: a file that compiles only thanks to what its batch neighbours or its includer
# read first fails here. Run after a build (it needs moc's files, compile_commands.json and the
# build's dependency log). Usage: scripts/check-standalone.sh [BUILD_DIR]
#
# Whether a file compiles alone depends only on its text, the headers it reads and the flags.
# So only the batches whose sources or headers differ from the base are parsed again. The base
# is the commit named in .ci/standalone-checked, where the whole tree last passed this check
# (STANDALONE_ALL=1 STANDALONE_RECORD=1 writes HEAD there after a whole pass; commit the file);
# without it, the merge base with main, or the parent of HEAD when HEAD is on main. Everything is
# parsed when a CMake file changed, when there is no base, or with STANDALONE_ALL=1.
# STANDALONE_BASE=<rev> names another base. JOBS: files parsed at once (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="$(cd "${1:-build}" && pwd -P)"
JOBS="${JOBS:-$(nproc)}"
OUT="$BUILD_DIR/standalone"
mkdir -p "$OUT"

base="${STANDALONE_BASE:-}"
if [[ -z "$base" && -z "${STANDALONE_ALL:-}" && -f .ci/standalone-checked ]]; then
  # Only a commit this history holds: a rewritten history checks from the merge base instead.
  recorded="$(tr -d '[:space:]' <.ci/standalone-checked)"
  if git merge-base --is-ancestor "$recorded" HEAD 2>/dev/null; then
    base="$recorded"
  fi
fi
if [[ -z "$base" && -z "${STANDALONE_ALL:-}" ]]; then
  for ref in origin/main main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base="$(git merge-base HEAD "$ref" || true)"
      break
    fi
  done
  if [[ -n "$base" && "$base" == "$(git rev-parse HEAD)" ]]; then
    base="$(git rev-parse -q --verify 'HEAD^1' || true)"
  fi
fi
[[ -n "${STANDALONE_ALL:-}" ]] && base=""

select_args=()
if [[ -n "$base" ]]; then
  # The files that differ from the base, committed or not, and new ones.
  { git diff --name-only "$base" --; git ls-files --others --exclude-standard; } | sort -u \
    | sed "s|^|$PWD/|" >"$OUT/changed.txt"
  if grep -qE '(^|/)(CMakeLists\.txt|[^/]*\.cmake)$' "$OUT/changed.txt"; then
    echo "check-standalone: a CMake file changed since $base: every file"
  else
    # Each batch whose dependencies (as the build recorded them, links resolved) hold a changed
    # file; a batch without a record is taken too.
    ninja -C "$BUILD_DIR" -t deps >"$OUT/deps.txt"
    awk '/^[^ ]/ { next } NF { print $1 }' "$OUT/deps.txt" | sort -u >"$OUT/dep-names.txt"
    (cd "$BUILD_DIR" && xargs -r -d '\n' realpath -m -- <"$OUT/dep-names.txt") >"$OUT/dep-real.txt"
    awk -v build="$BUILD_DIR/" '
      FILENAME == ARGV[1] { changed[$0] = 1; next }
      FILENAME == ARGV[2] { names[++n] = $0; next }
      FILENAME == ARGV[3] { if (changed[$0]) hit[names[FNR]] = 1; next }
      /^[^ ]/ { object = $1; sub(/:$/, "", object); recorded[object] = 1; next }
      NF && hit[$1] && object ~ /\/Unity\/unity_[0-9]+_cxx\.cxx\.o$/ { selected[object] = 1 }
      END {
        for (o in selected) { sub(/\.o$/, "", o); print build o }
      }' "$OUT/changed.txt" "$OUT/dep-names.txt" "$OUT/dep-real.txt" "$OUT/deps.txt" >"$OUT/batches.txt"
    # Batches the build never recorded.
    sed -n 's|^ *"file": "\(.*/Unity/unity_[0-9]*_cxx\.cxx\)",\{0,1\}$|\1|p' "$BUILD_DIR/compile_commands.json" | while read -r unity; do
      object="${unity#"$BUILD_DIR/"}.o"
      grep -q "^$object: " "$OUT/deps.txt" || echo "$unity"
    done >>"$OUT/batches.txt" || true
    headers=0
    grep -q '\.h$' "$OUT/changed.txt" && headers=1
    select_args=(-DBATCHES="$OUT/batches.txt" -DHEADERS="$headers")
    echo "check-standalone: since $(git rev-parse --short "$base"): $(grep -c . "$OUT/batches.txt" || true) batches;" \
      "headers $( ((headers)) && echo "too" || echo "unchanged")"
  fi
fi

cmake -DBUILD_DIR="$BUILD_DIR" -DSOURCE_DIR="$PWD" "${select_args[@]}" -P cmake/StandaloneCheck.cmake
# -k 0: every file that fails, not only the first.
if ! ninja -C "$OUT" -j "$JOBS" -k 0 --quiet 2>&1; then
  echo "check-standalone: the files above do not compile alone; include what they use" >&2
  exit 1
fi
echo "check-standalone: every file checked compiles alone (${SECONDS} s)"
if [[ -n "${STANDALONE_ALL:-}" && -n "${STANDALONE_RECORD:-}" ]]; then
  if [[ -n "$(git status --porcelain --untracked-files=no)" ]]; then
    echo "check-standalone: uncommitted changes; HEAD not recorded" >&2
  else
    git rev-parse HEAD >.ci/standalone-checked
    echo "check-standalone: recorded $(git rev-parse --short HEAD) in .ci/standalone-checked"
  fi
fi
