#!/usr/bin/env bash
# Writes a Janus media-server configuration into a folder: the HTTP API on 127.0.0.1 guarded by
# an API secret, only the VideoRoom plugin (room creation guarded by an admin key), and media on
# the machine's own address, since Janus's ICE never uses a loopback interface. An empty admin
# key leaves room creation to every holder of the API secret.
# Usage: scripts/janus-config.sh DIR HTTP_PORT API_SECRET ADMIN_KEY RTP_MIN RTP_MAX [MEDIA_IP]
set -euo pipefail

dir="$1" http_port="$2" api_secret="$3" admin_key="$4" rtp_min="$5" rtp_max="$6" media_ip="${7:-}"
libdir="$(dirname "$(dpkg -L janus 2>/dev/null | grep -m1 'plugins/libjanus_videoroom.so$' || echo /usr/lib/x86_64-linux-gnu/janus/plugins/x)")"
libdir="${libdir%/plugins}"

mkdir -p "$dir/plugins" "$dir/transports" "$dir/empty"
ln -sf "$libdir/plugins/libjanus_videoroom.so" "$dir/plugins/"
ln -sf "$libdir/transports/libjanus_http.so" "$dir/transports/"

nat_ip=""
if [[ -n "$media_ip" ]]; then
  nat_ip="	ice_enforce_list = \"$media_ip\""
fi

cat >"$dir/janus.jcfg" <<CFG
general: {
	configs_folder = "$dir"
	plugins_folder = "$dir/plugins"
	transports_folder = "$dir/transports"
	events_folder = "$dir/empty"
	loggers_folder = "$dir/empty"
	debug_level = 3
	api_secret = "$api_secret"
	protected_folders = [ "/bin", "/boot", "/dev", "/etc", "/lib", "/proc", "/sbin", "/sys", "/usr", "/var" ]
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
	admin_http = false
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
