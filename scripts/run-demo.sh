#!/usr/bin/env bash
# Starts the local server with the demo company and, when it has been built, the client
# pointed at it. Usage: scripts/run-demo.sh BUILD_DIR
# Ports: CORVANEL_HTTP_PORT (default 18080) and CORVANEL_TCP_PORT (default 19999); the media
# server's are below (CORVANEL_MEDIA_PORT, CORVANEL_MEDIA_ADMIN_PORT, and its media's UDP range
# CORVANEL_MEDIA_RTP_MIN to CORVANEL_MEDIA_RTP_MAX, default 20000 to 20199).
# CORVANEL_BOOKING_TIME_ZONE (an IANA id): the enterprise's zone of the booking server, given to
# the server and the client alike (default: the machine's).
# CORVANEL_CLIENT_FILE_LIMIT_KB: the client may grow no file past that many KiB (`ulimit -f`,
# with SIGXFSZ ignored so such a write fails with EFBIG instead of ending the client), which it
# meets as a full disk: to try what it does when received messages cannot be stored.
set -euo pipefail

BUILD_DIR="${1:-build}"
HTTP_PORT="${CORVANEL_HTTP_PORT:-18080}"
TCP_PORT="${CORVANEL_TCP_PORT:-19999}"
SERVER="$BUILD_DIR/bin/corvanel-testserver"
CLIENT="$BUILD_DIR/bin/Corvanel"
ZONE_ARGS=()
if [[ -n "${CORVANEL_BOOKING_TIME_ZONE:-}" ]]; then
  ZONE_ARGS=(--booking-time-zone "$CORVANEL_BOOKING_TIME_ZONE")
fi

CLIENT_PID=""
# The client runs beside the script, which waits for it: a signal the script traps is then
# handled at once, not after the client has quit, and the cleanup ends the client too.
run_client() {
  if [[ -n "${CORVANEL_CLIENT_FILE_LIMIT_KB:-}" ]]; then
    (trap '' XFSZ; ulimit -f "$CORVANEL_CLIENT_FILE_LIMIT_KB"; exec "$CLIENT" "$@") &
  else
    "$CLIENT" "$@" &
  fi
  CLIENT_PID=$!
  wait "$CLIENT_PID"
}
stop_client() {
  if [[ -n "$CLIENT_PID" ]] && kill -0 "$CLIENT_PID" 2>/dev/null; then
    kill -TERM "$CLIENT_PID" 2>/dev/null || true
    wait "$CLIENT_PID" 2>/dev/null || true
  fi
}

