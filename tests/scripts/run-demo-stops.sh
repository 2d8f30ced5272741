#!/usr/bin/env bash
# `make run` ends whole however it is stopped: for each way below, the demo (its script, the
# Janus watcher, the local server, Janus and the client) is started on ports of its own, stopped,
# and must leave no process of its group and no Janus folder behind; so too when Janus takes no
# notice of the signals it is sent, when the demo is stopped in its first moments, and when Janus
# cannot start (then it also says so and fails).
#   tests/scripts/run-demo-stops.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
SOURCE_DIR="$(cd "$1" && pwd -P)"
BUILD_DIR="$(cd "$2" && pwd -P)"
WORK="$(mktemp -d -t corvanel-demo-stops.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
# Jobs in groups of their own, with SIGINT not ignored, as a terminal's foreground job has them.
set -m

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# TCP ports below the ones the system hands out and below the media ranges other tests take.
free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((10000 + RANDOM % 11000))
    if ! listening "$port" && [[ " ${TAKEN[*]-} " != *" $port "* ]]; then
      echo "$port"
      return
    fi
  done
  return 1
}

# The live processes of a group, one a line: pid, state, command line (a zombie has ended; who
# reaps it is not the demo's doing).
group_left() {
  ps -e -o pid=,pgid=,stat=,args= | awk -v group="$1" '$2 == group && $3 !~ /^Z/ {
    line = $0; sub(/^ *[0-9]+ +[0-9]+ +[^ ]+ +/, "", line)
    printf "  pid %s, state %s: %s\n", $1, $3, line }'
}

# The demo on ports of its own (its media admin port ADMIN_PORT when set), with its temporary
# folders in $home/tmp, and DEMO_PATH for PATH when set; sets demo and home.
start_demo() {
  local name="$1"
  TAKEN=()
  local http tcp tls media admin
  http="$(free_port)"; TAKEN+=("$http"); tcp="$(free_port)"; TAKEN+=("$tcp"); tls="$(free_port)"; TAKEN+=("$tls")
  media="$(free_port)"; TAKEN+=("$media"); admin="${ADMIN_PORT:-$(free_port)}"
  local rtp=$((21000 + RANDOM % 100 * 10))
  home="$WORK/$name"
  mkdir -p "$home/run" "$home/tmp" && chmod 700 "$home/run"
  HOME="$home" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp" QT_QPA_PLATFORM=offscreen \
    CORVANEL_HTTP_PORT="$http" CORVANEL_TCP_PORT="$tcp" CORVANEL_TLS_PORT="$tls" \
    CORVANEL_MEDIA_PORT="$media" CORVANEL_MEDIA_ADMIN_PORT="$admin" \
    CORVANEL_MEDIA_RTP_MIN="$rtp" CORVANEL_MEDIA_RTP_MAX="$((rtp + 9))" PATH="${DEMO_PATH:-$PATH}" \
    bash "$SOURCE_DIR/scripts/run-demo.sh" "$BUILD_DIR" >"$WORK/$name.log" 2>&1 &
  demo=$!
}
# What the demo left after it ended: processes of its group and its folders (empty: nothing).
left_behind() {
  local left=""
  for _ in $(seq 1 300); do
    left="$(group_left "$demo")$(find "$home/tmp" -mindepth 1 -maxdepth 1 -name 'corvanel-*' 2>/dev/null)"
    [[ -z "$left" ]] && break
    sleep 0.1
  done
  echo "$left"
}

