#!/usr/bin/env bash
# Download throughput on loopback: FtpGetFile (its private client, active mode),
# a client with a 64 KiB buffer (passive and active), and Debian's curl
# (passive and active) on the same file from the same server.
#
# The server is Debian's vsftpd, started here with a configuration of its own
# in a temporary folder, serving a sparse file to the anonymous user on
# 127.0.22.1:21 (FtpGetFile always uses port 21, so this needs root). No
# system configuration is read or changed; vsftpd is stopped by its PID. It
# serves the anonymous user as the launching user, without a chroot (a fresh
# system has no "ftp" account), so the client names the file by its real path.
#
#   bench/ftp_download.sh <build-dir> [size-in-MiB] [repetitions]
#   bench/ftp_download.sh build 1024 3
set -euo pipefail

build=${1:?usage: ftp_download.sh <build-dir> [size-in-MiB] [repetitions]}
size_mib=${2:-1024}
reps=${3:-3}
host=${PELTOOLS_BENCH_FTP_HOST:-127.0.22.1}
bench="$build/bench/ftp_download_bench"

[ "$(id -u)" = 0 ] || { echo "needs root (vsftpd on port 21)" >&2; exit 1; }
[ -x "$bench" ] || { echo "build the target ftp_download_bench first: $bench" >&2; exit 1; }
# scripts/test-servers.sh unpacks vsftpd there; an installed one works too.
vsftpd=${PELTOOLS_TEST_SERVERS:-/opt/peltools-test-servers}/usr/sbin/vsftpd
[ -x "$vsftpd" ] || vsftpd=$(command -v vsftpd) ||
  { echo "vsftpd not found: run scripts/test-servers.sh" >&2; exit 1; }

# Memory-backed where possible, so that the disc is not what is measured.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/peltools-ftpbench-XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# vsftpd insists on a root-owned anonymous root that nobody may write to, and
# on an empty folder for its unprivileged child.
mkdir -p "$work/root" "$work/empty" "$work/out"
chmod 755 "$work" "$work/root"
chmod 555 "$work/empty"
truncate -s "${size_mib}M" "$work/root/big.bin"
chmod 644 "$work/root/big.bin"
chmod 555 "$work/root"

cat >"$work/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=$host
listen_port=21
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$work/root
local_enable=NO
write_enable=NO
pasv_enable=YES
port_enable=YES
connect_from_port_20=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=$work/empty
ftp_username=$(id -un)
run_as_launching_user=YES
xferlog_enable=NO
vsftpd_log_file=$work/vsftpd.log
use_sendfile=YES
anon_max_rate=0
data_connection_timeout=60
EOF

"$vsftpd" "$work/vsftpd.conf" &
pid=$!
for _ in $(seq 100); do
  if curl -s --max-time 1 "ftp://$host/" -o /dev/null; then break; fi
  sleep 0.05
done

bytes=$(stat -c %s "$work/root/big.bin")
echo "file: $size_mib MiB from vsftpd on $host:21 (pid $pid), into $work/out"

PELTOOLS_BENCH_FTP_HOST=$host PELTOOLS_BENCH_FTP_PORT=21 PELTOOLS_BENCH_FTP_REMOTE="$work/root/big.bin" \
PELTOOLS_BENCH_FTP_LOCAL="$work/out/client.bin" \
  "$bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>&1 | sed 's/^/  /'

for mode in passive active; do
  flag=()
  [ "$mode" = active ] && flag=(-P -)

  for _ in $(seq "$reps"); do
    rm -f "$work/out/curl.bin"
    speed=$(curl -s "${flag[@]}" "ftp://$host/big.bin" -o "$work/out/curl.bin" -w '%{speed_download}')
    [ "$(stat -c %s "$work/out/curl.bin")" = "$bytes" ] || { echo "curl: short download" >&2; exit 1; }
    echo "  curl $mode: $(awk -v s="$speed" 'BEGIN { printf "%.0f MB/s (%.0f MiB/s)", s / 1e6, s / 1048576 }')"
  done
done
