#!/usr/bin/env bash
# Writes a Janus media-server configuration into a folder: the HTTP API on 127.0.0.1 guarded by
# an API secret, only the VideoRoom plugin (room creation guarded by an admin key), and media on
# the machine's own address, since Janus's ICE never uses a loopback interface. An empty admin
# key leaves room creation to every holder of the API secret.
# With ADMIN_PORT and ADMIN_SECRET, requests also pass with a token that the call server adds
# and removes through the admin API (127.0.0.1:ADMIN_PORT/admin): clients then hold a token
# per call and neither secret.
# With EVENTS_URL and EVENTS_SECRET, the HTTP event handler posts as they happen every handle
# attached (with its token) or detached (a session that ends detaches its handles; sessions
# themselves are not posted, so a flood of bare sessions costs the handler nothing), and every VideoRoom
# event (joins, subscriptions, feeds) to EVENTS_URL (on 127.0.0.1), what is waiting in one request,
# with basic authentication as "janus" and EVENTS_SECRET: the call server keeps its picture of
# the rooms from them and ends at once whatever enters one of its rooms without being a member's
# own, or is a session beyond the few one token may hold.
# Handles share a fixed set of event loops (JANUS_EVENT_LOOPS, else one per core available, 2 to
# 8) instead of a thread and a wake-up file each: however many handles clients attach, Janus's
# threads and open files stay where they are.
# Usage: scripts/janus-config.sh DIR HTTP_PORT API_SECRET ADMIN_KEY RTP_MIN RTP_MAX [MEDIA_IP [ADMIN_PORT ADMIN_SECRET [EVENTS_URL EVENTS_SECRET]]]
set -euo pipefail

dir="$1" http_port="$2" api_secret="$3" admin_key="$4" rtp_min="$5" rtp_max="$6" media_ip="${7:-}"
admin_port="${8:-}" admin_secret="${9:-}" events_url="${10:-}" events_secret="${11:-}"
if [[ -n "$events_url" && -z "$events_secret" ]]; then
  echo "janus-config: an events address needs an events secret" >&2
  exit 2
fi
if [[ -n "$events_url" && ! "$events_url" =~ ^http://127\.0\.0\.1:[0-9]+/ ]]; then
  echo "janus-config: events go to http://127.0.0.1 only" >&2
  exit 2
fi
if [[ -n "$admin_port" && -z "$admin_secret" ]]; then
  echo "janus-config: an admin port needs an admin secret" >&2
  exit 2
fi
libdir="$(dirname "$(dpkg -L janus 2>/dev/null | grep -m1 'plugins/libjanus_videoroom.so$' || echo /usr/lib/x86_64-linux-gnu/janus/plugins/x)")"
libdir="${libdir%/plugins}"

mkdir -p "$dir/plugins" "$dir/transports" "$dir/empty" "$dir/events"
ln -sf "$libdir/plugins/libjanus_videoroom.so" "$dir/plugins/"
ln -sf "$libdir/transports/libjanus_http.so" "$dir/transports/"
events_folder="$dir/empty"
events_broadcast=false
if [[ -n "$events_url" ]]; then
  ln -sf "$libdir/events/libjanus_sampleevh.so" "$dir/events/"
  events_folder="$dir/events"
  events_broadcast=true
fi

event_loops="${JANUS_EVENT_LOOPS:-$(nproc 2>/dev/null || echo 2)}"
if ! [[ "$event_loops" =~ ^[0-9]+$ ]]; then
  echo "janus-config: JANUS_EVENT_LOOPS is a number" >&2
  exit 2
fi
if (( event_loops < 2 )); then
  event_loops=2
elif (( event_loops > 8 )); then
  event_loops=8
fi

nat_ip=""
if [[ -n "$media_ip" ]]; then
  nat_ip="	ice_enforce_list = \"$media_ip\""
fi

token_lines=""
admin_http=false
if [[ -n "$admin_port" ]]; then
  token_lines="	token_auth = true
	admin_secret = \"$admin_secret\""
  admin_http=true
fi

cat >"$dir/janus.jcfg" <<CFG
general: {
	configs_folder = "$dir"
	plugins_folder = "$dir/plugins"
	transports_folder = "$dir/transports"
	events_folder = "$events_folder"
	loggers_folder = "$dir/empty"
	debug_level = 3
	event_loops = $event_loops
	api_secret = "$api_secret"
$token_lines
	protected_folders = [ "/bin", "/boot", "/dev", "/etc", "/lib", "/proc", "/sbin", "/sys", "/usr", "/var" ]
}
events: {
	broadcast = $events_broadcast
	stats_period = 0
}
media: {
	rtp_port_range = "$rtp_min-$rtp_max"
}
nat: {
	nice_debug = false
$nat_ip
}
CFG

cat >"$dir/janus.transport.http.jcfg" <<CFG
general: {
	json = "plain"
	base_path = "/janus"
	http = true
	port = $http_port
	ip = "127.0.0.1"
	https = false
}
admin: {
	admin_http = $admin_http
	admin_port = ${admin_port:-0}
	admin_ip = "127.0.0.1"
	admin_base_path = "/admin"
	admin_https = false
}
CFG

admin_line=""
if [[ -n "$admin_key" ]]; then
  admin_line="	admin_key = \"$admin_key\""
fi
cat >"$dir/janus.plugin.videoroom.jcfg" <<CFG
general: {
$admin_line
	lock_rtp_forward = true
}
CFG

if [[ -n "$events_url" ]]; then
  cat >"$dir/janus.eventhandler.sampleevh.jcfg" <<CFG
general: {
	enabled = true
	events = "handles,plugins"
	grouping = true
	json = "compact"
	backend = "$events_url"
	backend_user = "janus"
	backend_pwd = "$events_secret"
	max_retransmissions = 3
	retransmissions_backoff = 50
}
CFG
fi