failures=0
# Counts a failure, and ends what is left of the demo, when `left` is not empty.
verdict() {
  local name="$1" left="$2" note="${3:-}"
  if [[ -n "$left" ]]; then
    echo "FAIL $name: left behind after 30 s:"; echo "$left"
    failures=$((failures + 1)); kill -KILL -- "-$demo" 2>/dev/null
  else
    echo "ok   $name$note"
  fi
}
# How the demo is stopped: by the name of a way below; the script's pid is its group's id too.
check_stop() {
  local name="$1"
  start_demo "$name"
  # Running once the client is up.
  local client="" begun="${EPOCHREALTIME//[!0-9]/}"
  for _ in $(seq 1 600); do
    client="$(pgrep -g "$demo" -f "$BUILD_DIR/bin/Corvanel" | head -1)"
    [[ -n "$client" ]] && break
    sleep 0.1
  done
  if [[ -z "$client" ]]; then
    echo "FAIL $name: the demo did not start"; cat "$WORK/$name.log"
    failures=$((failures + 1)); kill -KILL -- "-$demo" 2>/dev/null; return
  fi
  local janus_dir
  janus_dir="$(pgrep -g "$demo" -a janus | sed -n 's/.* -F \([^ ]*\).*/\1/p' | head -1)"
  local started="${EPOCHREALTIME//[!0-9]/}"
  local up=$(((started - begun) / 100000))
  case "${name%-janus-stuck}" in
    term-script) kill -TERM "$demo" ;;
    # pkill by the script's name also reaches the watcher, a copy of the script.
    pkill-name) pkill -TERM -g "$demo" -f "scripts/run-demo.sh" ;;
    ctrl-c) kill -INT -- "-$demo" ;;
    hangup) kill -HUP -- "-$demo" ;;
    client-quits) kill -TERM "$client" ;;
  esac
  local left tenths
  left="$(left_behind)"
  tenths=$(( (${EPOCHREALTIME//[!0-9]/} - started) / 100000 ))
  verdict "$name" "$left" "${janus_dir:+ (with Janus)}, up in $((up / 10)).$((up % 10)) s, ended in $((tenths / 10)).$((tenths % 10)) s"
  wait "$demo" 2>/dev/null
}

for way in term-script pkill-name ctrl-c hangup client-quits; do
  check_stop "$way"
done
# A Janus stuck in its shutdown, which INT, TERM and HUP never reach (they stay blocked): only
# KILL ends it. The demo is stopped once it runs, and as Janus starts.
if command -v janus >/dev/null 2>&1 && [[ -n "$(ip -4 -o addr show up scope global 2>/dev/null)" ]]; then
  mkdir "$WORK/stuck-bin"
  printf '#!/bin/sh\nexec env --block-signal=INT,TERM,HUP %q "$@"\n' "$(command -v janus)" >"$WORK/stuck-bin/janus"
  chmod +x "$WORK/stuck-bin/janus"
  for way in ctrl-c term-script; do
    DEMO_PATH="$WORK/stuck-bin:$PATH" check_stop "$way-janus-stuck"
  done
  name="term-as-janus-starts-janus-stuck"
  janus_exe="$(readlink -f "$(command -v janus)")"
  DEMO_PATH="$WORK/stuck-bin:$PATH" start_demo "$name"
  for _ in $(seq 1 600); do
    for pid in $(pgrep -g "$demo" -x janus); do
      [[ "$(readlink "/proc/$pid/exe")" == "$janus_exe" ]] && break 2
    done
    sleep 0.05
  done
  kill -TERM "$demo"
  verdict "$name" "$(left_behind)"
  wait "$demo" 2>/dev/null
else
  echo "skip janus-stuck: no Janus, or no network interface besides loopback"
fi

# Stopped at its first moments, whatever it has made by then goes.
for delay in 0.05 0.1 0.15 0.2 0.3 0.5; do
  name="term-after-$delay"
  start_demo "$name"
  sleep "$delay"
  kill -TERM "$demo"
  verdict "$name" "$(left_behind)"
  wait "$demo" 2>/dev/null
done

# A Janus that cannot start (another program holds its admin port): the demo says so and stops
# with a failure, without starting the server or the client.
if ! command -v janus >/dev/null 2>&1 || [[ -z "$(ip -4 -o addr show up scope global 2>/dev/null)" ]]; then
  echo "skip janus-cannot-start: no Janus, or no network interface besides loopback"
else
  name="janus-cannot-start"
  TAKEN=()
  holder_port="$(free_port)"
  "$BUILD_DIR/bin/corvanel-testserver" --http-port "$holder_port" --tcp-port 0 >"$WORK/holder.log" 2>&1 &
  holder=$!
  for _ in $(seq 1 100); do listening "$holder_port" && break; sleep 0.1; done
  ADMIN_PORT="$holder_port" start_demo "$name"
  for _ in $(seq 1 600); do
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  status=0
  if kill -0 "$demo" 2>/dev/null; then
    status="still running after 60 s"
    kill -KILL -- "-$demo" 2>/dev/null
  fi
  wait "$demo" || status=$?
  left="$(left_behind)"
  if [[ "$status" == 0 ]] || ! grep -q 'Janus) did not start' "$WORK/$name.log" \
     || grep -q '^Media server (Janus)\|^Starting ' "$WORK/$name.log" || [[ -n "$left" ]]; then
    echo "FAIL $name: status $status, left behind: ${left:-nothing}"; cat "$WORK/$name.log"
    failures=$((failures + 1)); kill -KILL -- "-$demo" 2>/dev/null
  else
    echo "ok   $name"
  fi
  kill -TERM "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
fi
exit $((failures > 0))
