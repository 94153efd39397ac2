#!/usr/bin/env bash
# Provides Debian's vsftpd and ProFTPD to the tests without installing either
# package: the two conflict as installed packages and vsftpd's starts a system
# service. Both .debs are fetched with `apt-get download` and unpacked with
# `dpkg-deb -x` into one private folder; only their shared-library
# dependencies are installed with apt-get. Tests start the servers themselves,
# each with a configuration of its own, on loopback ports they pick.
#
#   scripts/test-servers.sh [folder]
#
# The folder is the first argument, else $PELTOOLS_TEST_SERVERS, else
# /opt/peltools-test-servers. The tests look there (same variable, same
# default; the CMake cache variable PELTOOLS_TEST_SERVERS sets it for a build).
# Afterwards the folder holds usr/sbin/vsftpd, usr/sbin/proftpd and
# usr/lib/proftpd/*.so, and a file "ready" naming the package versions.
set -euo pipefail

dest=${1:-${PELTOOLS_TEST_SERVERS:-/opt/peltools-test-servers}}
packages=(vsftpd proftpd-core proftpd-mod-crypto)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

versions=$(apt-cache policy "${packages[@]}" 2>/dev/null | awk '/^[^ ]/ { p = $1 } /Candidate:/ { print p, $2 }')
if [ -f "$dest/ready" ] && [ -x "$dest/usr/sbin/vsftpd" ] && [ -x "$dest/usr/sbin/proftpd" ] &&
   [ -n "$versions" ] && [ "$(cat "$dest/ready")" = "$versions" ]; then
  echo "test servers: up to date in $dest"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/peltools-test-servers-XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt's download user must be able to write into the folder.
chmod 777 "$work"
if ! (cd "$work" && apt-get download -qq "${packages[@]}" 2>/dev/null); then
  $SUDO apt-get update -qq
  (cd "$work" && apt-get download -qq "${packages[@]}")
fi

# Shared libraries the binaries need (the lib* packages among the Depends).
libs=()
for deb in "$work"/*.deb; do
  deps=$(dpkg-deb -f "$deb" Depends Pre-Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/^ *//; s/ *$//; s/^Depends: *//; s/^Pre-Depends: *//')
  while read -r d; do
    case "$d" in lib*) libs+=("${d%%:*}") ;; esac
  done <<<"$deps"
done
missing=()
for p in $(printf '%s\n' "${libs[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "test servers: installing libraries ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

$SUDO mkdir -p "$dest"
$SUDO rm -rf "$dest/usr" "$dest/etc" "$dest/lib" "$dest/ready"
for deb in "$work"/*.deb; do
  $SUDO dpkg-deb -x "$deb" "$dest"
done
"$dest/usr/sbin/vsftpd" -v </dev/null >/dev/null 2>&1 || true
"$dest/usr/sbin/proftpd" --version >/dev/null
echo "$versions" | $SUDO tee "$dest/ready" >/dev/null
echo "test servers: $(echo "$versions" | tr '\n' ' ')in $dest"
