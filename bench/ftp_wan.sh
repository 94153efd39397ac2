#!/usr/bin/env bash
# FTP over an emulated wide-area link, beside curl and lftp: many small files
# and one large file, downloaded and uploaded, at two round-trip times.
#
#   bench/ftp_wan.sh <build-dir> [small-count] [small-KiB] [large-MiB] [delays-ms]
#   bench/ftp_wan.sh build 300 4 100 "25 100"      # the full figures (long)
#
# For each one-way delay (25 ms each way is a 50 ms round trip) it makes the
# link of tests/support/wan-link.sh (as root), starts pyftpdlib in the
# server's namespace and runs, in the client's namespace:
#   - the library: bench/ftp_wan_client (one logon, every file through one
#     CFTPClient, passive mode with EPSV, resume on as by default);
#   - curl: every file in one curl run (curl keeps the connection);
#   - lftp (where installed): every file in one lftp session.
# Each line of the table gives seconds, milliseconds per file and round
# trips per file (time per file / round-trip time; for the library also the
# commands it sent per file). Set PELTOOLS_WAN_CLIENT to compare another
# build of ftp_wan_client (such as one linked against an older library), and
# PELTOOLS_WAN_LIBRARY_ONLY=1 for its rows alone. curl's and lftp's times
# include their logon (a few round trips over all the files); the library's
# do not.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

