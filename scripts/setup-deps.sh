#!/usr/bin/env bash
# Installs what building, testing and running peltools needs on Debian 12.
# Only packages that are missing are installed; run as root (or through sudo).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libtinyxml-dev libgd-dev libboost-dev libboost-date-time-dev fonts-liberation
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  libssl-dev openssl python3-openssl
  python3-pyftpdlib python3-ezdxf curl locales
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

bash "$(dirname "$0")/test-servers.sh"

# Tests switch the host locale to a UTF-8, a Latin-1 and a German number locale.
need_gen=0
for l in de_DE.utf8 de_DE.iso88591 en_US.utf8; do
  locale -a 2>/dev/null | grep -qx "$l" || need_gen=1
done
if [ $need_gen -eq 1 ]; then
  for e in "de_DE.UTF-8 UTF-8" "de_DE ISO-8859-1" "en_US.UTF-8 UTF-8"; do
    grep -qx "$e" /etc/locale.gen 2>/dev/null || echo "$e" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  $SUDO locale-gen >/dev/null
fi