# Whether a process runs: a zombie has ended, and only waits for its parent to note it.
running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat="${stat##*) }"
  [[ "${stat:0:1}" != Z ]]
}
# Whether a process ends within the seconds given (by the clock: a busy machine stretches sleeps).
ends_within() {
  local deadline=$((${EPOCHREALTIME//[!0-9]/} + $2 * 1000000))
  while running "$1"; do
    ((${EPOCHREALTIME//[!0-9]/} < deadline)) || return 1
    sleep 0.1
  done
}
# Stops Janus (MEDIA_PID) and waits until it has ended: one stuck in its shutdown would hold its
# ports past the script, so it is killed when it has not ended 5 s after TERM.
stop_janus() {
  kill -TERM "$MEDIA_PID" 2>/dev/null || return 0
  if ! ends_within "$MEDIA_PID" 5; then
    kill -KILL "$MEDIA_PID" 2>/dev/null || return 0
    ends_within "$MEDIA_PID" 5 || return 0
  fi
  # Reaped here, so that the script does not report it "Killed" (the watcher has no child to reap).
  wait "$MEDIA_PID" 2>/dev/null || true
}

# What the run has made and started goes however the script ends, from its first moment: the
# run's folder (with Janus's, which holds the run's secrets), the server, Janus and the client.
# The script ends once they have: a `make run` started right after finds Janus's ports free.
# (Janus's watcher below also stops Janus should the script be killed outright.)
RUN_DIR=""
SERVER_PID=""
MEDIA_PID=""
WATCHER_PID=""
cleanup() {
  # Another Ctrl+C would cut the cleanup short and leave Janus behind; it ends soon enough.
  trap '' INT TERM HUP
  stop_client
  if [[ -n "$SERVER_PID" ]] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill -TERM "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  # A signal that came just as a program was started ends the script before its pid is noted:
  # whatever still runs is told to end too (Janus's watcher ignores it; Janus is stopped below).
  local job
  for job in $(jobs -pr); do
    [[ "$job" == "$MEDIA_PID" ]] || kill -TERM "$job" 2>/dev/null || true
  done
  if [[ -n "$MEDIA_PID" ]]; then
    stop_janus
  fi
  # Janus's watcher, its work done: left to run, it would stop a second later whatever got
  # Janus's pid anew.
  if [[ -n "$WATCHER_PID" ]]; then
    kill -KILL "$WATCHER_PID" 2>/dev/null || true
    wait "$WATCHER_PID" 2>/dev/null || true
  fi
  if [[ -n "$RUN_DIR" ]]; then
    rm -rf "$RUN_DIR"
  fi
}
trap cleanup EXIT
# What a signal does: `exit ` ends the script with its status, `held=` notes it.
on_signals() {
  trap "${1}130" INT
  trap "${1}143" TERM
  trap "${1}129" HUP
}
on_signals 'exit '

# The local server and Janus each hold an open file per connection: let them have as many as
# the system allows.
hard_files="$(ulimit -Hn)"
if [[ "$hard_files" == unlimited ]]; then
  hard_files="$(cat /proc/sys/fs/nr_open 2>/dev/null || echo 1048576)"
fi
ulimit -Sn "$hard_files" 2>/dev/null || true

# ---- the message link over TLS ----------------------------------------------------------------
# The link carries the token serial at login, so the demo speaks it over TLS: the server listens
# with a certificate of its own on CORVANEL_TLS_PORT (default 19998), the client trusts that
# certificate (its CA bundle setting) and connects there (its TLS setting). CORVANEL_LINK_TLS=0
# keeps the plain port.
LINK_TLS="${CORVANEL_LINK_TLS:-1}"
TLS_PORT="${CORVANEL_TLS_PORT:-19998}"
# In this run's own folder: two demos of one build each trust their own server's certificate.
RUN_DIR="$(mktemp -d -t corvanel-demo.XXXXXX)"
LINK_CA="$RUN_DIR/link-ca.pem"
SERVER_LINK_ARGS=()
if [[ "$LINK_TLS" == 1 ]]; then
  SERVER_LINK_ARGS=(--link-tls --tls-port "$TLS_PORT")
fi
# The client's link options (CLIENT_LINK_ARGS), once the server's certificate is known.
set_client_link_args() {
  if [[ "$LINK_TLS" == 1 && -s "$LINK_CA" ]]; then
    CLIENT_LINK_ARGS=(--message-port "$TLS_PORT" --message-tls on --ca-bundle "$LINK_CA")
  else
    CLIENT_LINK_ARGS=(--message-port "$TCP_PORT" --message-tls off)
  fi
}
# Keeps the certificate the server printed at start.
save_link_certificate() {
  if [[ "$LINK_TLS" == 1 ]]; then
    (umask 077 && sed -n '/-----BEGIN CERTIFICATE-----/,/-----END CERTIFICATE-----/p' "$1" >"$LINK_CA")
  fi
}
# ------------------------------------------------------------------------------------------------

if [[ -x "$CLIENT" && -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run-demo: the client needs a desktop session (no DISPLAY or WAYLAND_DISPLAY);" \
       "run it from a desktop or as: xvfb-run -a make run" >&2
  exit 1
fi

if [[ ! -x "$SERVER" ]]; then
  echo "run-demo: $SERVER not found; build first (make build BUILD=$BUILD_DIR)" >&2
  exit 1
fi

# ---- the media server of calls -----------------------------------------------------------------
# Janus (VideoRoom) with a configuration generated into a temporary folder: its API on 127.0.0.1,
# media on this machine's own address (Janus's ICE never uses loopback), token authentication
# with the admin API on a port of its own, and its event handler posting to the call server. The
# API secret, admin secret, VideoRoom admin key and events secret are made afresh for each run
# and given to the local server alone (the call server makes each call's room and hands its
# members their tokens); the client learns only the address (CORVANEL_MEDIA_SERVER). Janus stops with this script however the script ends.
# Ports: CORVANEL_MEDIA_PORT (default 8088) and CORVANEL_MEDIA_ADMIN_PORT (default 7088); the
# media itself (RTP over UDP) on CORVANEL_MEDIA_RTP_MIN to CORVANEL_MEDIA_RTP_MAX (default 20000
# to 20199), so that two demos on one machine can be kept apart.
MEDIA_PORT="${CORVANEL_MEDIA_PORT:-8088}"
MEDIA_ADMIN_PORT="${CORVANEL_MEDIA_ADMIN_PORT:-7088}"
RTP_MIN="${CORVANEL_MEDIA_RTP_MIN:-20000}"
RTP_MAX="${CORVANEL_MEDIA_RTP_MAX:-20199}"
if ! [[ "$RTP_MIN" =~ ^[0-9]+$ && "$RTP_MAX" =~ ^[0-9]+$ ]] || (( RTP_MIN < 1024 || RTP_MAX > 65535 || RTP_MIN > RTP_MAX )); then
  echo "run-demo: CORVANEL_MEDIA_RTP_MIN and CORVANEL_MEDIA_RTP_MAX must be a port range within 1024-65535" >&2
  exit 2
fi
SERVER_MEDIA_ENV=()
# Whether Janus itself (not another program) listens on a TCP port of 127.0.0.1.
janus_listens() {
  local port inode
  port="$(printf ':%04X' "$1")"
  for inode in $(awk -v port="$port" '$2 ~ port "$" && $4 == "0A" { print $10 }' /proc/net/tcp /proc/net/tcp6 2>/dev/null); do
    if find "/proc/$MEDIA_PID/fd" -lname "socket:\[$inode\]" 2>/dev/null | grep -q .; then
      return 0
    fi
  done
  return 1
}
if ! command -v janus >/dev/null 2>&1; then
  echo "run-demo: janus is not installed (scripts/install-deps.sh); calls carry no media" >&2
elif (exec 3<>"/dev/tcp/127.0.0.1/$MEDIA_PORT") 2>/dev/null; then
  echo "run-demo: a media server already listens on port $MEDIA_PORT; using it (its secrets:" \
       "CORVANEL_MEDIA_SECRET, CORVANEL_MEDIA_ADMIN, CORVANEL_MEDIA_ADMIN_SECRET, CORVANEL_MEDIA_ADMIN_KEY)" >&2
  export CORVANEL_MEDIA_SERVER="http://127.0.0.1:$MEDIA_PORT/janus"
else
  MEDIA_IP="$(ip -4 -o addr show up scope global 2>/dev/null | awk '{ split($4, a, "/"); print a[1]; exit }')"
  if [[ -z "$MEDIA_IP" ]]; then
    echo "run-demo: no network interface besides loopback is up; calls carry no media" >&2
  else
    MEDIA_DIR="$RUN_DIR/janus"
    mkdir -m 700 "$MEDIA_DIR"
    secret() { head -c 24 /dev/urandom | base64 | tr -d '/+='; }
    api_secret="$(secret)" admin_secret="$(secret)" admin_key="$(secret)" events_secret="$(secret)"
    # Janus posts every join into a room to the call server, which ends whatever is not a
    # member's own.
    "$(dirname "$0")/janus-config.sh" "$MEDIA_DIR" "$MEDIA_PORT" "$api_secret" "$admin_key" "$RTP_MIN" "$RTP_MAX" "$MEDIA_IP" \
      "$MEDIA_ADMIN_PORT" "$admin_secret" "http://127.0.0.1:$HTTP_PORT/caas/media/events" "$events_secret"
    chmod -R go-rwx "$MEDIA_DIR"
    # Janus's pid is noted, and its watcher started, before a signal ends the script: until
    # then one only notes its status.
    held=""
    on_signals 'held='
    janus -C "$MEDIA_DIR/janus.jcfg" -F "$MEDIA_DIR" >"$MEDIA_DIR/janus.log" 2>&1 &
    MEDIA_PID=$!
    # The watcher outlives the script to stop Janus; a signal meant for the script (a pkill of
    # its name reaches this copy too) must not end it first.
    ( set +e
      trap '' INT TERM HUP
      while running $$; do sleep 1; done
      stop_janus
      rm -rf "$MEDIA_DIR" ) >/dev/null 2>&1 &
    WATCHER_PID=$!
    on_signals 'exit '
    if [[ -n "$held" ]]; then
      exit "$held"
    fi
    # Janus is up once it listens itself on both its ports (another program may hold one: then
    # Janus gives up and ends). Without it calls would carry no media, so the demo stops here.
    for _ in $(seq 1 300); do
      janus_listens "$MEDIA_PORT" && janus_listens "$MEDIA_ADMIN_PORT" && break
      kill -0 "$MEDIA_PID" 2>/dev/null || break
      sleep 0.1
    done
    if ! { janus_listens "$MEDIA_PORT" && janus_listens "$MEDIA_ADMIN_PORT"; }; then
      sed 's/\x1b\[[0-9;]*m//g' "$MEDIA_DIR/janus.log" | grep -E 'FATAL|ERR|Couldn|No .*transport' | tail -5 >&2 || true
      echo "run-demo: the media server (Janus) did not start on ports $MEDIA_PORT and $MEDIA_ADMIN_PORT;" \
           "free them or choose others (CORVANEL_MEDIA_PORT, CORVANEL_MEDIA_ADMIN_PORT)" >&2
      exit 1
    fi
    export CORVANEL_MEDIA_SERVER="http://127.0.0.1:$MEDIA_PORT/janus"
    SERVER_MEDIA_ENV=(CORVANEL_MEDIA_SECRET="$api_secret" CORVANEL_MEDIA_ADMIN="http://127.0.0.1:$MEDIA_ADMIN_PORT/admin"
                      CORVANEL_MEDIA_ADMIN_SECRET="$admin_secret" CORVANEL_MEDIA_ADMIN_KEY="$admin_key"
                      CORVANEL_MEDIA_EVENTS_SECRET="$events_secret")
    echo "Media server (Janus): $CORVANEL_MEDIA_SERVER, media on $MEDIA_IP"
  fi
fi
# ---- end of the media server ----------------------------------------------------------------------

URL="http://127.0.0.1:$HTTP_PORT/"

# A server answering on the port: an earlier `make run` is still going. Its client says so
# itself when started again; the server is not started twice.
if (exec 3<>"/dev/tcp/127.0.0.1/$HTTP_PORT") 2>/dev/null; then
  echo "run-demo: a server already listens on port $HTTP_PORT (another make run?)" >&2
  if [[ -x "$CLIENT" ]]; then
    # That server's certificate is its own run's: the client takes its plain link port.
    set_client_link_args
    status=0
    run_client --server-url "$URL" "${CLIENT_LINK_ARGS[@]}" "${ZONE_ARGS[@]}" || status=$?
    exit "$status"
  fi
  exit 1
fi

LOG="$RUN_DIR/testserver.log"
env "${SERVER_MEDIA_ENV[@]}" "$SERVER" --demo --http-port "$HTTP_PORT" --tcp-port "$TCP_PORT" "${SERVER_LINK_ARGS[@]}" "${ZONE_ARGS[@]}" >"$LOG" 2>&1 &
SERVER_PID=$!

# Wait until the server says where it listens (or gives up).
for _ in $(seq 1 100); do
  if grep -q '^Press Ctrl+C' "$LOG"; then
    break
  fi
  if ! kill -0 "$SERVER_PID" 2>/dev/null; then
    cat "$LOG" >&2
    echo "run-demo: the server did not start" >&2
    exit 1
  fi
  sleep 0.1
done
grep -v '^Press Ctrl+C' "$LOG" || true
save_link_certificate "$LOG"

if [[ -x "$CLIENT" ]]; then
  echo "Starting $CLIENT"
  status=0
  set_client_link_args
  run_client --server-url "$URL" "${CLIENT_LINK_ARGS[@]}" "${ZONE_ARGS[@]}" || status=$?
  exit "$status"
else
  echo "No client at $CLIENT; the server keeps running. Press Ctrl+C to stop."
  wait "$SERVER_PID"
fi
