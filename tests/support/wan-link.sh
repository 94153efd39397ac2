#!/usr/bin/env bash
# An emulated wide-area link for the FTP tests and benchmarks.
#
#   tests/support/wan-link.sh [--delay MS] [--loss PERCENT] [--rate BYTES_PER_S]
#                             -- COMMAND [ARGS...]
#
# Makes two network namespaces, "server" and "client", each with one tap
# device, joined through Debian's vde2: a vde_switch in each namespace owns
# its tap, and one wirefilter between the two switches delays (MS each way,
# so the round trip is twice MS), loses and limits the bandwidth of every
# frame. Neither namespace has a route beyond the link: the addresses below
# are the only ones either side reaches. Then COMMAND runs (in the caller's
# own namespace) with these in its environment:
#
#   PELTOOLS_WAN_SERVER_NS, PELTOOLS_WAN_CLIENT_NS   namespace names (ip netns exec)
#   PELTOOLS_WAN_SERVER_ADDR, PELTOOLS_WAN_CLIENT_ADDR   their addresses
#   PELTOOLS_WAN_LINK   this script (for "partition" below)
#   PELTOOLS_WAN_DELAY_MS, PELTOOLS_WAN_LOSS, PELTOOLS_WAN_RATE   the link's figures
#
# When the link cannot be made (not root, vde2 or nftables missing, no
# /dev/net/tun), COMMAND still runs, with PELTOOLS_WAN_UNAVAILABLE naming the
# reason, so that its tests skip and say why. Everything made here (processes,
# namespaces, the temporary folder) is removed when the script ends, however
# it ends; processes still inside the namespaces then are ended by their PID.
# The exit status is COMMAND's.
#
#   tests/support/wan-link.sh partition on|off|drop-incoming|accept-incoming
#
# (from inside COMMAND) drops every frame that arrives in either namespace
# (on) or lets them through again (off), with nftables: a cut link that both
# ends see as silence. drop-incoming drops only connection attempts (TCP SYN)
# that arrive at the client: a firewall in front of the client.
set -euo pipefail

script=$(readlink -f "$0")

nft_in() {
  ip netns exec "$1" nft "${@:2}"
}

if [ "${1:-}" = partition ]; then
  : "${PELTOOLS_WAN_SERVER_NS:?partition runs inside a wan-link.sh command}"
  case "${2:-}" in
    on)
      for ns in "$PELTOOLS_WAN_SERVER_NS" "$PELTOOLS_WAN_CLIENT_NS"; do
        nft_in "$ns" add rule inet wan input iifname wan0 drop
      done
      ;;
    off)
      for ns in "$PELTOOLS_WAN_SERVER_NS" "$PELTOOLS_WAN_CLIENT_NS"; do
        nft_in "$ns" flush chain inet wan input
      done
      ;;
    drop-incoming)
      nft_in "$PELTOOLS_WAN_CLIENT_NS" add rule inet wan input iifname wan0 \
        'tcp flags & (syn | ack) == syn' drop
      ;;
    accept-incoming)
      nft_in "$PELTOOLS_WAN_CLIENT_NS" flush chain inet wan input
      ;;
    *)
      echo "wan-link.sh: partition on|off|drop-incoming|accept-incoming" >&2
      exit 2
      ;;
  esac
  exit 0
fi

delay=25
loss=0
rate=0
while [ $# -gt 0 ]; do
  case "$1" in
    --delay) delay=$2; shift 2 ;;
    --loss) loss=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "wan-link.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "wan-link.sh: no command to run (see the head of $script)" >&2; exit 2; }

unavailable=""
if [ "$(id -u)" -ne 0 ]; then
  unavailable="the emulated link needs root (network namespaces)"
elif ! command -v wirefilter >/dev/null || ! command -v vde_switch >/dev/null; then
  unavailable="vde2 (wirefilter, vde_switch) is not installed: bash scripts/setup-deps.sh --test"
elif ! command -v nft >/dev/null; then
  unavailable="nftables is not installed: bash scripts/setup-deps.sh --test"
