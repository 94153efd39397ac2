#!/usr/bin/env bash
# Folder transfers on loopback: a survey job of 300 files of 4 KiB and one of
# 100 MiB, downloaded and uploaded by peltool ftp sync (1 and 4 connections),
# by Debian's curl (its [000-299] globbing, one run) and by lftp's mirror (1
# and 4 connections), all against the same vsftpd; then a second peltool run
# over the unchanged tree. For each run: the time and the commands the server
# got per file (from vsftpd's protocol log: each command is one round trip).
#
# vsftpd is started here on 127.0.0.1 and a free port with a configuration of
# its own in a temporary folder, serving the anonymous user as the launching
# user without chroot (so names are real paths), and stopped by its PID.
#
#   bench/ftp_sync.sh <build-dir> [small-files] [large-MiB]
#   bench/ftp_sync.sh build 300 100
set -euo pipefail

build=${1:?usage: ftp_sync.sh <build-dir> [small-files] [large-MiB]}
small=${2:-300}
large_mib=${3:-100}
peltool="$build/tools/peltool"
[ -x "$peltool" ] || { echo "build peltool first: $peltool" >&2; exit 1; }
vsftpd=${PELTOOLS_TEST_SERVERS:-/opt/peltools-test-servers}/usr/sbin/vsftpd
[ -x "$vsftpd" ] || vsftpd=$(command -v vsftpd) ||
  { echo "vsftpd not found: run scripts/test-servers.sh" >&2; exit 1; }
command -v lftp >/dev/null || { echo "lftp not found (apt-get install lftp)" >&2; exit 1; }

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/peltools-syncbench-XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home/job" "$work/empty" "$work/src/job"
chmod 555 "$work/empty"
for i in $(seq -f %03g 0 $((small - 1))); do head -c 4096 /dev/urandom >"$work/src/job/f$i.bin"; done
head -c "$((large_mib * 1048576))" /dev/urandom >"$work/src/job/large.bin"
cp -a "$work/src/job/." "$work/home/job/"
files=$((small + 1))

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
pasv_address=127.0.0.1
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
"$vsftpd" "$work/vsftpd.conf" &
pid=$!
for _ in $(seq 100); do
  curl -s --max-time 1 "ftp://127.0.0.1:$port/" -o /dev/null && break
  sleep 0.05
done

url="ftp://anonymous@127.0.0.1:$port/%2F${work#/}/home"
export PELTOOL_FTP_PASSWORD=bench@
# Runs a client; prints its time and the server's commands per file.
measure() {
  local name=$1
  shift
  local before after start end
  before=$(grep -c 'FTP command:' "$work/vsftpd.log" || true)
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/err" || { echo "$name failed:" >&2; cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  after=$(grep -c 'FTP command:' "$work/vsftpd.log" || true)
  awk -v n="$name" -v s="$start" -v e="$end" -v c=$((after - before)) -v f="$files" \
    'BEGIN { printf "| %-34s | %7.2f s | %6d | %6.2f |\n", n, e - s, c, c / f }'
}
fresh() { rm -rf "$work/out" "$work/home/up"; mkdir -p "$work/out" "$work/home/up"; }

echo "job: $small files of 4 KiB and one of $large_mib MiB; vsftpd on 127.0.0.1:$port"
echo "| client | time | commands | per file |"
echo "|---|---|---|---|"
for n in 1 4; do
  fresh
  measure "peltool sync down, $n conn." "$peltool" ftp sync "$url/job" "$work/out/job" --parallel $n -q
  diff -r "$work/src/job" "$work/out/job"
  measure "peltool sync down again, $n conn." "$peltool" ftp sync "$url/job" "$work/out/job" --parallel $n -q
  measure "peltool sync up, $n conn." "$peltool" ftp sync "$work/src/job" "$url/up/job" --parallel $n -q
  diff -r "$work/src/job" "$work/home/up/job"
  measure "peltool sync up again, $n conn." "$peltool" ftp sync "$work/src/job" "$url/up/job" --parallel $n -q
done
fresh
last=$(printf %03d $((small - 1)))
measure "curl down (globbing, 1 run)" curl -s --ftp-pasv \
  "ftp://127.0.0.1:$port/%2F${work#/}/home/job/f[000-$last].bin" -o "$work/out/f#1.bin" \
  "ftp://127.0.0.1:$port/%2F${work#/}/home/job/large.bin" -o "$work/out/large.bin"
diff -r "$work/src/job" "$work/out"
fresh
measure "curl up (globbing, 1 run)" bash -c "cd '$work/src/job' && curl -s --ftp-create-dirs -T '{$(cd "$work/src/job" && ls | paste -sd,)}' 'ftp://127.0.0.1:$port/%2F${work#/}/home/up/job/'"
for n in 1 4; do
  fresh
  measure "lftp mirror down, $n conn." lftp -u anonymous,bench@ -p "$port" -e "set ftp:passive-mode on; mirror --parallel=$n $work/home/job $work/out/job; quit" 127.0.0.1
  measure "lftp mirror up, $n conn." lftp -u anonymous,bench@ -p "$port" -e "set ftp:passive-mode on; mirror -R --parallel=$n $work/src/job $work/home/up/job; quit" 127.0.0.1
done
