#!/usr/bin/env bash
# Installs the Debian 12 packages that peltools needs and that are missing.
#
#   scripts/setup-deps.sh --demo   building the library and running peltool
#   scripts/setup-deps.sh [--test] the above and the tools of scripts/check.sh
#                                  (tests, benchmarks, fuzzers, FTP servers,
#                                  file, dpkg-dev, lintian and man-db for the
#                                  Debian packages, vde2, nftables and
#                                  iproute2 for the emulated wide-area link,
#                                  lftp beside curl)
#   scripts/setup-deps.sh --windows the above and the Windows cross-build of
#                                  scripts/windows-check.sh (MinGW-w64, wine64,
#                                  the Debian sources' tools)
#   scripts/setup-deps.sh --bench  --test and GDAL's ogr2ogr (gdal-bin), the
#                                  baseline of bench/run's peltool dxf rows
#
# Run it as yourself or as root. Only when something is missing does it need
# root: as root it installs directly, otherwise through sudo. Nothing it
# installs starts a service or listens on a port; the FTP servers of the tests
# are started by the tests themselves with configurations of their own.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=test
case "${1:-}" in
  --demo | demo) mode=demo ;;
  --test | test | "") mode=test ;;
  --windows | windows) mode=windows ;;
  --bench | bench) mode=bench ;;
  -h | --help)
    # The comment at the top of this file, up to its first command.
    awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"
    exit 0
    ;;
  *)
    echo "setup-deps.sh: unknown mode '$1' (--demo, --test, --windows or --bench)" >&2
    exit 2
    ;;
esac

packages=(
  build-essential cmake pkg-config
  libtinyxml-dev libgd-dev libboost-dev libboost-date-time-dev fonts-liberation
  libssl-dev zlib1g-dev
)
if [ "$mode" = test ] || [ "$mode" = windows ] || [ "$mode" = bench ]; then
  packages+=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev clang-format-14
    python3-pyftpdlib python3-ezdxf python3-pil libxml2-utils curl locales
    openssl python3-openssl
    file dpkg-dev
    vde2 nftables iproute2 lftp
  )
  # The Debian packages' checks: Debian's own package checker and man-db for
  # the manual page (man --warnings, and man as a user runs it).
  packages+=(lintian man-db)
  # lftp: the folder-transfer benchmark (bench/ftp_sync.sh) runs its mirror.
  packages+=(lftp)
fi
if [ "$mode" = bench ]; then
  packages+=(gdal-bin)
fi
if [ "$mode" = windows ]; then
  # The cross compiler with POSIX threads (std::thread), wine to run what it
  # builds, dpkg-dev to unpack Debian's source packages, ninja for the builds,
  # perl and make for OpenSSL's own build.
  packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 dpkg-dev ninja-build
    perl make)
fi

# Runs a command as root: directly when this is root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "setup-deps.sh: $1 needs root; run this script as root or install sudo" >&2
    exit 1
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  # apt's own lines go to a log; its end is shown when something fails.
  log=$(mktemp "${TMPDIR:-/tmp}/peltools-setup.XXXXXX.log")
  echo "installing: ${missing[*]} (apt's output in $log)"
  if ! { as_root apt-get update -qq &&
    as_root env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "setup-deps.sh: apt-get failed; its whole output is in $log" >&2
    exit 1
  fi
fi

if [ "$mode" = test ] || [ "$mode" = windows ] || [ "$mode" = bench ]; then
  # vsftpd and ProFTPD for the real-server tests, unpacked into a folder of
  # their own instead of installed as services.
  bash scripts/test-servers.sh

  # Tests switch the host locale to a UTF-8, a Latin-1 and a German number locale.
  need_gen=0
  for l in de_DE.utf8 de_DE.iso88591 en_US.utf8; do
    locale -a 2>/dev/null | grep -qx "$l" || need_gen=1
  done
  if [ $need_gen -eq 1 ]; then
    for e in "de_DE.UTF-8 UTF-8" "de_DE ISO-8859-1" "en_US.UTF-8 UTF-8"; do
      grep -qx "$e" /etc/locale.gen 2>/dev/null || echo "$e" | as_root tee -a /etc/locale.gen >/dev/null
    done
    as_root locale-gen >/dev/null
  fi
fi
echo "setup ($mode): all packages present"