elif [ ! -c /dev/net/tun ]; then
  unavailable="no /dev/net/tun for tap devices"
fi
if [ -n "$unavailable" ]; then
  PELTOOLS_WAN_UNAVAILABLE=$unavailable "$@"
  exit $?
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/peltools-wan.XXXXXX")
tag="pelwan$$"
server_ns="$tag-s"
client_ns="$tag-c"
server_addr=198.18.0.1
client_addr=198.18.0.2
made_ns=()

cleanup() {
  local status=$?
  set +e
  # Whatever the command left running inside the namespaces, then the link's
  # own daemons, each by its PID.
  for ns in "${made_ns[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null; done
  done
  for f in "$work"/*.pid; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null
  done
  sleep 0.2
  for ns in "${made_ns[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
  done
  for f in "$work"/*.pid; do
    [ -f "$f" ] && kill -9 "$(cat "$f")" 2>/dev/null
  done
  for ns in "${made_ns[@]}"; do ip netns delete "$ns" 2>/dev/null; done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "wan-link.sh: $*" >&2
  [ -f "$work/log" ] && tail -n 20 "$work/log" >&2
  exit 1
}

wait_for() {
  local i
  for i in $(seq 1 100); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

for side in s c; do
  ns="$tag-$side"
  ip netns add "$ns" || fail "cannot make the namespace $ns"
  made_ns+=("$ns")
  ip -n "$ns" link set lo up
  ip netns exec "$ns" vde_switch --sock "$work/sw-$side" --mgmt "$work/mgmt-$side" \
    --tap wan0 --daemon --pidfile "$work/switch-$side.pid" >>"$work/log" 2>&1 ||
    fail "vde_switch did not start in $ns"
  wait_for "$work/switch-$side.pid" || fail "vde_switch did not start in $ns"
  wait_for "$work/sw-$side/ctl" || fail "vde_switch made no socket in $ns"
  # The partition rules go into this table's input chain.
  nft_in "$ns" add table inet wan
  nft_in "$ns" add chain inet wan input '{ type filter hook input priority 0; policy accept; }'
done

filter=(wirefilter --vde-plug "$work/sw-s:$work/sw-c" --delay "$delay" --daemon
  --pidfile "$work/wirefilter.pid")
[ "$loss" != 0 ] && filter+=(--loss "$loss")
[ "$rate" != 0 ] && filter+=(--band "$rate")
"${filter[@]}" >>"$work/log" 2>&1 || fail "wirefilter did not start"
wait_for "$work/wirefilter.pid" || fail "wirefilter did not start"

ip -n "$server_ns" addr add "$server_addr/30" dev wan0
ip -n "$client_ns" addr add "$client_addr/30" dev wan0
ip -n "$server_ns" link set wan0 up
ip -n "$client_ns" link set wan0 up

# The link carries frames once both taps are up and the filter is plugged
# in: wait until a TCP connection from the client reaches the server's side.
ready=0
for i in $(seq 1 50); do
  if ip netns exec "$client_ns" bash -c \
    "exec 3<>/dev/tcp/$server_addr/9 && exec 3<&-" 2>/dev/null ||
    ip netns exec "$client_ns" ip neigh show "$server_addr" 2>/dev/null | grep -q lladdr; then
    ready=1
    break
  fi
  sleep 0.1
done
[ $ready -eq 1 ] || fail "no frame crossed the link"

export PELTOOLS_WAN_SERVER_NS=$server_ns PELTOOLS_WAN_CLIENT_NS=$client_ns
export PELTOOLS_WAN_SERVER_ADDR=$server_addr PELTOOLS_WAN_CLIENT_ADDR=$client_addr
export PELTOOLS_WAN_LINK=$script PELTOOLS_WAN_DELAY_MS=$delay PELTOOLS_WAN_LOSS=$loss
export PELTOOLS_WAN_RATE=$rate
set +e
"$@"
status=$?
set -e
exit $status