if [ "${1:-}" = --inside ]; then
  shift
  client=$1 count=$2 kib=$3 mib=$4
  work=$(mktemp -d "${TMPDIR:-/tmp}/peltools-wanbench.XXXXXX")
  server_pid=
  finish() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
  }
  trap finish EXIT
  mkdir -p "$work/home/small" "$work/home/up" "$work/local"
  for i in $(seq 0 $((count - 1))); do
    head -c $((kib * 1024)) /dev/urandom >"$work/home/small/f$i"
    cp "$work/home/small/f$i" "$work/local/f$i"
  done
  # Named for ftp_wan_client, which numbers its files: big0.
  head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/home/big0"
  cp "$work/home/big0" "$work/local/big0"
  ip netns exec "$PELTOOLS_WAN_SERVER_NS" /usr/bin/python3 -u "$root/tests/support/ftpserver.py" \
    --host "$PELTOOLS_WAN_SERVER_ADDR" --port 2121 --user bench --password bench \
    --home "$work/home" --log "$work/server.log" >"$work/ready" &
  server_pid=$!
  for _ in $(seq 1 100); do grep -q READY "$work/ready" 2>/dev/null && break; sleep 0.1; done
  grep -q READY "$work/ready" || { echo "server did not start" >&2; exit 1; }

  rtt=$((2 * PELTOOLS_WAN_DELAY_MS))
  host=$PELTOOLS_WAN_SERVER_ADDR
  url="ftp://$host:2121"
  in_client() { ip netns exec "$PELTOOLS_WAN_CLIENT_NS" "$@"; }
  row() { # tool what files seconds [commands]
    awk -v t="$1" -v w="$2" -v n="$3" -v s="$4" -v c="${5:--}" -v rtt="$rtt" 'BEGIN {
      printf "| %d ms | %-8s | %-22s | %8.2f | %9.1f | %6.2f | %s |\n",
        rtt, t, w, s, 1000 * s / n, 1000 * s / n / rtt, c }'
  }
  timed() { # seconds a command took
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; echo "failed: $*" >&2; return 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc
  }
  clean_down() { rm -rf "$work/down" && mkdir -p "$work/down"; }
  clean_up() { rm -rf "$work/home/up" && mkdir -p "$work/home/up"; }
  check() { # a b: same bytes
    cmp -s "$1" "$2" || { echo "DIFFERENT: $1 $2" >&2; exit 1; }
  }
  small="$count x $kib KiB"
  large="1 x $mib MiB"
  export PELTOOL_FTP_PASSWORD=bench

  # The library.
  for dir in get put; do
    clean_down
    clean_up
    if [ $dir = get ]; then
      out=$(in_client "$client" get "$host" 2121 bench "$count" small/f "$work/down/f")
      check "$work/home/small/f$((count - 1))" "$work/down/f$((count - 1))"
    else
      out=$(in_client "$client" put "$host" 2121 bench "$count" up/f "$work/local/f")
      check "$work/local/f$((count - 1))" "$work/home/up/f$((count - 1))"
    fi
    s=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$out")
    c=$(sed -n 's/.*commands_per_file=\([0-9.]*\).*/\1/p' <<<"$out")
    row library "$dir $small" "$count" "$s" "$c"
  done
  clean_down
  s=$(timed in_client "$client" get "$host" 2121 bench 1 big "$work/down/big")
  check "$work/home/big0" "$work/down/big0"
  row library "get $large" 1 "$s"
  clean_up
  s=$(timed in_client "$client" put "$host" 2121 bench 1 up/big "$work/local/big")
  check "$work/local/big0" "$work/home/up/big0"
  row library "put $large" 1 "$s"

  # PELTOOLS_WAN_LIBRARY_ONLY: the library's rows alone (another build).
  [ -n "${PELTOOLS_WAN_LIBRARY_ONLY:-}" ] && exit 0

  # curl: one run, one connection, for every file.
  clean_down
  : >"$work/curl-get"
  for i in $(seq 0 $((count - 1))); do
    printf 'url = "%s/small/f%d"\noutput = "%s/down/f%d"\n' "$url" "$i" "$work" "$i" >>"$work/curl-get"
  done
  s=$(timed in_client curl -s -S --user bench:bench -K "$work/curl-get")
  check "$work/home/small/f$((count - 1))" "$work/down/f$((count - 1))"
  row curl "get $small" "$count" "$s"
  clean_up
  : >"$work/curl-put"
  for i in $(seq 0 $((count - 1))); do
    printf 'upload-file = "%s/local/f%d"\nurl = "%s/up/f%d"\n' "$work" "$i" "$url" "$i" >>"$work/curl-put"
  done
  s=$(timed in_client curl -s -S --user bench:bench -K "$work/curl-put")
  check "$work/local/f$((count - 1))" "$work/home/up/f$((count - 1))"
  row curl "put $small" "$count" "$s"
  clean_down
  s=$(timed in_client curl -s -S --user bench:bench "$url/big0" -o "$work/down/big")
  check "$work/home/big0" "$work/down/big"
  row curl "get $large" 1 "$s"
  clean_up
  s=$(timed in_client curl -s -S --user bench:bench -T "$work/local/big0" "$url/up/big")
  check "$work/local/big0" "$work/home/up/big"
  row curl "put $large" 1 "$s"

  # lftp: one session; no listing caches, no retries in the way.
  if command -v lftp >/dev/null; then
    lftp_run() { # script file
      in_client lftp -u bench,bench -e "set net:max-retries 1; set ftp:passive-mode on; \
        set cmd:fail-exit yes; source $1; quit" "$host:2121"
    }
    clean_down
    : >"$work/lftp-get"
    for i in $(seq 0 $((count - 1))); do echo "get small/f$i -o $work/down/f$i" >>"$work/lftp-get"; done
    s=$(timed lftp_run "$work/lftp-get")
    check "$work/home/small/f$((count - 1))" "$work/down/f$((count - 1))"
    row lftp "get $small" "$count" "$s"
    clean_up
    : >"$work/lftp-put"
    for i in $(seq 0 $((count - 1))); do echo "put $work/local/f$i -o up/f$i" >>"$work/lftp-put"; done
    s=$(timed lftp_run "$work/lftp-put")
    check "$work/local/f$((count - 1))" "$work/home/up/f$((count - 1))"
    row lftp "put $small" "$count" "$s"
    clean_down
    echo "get big0 -o $work/down/big" >"$work/lftp-big"
    s=$(timed lftp_run "$work/lftp-big")
    check "$work/home/big0" "$work/down/big"
    row lftp "get $large" 1 "$s"
    clean_up
    echo "put $work/local/big0 -o up/big" >"$work/lftp-bigup"
    s=$(timed lftp_run "$work/lftp-bigup")
    check "$work/local/big0" "$work/home/up/big"
    row lftp "put $large" 1 "$s"
  fi
  exit 0
fi

build=${1:?usage: ftp_wan.sh <build-dir> [small-count] [small-KiB] [large-MiB] [delays-ms]}
count=${2:-300}
kib=${3:-4}
mib=${4:-100}
delays=${5:-25 100}
client=${PELTOOLS_WAN_CLIENT:-$(cd "$build" && pwd)/bench/ftp_wan_client}
[ -x "$client" ] || { echo "build the target ftp_wan_client first: $client" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "needs root (network namespaces)" >&2; exit 1; }
echo "| round trip | tool | transfer | seconds | ms / file | round trips / file | commands / file |"
echo "|---|---|---|---|---|---|---|"
for delay in $delays; do
  bash "$root/tests/support/wan-link.sh" --delay "$delay" -- \
    bash "$here/ftp_wan.sh" --inside "$client" "$count" "$kib" "$mib"
done
