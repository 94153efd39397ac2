#!/usr/bin/env bash
# Folder transfers over an emulated wide-area link: a survey job of small
# files and one large file, downloaded and uploaded by peltool ftp sync (1 and
# 4 connections, then a second run over the unchanged tree), by Debian's curl
# (its [000-NNN] globbing in one run; -T "{...}" for the upload) and by lftp's
# mirror (1 and 4 connections), all against one vsftpd.
#
#   bench/ftp_sync_wan.sh <build-dir> [small-files] [large-MiB] [delays-ms]
#   bench/ftp_sync_wan.sh build-rel 300 100 "25 100"   # the full figures (long)
#
# For each one-way delay (25 ms each way is a 50 ms round trip) it makes the
# link of tests/support/wan-link.sh (as root), starts vsftpd in the server's
# namespace (a configuration of its own in a temporary folder, anonymous user
# as the launching user, no chroot, protocol log on) and runs every client in
# the client's namespace. Each row: seconds, seconds per file, round trips per
# file (time per file / round-trip time) and the commands the server got per
# file (from vsftpd's protocol log). vsftpd has no HASH, so peltool runs with
# --no-verify (verification would change nothing there anyway).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

if [ "${1:-}" = --inside ]; then
  shift
  peltool=$1 small=$2 large_mib=$3
  vsftpd=${PELTOOLS_TEST_SERVERS:-/opt/peltools-test-servers}/usr/sbin/vsftpd
  [ -x "$vsftpd" ] || vsftpd=$(command -v vsftpd)
  base=/dev/shm
  [ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
  work=$(mktemp -d "$base/peltools-syncwan-XXXXXX")
  pid=
  cleanup() {
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
  }
  trap cleanup EXIT
  host=$PELTOOLS_WAN_SERVER_ADDR
  rtt=$((2 * PELTOOLS_WAN_DELAY_MS))
  in_client() { ip netns exec "$PELTOOLS_WAN_CLIENT_NS" "$@"; }

  mkdir -p "$work/home/job" "$work/empty" "$work/src/job"
  chmod 555 "$work/empty"
  for i in $(seq -f %03g 0 $((small - 1))); do head -c 4096 /dev/urandom >"$work/src/job/f$i.bin"; done
  head -c "$((large_mib * 1048576))" /dev/urandom >"$work/src/job/large.bin"
  cp -a "$work/src/job/." "$work/home/job/"
  files=$((small + 1))
  port=2121
  cat >"$work/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=$host
pasv_address=$host
listen_port=$port
background=NO
run_as_launching_user=YES
anonymous_enable=YES
ftp_username=$(id -un)
no_anon_password=YES
anon_root=$work/home
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_umask=022
pasv_enable=YES
port_enable=YES
connect_from_port_20=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=$work/empty
max_clients=50
max_per_ip=50
log_ftp_protocol=YES
xferlog_enable=YES
xferlog_std_format=NO
vsftpd_log_file=$work/vsftpd.log
use_localtime=NO
EOF
  ip netns exec "$PELTOOLS_WAN_SERVER_NS" "$vsftpd" "$work/vsftpd.conf" &
  pid=$!
  for _ in $(seq 100); do
    in_client curl -s --max-time 2 "ftp://$host:$port/" -o /dev/null && break
    sleep 0.1
  done

  path="%2F${work#/}/home"
  url="ftp://anonymous@$host:$port/$path"
  export PELTOOL_FTP_PASSWORD=bench@
  measure() { # name command...: one row
    local name=$1
    shift
    local before after start end
    before=$(grep -c 'FTP command:' "$work/vsftpd.log" || true)
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/err" || { echo "$name failed:" >&2; cat "$work/err" >&2; exit 1; }
    end=$(date +%s.%N)
    after=$(grep -c 'FTP command:' "$work/vsftpd.log" || true)
    awk -v n="$name" -v s="$start" -v e="$end" -v c=$((after - before)) -v f="$files" -v rtt="$rtt" \
      'BEGIN { printf "| %d ms | %-34s | %8.2f | %7.3f | %6.2f | %6d | %6.2f |\n",
        rtt, n, e - s, (e - s) / f, 1000 * (e - s) / f / rtt, c, c / f }'
  }
  fresh() { rm -rf "$work/out" "$work/home/up"; mkdir -p "$work/out" "$work/home/up"; }

  echo "job: $small files of 4 KiB and one of $large_mib MiB; vsftpd at $host:$port, round trip $rtt ms"
  for n in 1 4; do
    fresh
    measure "peltool sync down, $n conn." in_client "$peltool" ftp sync "$url/job" "$work/out/job" --parallel $n --no-verify -q
    diff -r "$work/src/job" "$work/out/job"
    measure "peltool sync down again, $n conn." in_client "$peltool" ftp sync "$url/job" "$work/out/job" --parallel $n --no-verify -q
    measure "peltool sync up, $n conn." in_client "$peltool" ftp sync "$work/src/job" "$url/up/job" --parallel $n --no-verify -q
    diff -r "$work/src/job" "$work/home/up/job"
    measure "peltool sync up again, $n conn." in_client "$peltool" ftp sync "$work/src/job" "$url/up/job" --parallel $n --no-verify -q
  done
  fresh
  last=$(printf %03d $((small - 1)))
  measure "curl down (globbing, 1 run)" in_client curl -s -S --ftp-pasv \
    "ftp://$host:$port/$path/job/f[000-$last].bin" -o "$work/out/f#1.bin" \
    "ftp://$host:$port/$path/job/large.bin" -o "$work/out/large.bin"
  diff -r "$work/src/job" "$work/out"
  fresh
  list=$(cd "$work/src/job" && ls | paste -sd,)
  measure "curl up (-T {...}, 1 run)" in_client bash -c \
    "cd '$work/src/job' && curl -s -S --ftp-create-dirs -T '{$list}' 'ftp://$host:$port/$path/up/job/'"
  diff -r "$work/src/job" "$work/home/up/job"
  for n in 1 4; do
    fresh
    measure "lftp mirror down, $n conn." in_client lftp -u anonymous,bench@ -p "$port" \
      -e "set ftp:passive-mode on; set net:max-retries 1; mirror --parallel=$n $work/home/job $work/out/job; quit" "$host"
    diff -r "$work/src/job" "$work/out/job"
    measure "lftp mirror up, $n conn." in_client lftp -u anonymous,bench@ -p "$port" \
      -e "set ftp:passive-mode on; set net:max-retries 1; mirror -R --parallel=$n $work/src/job $work/home/up/job; quit" "$host"
    diff -r "$work/src/job" "$work/home/up/job"
  done
  exit 0
fi

build=${1:?usage: ftp_sync_wan.sh <build-dir> [small-files] [large-MiB] [delays-ms]}
small=${2:-300}
large_mib=${3:-100}
delays=${4:-25 100}
peltool=$(cd "$build" && pwd)/tools/peltool
[ -x "$peltool" ] || { echo "build peltool first: $peltool" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "needs root (network namespaces)" >&2; exit 1; }
command -v lftp >/dev/null || { echo "lftp not found (apt-get install lftp)" >&2; exit 1; }
echo "| round trip | client | s | s / file | round trips / file | commands | commands / file |"
echo "|---|---|---|---|---|---|---|"
for delay in $delays; do
  bash "$root/tests/support/wan-link.sh" --delay "$delay" -- \
    bash "$here/ftp_sync_wan.sh" --inside "$peltool" "$small" "$large_mib"
done
