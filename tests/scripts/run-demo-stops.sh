#!/usr/bin/env bash
# `make run` ends whole however it is stopped: for each way below, the demo (its script, the
# Janus watcher, the local server, Janus and the client) is started on ports of its own, stopped,
# and must leave no process of its group and no Janus folder behind.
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

# The live processes of a group (a zombie has ended; who reaps it is not the demo's doing).
group_left() { ps -e -o pgid=,stat=,args= | awk -v group="$1" '$1 == group && $2 !~ /^Z/'; }

failures=0
# How the demo is stopped: by the name of a way below; the script's pid is its group's id too.
check_stop() {
  local name="$1"
  TAKEN=()
  local http tcp tls media admin
  http="$(free_port)"; TAKEN+=("$http"); tcp="$(free_port)"; TAKEN+=("$tcp"); tls="$(free_port)"; TAKEN+=("$tls")
  media="$(free_port)"; TAKEN+=("$media"); admin="$(free_port)"
  local rtp=$((21000 + RANDOM % 100 * 10))
  local home="$WORK/$name"
  mkdir -p "$home/run" && chmod 700 "$home/run"
  HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen \
    CORVANEL_HTTP_PORT="$http" CORVANEL_TCP_PORT="$tcp" CORVANEL_TLS_PORT="$tls" \
    CORVANEL_MEDIA_PORT="$media" CORVANEL_MEDIA_ADMIN_PORT="$admin" \
    CORVANEL_MEDIA_RTP_MIN="$rtp" CORVANEL_MEDIA_RTP_MAX="$((rtp + 9))" \
    bash "$SOURCE_DIR/scripts/run-demo.sh" "$BUILD_DIR" >"$WORK/$name.log" 2>&1 &
  local demo=$!
  # Running once the client is up.
  local client=""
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
  case "$name" in
    term-script) kill -TERM "$demo" ;;
    # pkill by the script's name also reaches the watcher, a copy of the script.
    pkill-name) pkill -TERM -g "$demo" -f "scripts/run-demo.sh" ;;
    ctrl-c) kill -INT -- "-$demo" ;;
    hangup) kill -HUP -- "-$demo" ;;
    client-quits) kill -TERM "$client" ;;
  esac
  local left=""
  for _ in $(seq 1 300); do
    left="$(group_left "$demo")"
    [[ -z "$left" && ( -z "$janus_dir" || ! -e "$janus_dir" ) ]] && break
    sleep 0.1
  done
  if [[ -n "$left" || ( -n "$janus_dir" && -e "$janus_dir" ) ]]; then
    echo "FAIL $name: left behind after 30 s:"; echo "${left:-the folder $janus_dir}"
    failures=$((failures + 1)); kill -KILL -- "-$demo" 2>/dev/null
  else
    echo "ok   $name${janus_dir:+ (with Janus)}"
  fi
  wait "$demo" 2>/dev/null
}

for way in term-script pkill-name ctrl-c hangup client-quits; do
  check_stop "$way"
done
exit $((failures > 0))
