# shellcheck shell=bash
# Sourced by the benchmark scripts: installs the packages they drive when missing, builds the
# release program into $pellux and defines vsftpd_conf. Arguments: package:path pairs, the path
# telling whether the package is there.
need=()
for pkg in "$@"; do
  [ -x "${pkg#*:}" ] || need+=("${pkg%%:*}")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELLUX_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target pellux >/dev/null
pellux=$PWD/build-bench/pellux

# vsftpd_conf ADDRESS PORT ROOT PASV-MIN PASV-MAX EMPTY-DIR: the anonymous, foreground vsftpd
# configuration the benchmarks share, on standard output; callers append their own lines.
vsftpd_conf() {
  cat <<CONF
listen=YES
listen_address=$1
listen_port=$2
background=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
anonymous_enable=YES
local_enable=NO
anon_root=$3
no_anon_password=YES
pasv_enable=YES
pasv_min_port=$4
pasv_max_port=$5
connect_from_port_20=NO
xferlog_enable=NO
dirmessage_enable=NO
max_clients=0
max_per_ip=0
secure_chroot_dir=$6
pam_service_name=vsftpd
CONF
}
