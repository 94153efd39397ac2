#!/usr/bin/env bash
# Download throughput over TLS on loopback: a client with a 64 KiB buffer
# (passive, TLS on control and data) and Debian's curl --ssl-reqd (passive)
# on the same file from the same server.
#
# The server is Debian's vsftpd with forced TLS and session reuse, started
# here with a configuration, a CA and a certificate of its own (made by the
# openssl command) in a temporary folder, serving a sparse file to the
# anonymous user on a free loopback port. No system configuration is read or
# changed; vsftpd is stopped by its PID. vsftpd needs root. It serves the
# anonymous user as the launching user, without a chroot (a fresh system has
# no "ftp" account), so the client names the file by its real path.
#
#   bench/ftp_tls_download.sh <build-dir> [size-in-MiB] [repetitions]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: ftp_tls_download.sh <build-dir> [size-in-MiB] [repetitions]}
size_mib=${2:-1024}
reps=${3:-3}
host=${PELTOOLS_BENCH_FTPS_HOST:-127.0.0.1}
bench="$build/bench/ftp_tls_download_bench"
# scripts/test-servers.sh unpacks vsftpd there; an installed one works too.
vsftpd=${PELTOOLS_TEST_SERVERS:-/opt/peltools-test-servers}/usr/sbin/vsftpd
[ -x "$vsftpd" ] || vsftpd=$(command -v vsftpd) ||
  { echo "vsftpd not found: run scripts/test-servers.sh" >&2; exit 1; }

[ "$(id -u)" = 0 ] || { echo "needs root (vsftpd)" >&2; exit 1; }
[ -x "$bench" ] || { echo "build the target ftp_tls_download_bench first: $bench" >&2; exit 1; }

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/peltools-ftpsbench-XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root" "$work/empty" "$work/out" "$work/certs"
chmod 755 "$work" "$work/root"
chmod 555 "$work/empty"
truncate -s "${size_mib}M" "$work/root/big.bin"
chmod 644 "$work/root/big.bin"
chmod 555 "$work/root"
bash tests/support/make-test-certificates.sh "$work/certs"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("'"$host"'", 0)); print(s.getsockname()[1])')

cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=$host
listen_port=$port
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
anon_max_rate=0
data_connection_timeout=60
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file=$work/certs/good.pem
rsa_private_key_file=$work/certs/server.key
CONF

"$vsftpd" "$work/vsftpd.conf" &
pid=$!
ca=$work/certs/ca.pem
for _ in $(seq 100); do
  if curl -s --max-time 1 --ssl-reqd --cacert "$ca" "ftp://$host:$port/" -o /dev/null; then break; fi
  sleep 0.05
done

bytes=$(stat -c %s "$work/root/big.bin")
echo "file: $size_mib MiB from vsftpd with TLS on $host:$port (pid $pid), into $work/out"

PELTOOLS_BENCH_FTPS_HOST=$host PELTOOLS_BENCH_FTPS_PORT=$port PELTOOLS_BENCH_FTPS_CAFILE=$ca \
PELTOOLS_BENCH_FTPS_REMOTE="$work/root/big.bin" PELTOOLS_BENCH_FTPS_LOCAL="$work/out/client.bin" \
  "$bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>&1 | sed 's/^/  /'

for _ in $(seq "$reps"); do
  rm -f "$work/out/curl.bin"
  speed=$(curl -s --ssl-reqd --cacert "$ca" "ftp://$host:$port/big.bin" -o "$work/out/curl.bin" \
    -w '%{speed_download}')
  [ "$(stat -c %s "$work/out/curl.bin")" = "$bytes" ] || { echo "curl: short download" >&2; exit 1; }
  echo "  curl --ssl-reqd passive: $(awk -v s="$speed" 'BEGIN { printf "%.0f MB/s (%.0f MiB/s)", s / 1e6, s / 1048576 }')"
done
