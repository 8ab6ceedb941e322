# shellcheck shell=bash
# Sourced by the network-fault test and benchmark: a faulty network between two namespaces.
#
#   lab_start WIREFILTER-ARGUMENTS...   the client and server namespaces joined by a vde wire
#                                       that applies the arguments (-l loss %, -D duplicates %,
#                                       -d delay ms+jitter, -N to let jitter reorder) to both
#                                       directions; vsftpd in the server namespace, plain on
#                                       $lab_port and explicit TLS on $lab_tls_port
#   lab_proxy [MIN-MAX [SEED]]          (re)starts the proxy in front of both servers, cutting a
#                                       connection every MIN to MAX bytes when given
#   lab_cuts                            how many connections the running proxy has cut
#   in_client COMMAND...                runs a command in the client namespace
#
# Sets $lab_dir (scratch, removed at the end), $lab_root (the servers' shared writable root),
# $lab_url and $lab_tls_url (anonymous, through the proxy). Everything it starts and creates
# (processes, namespaces, the taps in them, the scratch folder) goes with lab_stop, which the
# EXIT trap runs, also after a failure or a signal.
lab_port=2121
lab_tls_port=2122
lab_address=10.79.0.2
lab_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lab_pids=()
lab_python=/usr/bin/python3
[ -x "$lab_python" ] || lab_python=$(command -v python3)
lab_proxy_pid=""

lab_stop() {
  local pid file
  [ -n "$lab_proxy_pid" ] && kill "$lab_proxy_pid" 2>/dev/null
  for pid in "${lab_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for file in "$lab_dir"/*.pid; do
    [ -s "$file" ] && kill "$(cat "$file")" 2>/dev/null
  done
  for pid in $lab_proxy_pid "${lab_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  ip netns del "$lab_client_ns" 2>/dev/null
  ip netns del "$lab_server_ns" 2>/dev/null
  [ -n "${lab_dir:-}" ] && rm -rf "$lab_dir"
  return 0
}

# Why this machine cannot run the lab, or nothing when it can.
lab_missing() {
  local tool
  for tool in vde_switch wirefilter ip openssl python3 /usr/sbin/vsftpd; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed"; return; }
  done
  local probe=pelluxprobe$$
  if ! ip netns add "$probe" 2>/dev/null; then
    echo "network namespaces cannot be made here (not root, or no CAP_SYS_ADMIN)"; return
  fi
  ip netns del "$probe"
  [ -c /dev/net/tun ] || echo "no /dev/net/tun for the wire's tap devices"
}

in_client() { ip netns exec "$lab_client_ns" "$@"; }

lab_vsftpd_conf() {  # PORT PASV-MIN PASV-MAX NAME, then extra lines on stdin
  cat <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$1
pasv_address=$lab_address
pasv_min_port=$2
pasv_max_port=$3
background=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
run_as_launching_user=YES
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
anon_root=$lab_root
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_umask=022
secure_chroot_dir=$lab_dir/empty
pasv_enable=YES
connect_from_port_20=NO
xferlog_enable=YES
xferlog_std_format=NO
dirmessage_enable=NO
max_clients=0
max_per_ip=0
idle_session_timeout=60
data_connection_timeout=60
vsftpd_log_file=$lab_dir/$4.log
CONF
  cat
}

lab_start() {
  lab_dir=$(mktemp -d /tmp/pellux-netfaults.XXXXXX)
  local tag=pnf$$
  lab_client_ns=${tag}c; lab_server_ns=${tag}s
  trap lab_stop EXIT
  trap 'exit 130' INT TERM
  lab_root=$lab_dir/root
  mkdir -p "$lab_root" "$lab_dir/empty"
  chmod 777 "$lab_root"

  vde_switch -s "$lab_dir/switch1" -t "${tag}a" -d -p "$lab_dir/switch1.pid" </dev/null >/dev/null 2>&1 &&
  vde_switch -s "$lab_dir/switch2" -t "${tag}b" -d -p "$lab_dir/switch2.pid" </dev/null >/dev/null 2>&1 &&
  wirefilter -v "$lab_dir/switch1:$lab_dir/switch2" "$@" --daemon --pidfile "$lab_dir/wire.pid" \
    </dev/null >"$lab_dir/wire.log" 2>&1 || { echo "the vde wire did not start"; return 1; }
  ip netns add "$lab_client_ns" && ip netns add "$lab_server_ns" || return 1
  ip link set "${tag}a" netns "$lab_client_ns" && ip link set "${tag}b" netns "$lab_server_ns" ||
    return 1
  ip -n "$lab_client_ns" addr add 10.79.0.1/24 dev "${tag}a"
  ip -n "$lab_server_ns" addr add "$lab_address/24" dev "${tag}b"
  ip -n "$lab_client_ns" link set lo up; ip -n "$lab_client_ns" link set "${tag}a" up
  ip -n "$lab_server_ns" link set lo up; ip -n "$lab_server_ns" link set "${tag}b" up

  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$lab_address" \
    -keyout "$lab_dir/key.pem" -out "$lab_dir/cert.pem" >/dev/null 2>&1 || return 1
  lab_vsftpd_conf "$lab_port" 30000 30031 plain </dev/null >"$lab_dir/plain.conf"
  lab_vsftpd_conf "$lab_tls_port" 30040 30071 tls >"$lab_dir/tls.conf" <<TLS
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file=$lab_dir/cert.pem
rsa_private_key_file=$lab_dir/key.pem
TLS
  local name
  for name in plain tls; do
    # ip execs the server, so $! is the server's own pid.
    ip netns exec "$lab_server_ns" /usr/sbin/vsftpd "$lab_dir/$name.conf" </dev/null \
      >"$lab_dir/$name.out" 2>&1 &
    lab_pids+=($!)
  done
  lab_url=ftp://anonymous:pellux@$lab_address:$lab_port
  lab_tls_url=ftpes://anonymous:pellux@$lab_address:$lab_tls_port
  lab_proxy || return 1
}

lab_proxy() {
  if [ -n "$lab_proxy_pid" ]; then
    kill "$lab_proxy_pid" 2>/dev/null; wait "$lab_proxy_pid" 2>/dev/null
  fi
  local cuts=()
  [ -n "${1:-}" ] && cuts=(--cut-every "$1" --seed "${2:-1}")
  : >"$lab_dir/proxy.log"
  ip netns exec "$lab_server_ns" "$lab_python" "$lab_here/fault_proxy.py" --listen "$lab_address" \
    --control "$lab_port,$lab_tls_port" --data 30000-30031,30040-30071 "${cuts[@]}" \
    </dev/null >"$lab_dir/proxy.log" 2>&1 &
  lab_proxy_pid=$!
  # Ready once both servers greet through the proxy and the wire (20 s at most).
  local port
  for port in "$lab_port" "$lab_tls_port"; do
    for _ in $(seq 200); do
      in_client timeout 2 bash -c \
        "exec 3<>/dev/tcp/$lab_address/$port && head -c 3 <&3 | grep -q 220" 2>/dev/null && break
      sleep 0.1
    done || true
    in_client timeout 2 bash -c "exec 3<>/dev/tcp/$lab_address/$port && head -c 3 <&3 |
      grep -q 220" 2>/dev/null || { echo "no greeting on port $port through the wire"; cat "$lab_dir"/*.out "$lab_dir/proxy.log"; return 1; }
  done
}

lab_cuts() { grep -c '^cut ' "$lab_dir/proxy.log"; }
