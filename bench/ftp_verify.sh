#!/usr/bin/env bash
# The cost of a verified download beside an unverified one: one file from
# Debian's ProFTPD with mod_digest on the loopback, downloaded by a client
# without verification, then with it (the server hashes the file for HASH,
# the client hashes what arrives), and the client's digest of the local copy
# alone. Real time is the whole download, CPU time the client's.
#
# ProFTPD runs with a configuration of its own in a temporary folder (memory
# backed where possible), with one user in its own password file, on a free
# port of 127.0.0.1, and is stopped by its PID.
#
#   bench/ftp_verify.sh <build-dir> [size-in-MiB] [repetitions]
#   bench/ftp_verify.sh build 1024 3
set -euo pipefail

build=${1:?usage: ftp_verify.sh <build-dir> [size-in-MiB] [repetitions]}
size_mib=${2:-1024}
reps=${3:-3}
bench="$build/bench/ftp_verify_bench"
servers=${PELTOOLS_TEST_SERVERS:-/opt/peltools-test-servers}
proftpd=$servers/usr/sbin/proftpd

[ -x "$bench" ] || { echo "build the target ftp_verify_bench first: $bench" >&2; exit 1; }
[ -x "$proftpd" ] || { echo "ProFTPD not found: run scripts/test-servers.sh" >&2; exit 1; }

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/peltools-verifybench-XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/out" "$work/run"
chmod 755 "$work" "$work/home"
# Random bytes: a digest of zeros would be no harder, but a sparse file
# would spare the server its reads.
head -c "$((size_mib * 1048576))" /dev/urandom >"$work/home/big.bin"

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
hash=$(/usr/bin/python3 -c 'import crypt; print(crypt.crypt("bench", crypt.mksalt(crypt.METHOD_SHA512)))' 2>/dev/null)
echo "bench:$hash:$(id -u):$(id -g)::$work/home:/bin/sh" >"$work/passwd"
echo "$(id -gn):x:$(id -g):bench" >"$work/group"
chmod 600 "$work/passwd" "$work/group"
root_lines=
[ "$(id -u)" = 0 ] && root_lines=$'RootLogin on\nDefaultRoot ~'
cat >"$work/proftpd.conf" <<EOF
ServerType standalone
ServerName "peltools bench"
DefaultAddress 127.0.0.1
Port $port
SocketBindTight on
UseIPv6 off
ModulePath $servers/usr/lib/proftpd
LoadModule mod_digest.c
DigestEngine on
DigestCache off
User $(id -un)
Group $(id -gn)
PidFile $work/run/pid
ScoreboardFile $work/run/scoreboard
DelayEngine off
WtmpLog off
UseReverseDNS off
AuthPAM off
AuthOrder mod_auth_file.c
AuthUserFile $work/passwd
AuthGroupFile $work/group
RequireValidShell off
$root_lines
AllowOverwrite on
TimeoutIdle 600
TimeoutNoTransfer 600
SystemLog $work/system.log
EOF

"$proftpd" --nodaemon --config "$work/proftpd.conf" >"$work/out.log" 2>&1 &
pid=$!
for _ in $(seq 200); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.05
done
remote=/big.bin
[ "$(id -u)" = 0 ] || remote=$work/home/big.bin

echo "file: $size_mib MiB from ProFTPD with mod_digest on 127.0.0.1:$port (pid $pid), into $work/out"
PELTOOLS_BENCH_FTP_HOST=127.0.0.1 PELTOOLS_BENCH_FTP_PORT=$port PELTOOLS_BENCH_FTP_USER=bench \
PELTOOLS_BENCH_FTP_PASSWORD=bench PELTOOLS_BENCH_FTP_REMOTE="$remote" \
PELTOOLS_BENCH_FTP_LOCAL="$work/out/client.bin" \
  "$bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>&1 | sed 's/^/  /'
# The same digest by Debian's coreutils, for comparison.
start=$(date +%s.%N)
sha256sum "$work/home/big.bin" >/dev/null
echo "  sha256sum of the file: $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f ms", (b - a) * 1000 }')"
