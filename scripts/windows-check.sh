#!/usr/bin/env bash
# Cross-builds peltools for 64-bit Windows (peltools.dll, peltool.exe and the
# tests) with Debian's MinGW-w64 compiler and runs them under wine64:
#
#   - the test suites, through ctest, each test under /usr/lib/wine/wine64;
#   - peltool.exe demo, whose plots and report must equal the Linux build's,
#     and peltool.exe plot, whose GIF and PNG must equal them too;
#   - peltool.exe ftp, active and passive, plain and over TLS, against
#     Debian's pyftpdlib on loopback;
#   - the development archive (cpack -G ZIP) and a host program built
#     against it alone (scripts/windows-host-check.sh).
#
#   scripts/windows-check.sh [FOLDER]   default build-windows
#
# Needs the packages of scripts/setup-deps.sh --windows. The dependencies are
# built once by scripts/windows-deps.sh into FOLDER/deps. wine runs with a
# private WINEPREFIX in FOLDER and never touches the user's ~/.wine.
#
#   PELTOOLS_JOBS=<default nproc>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-$root/build-windows}
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${PELTOOLS_JOBS:-$(nproc)}
wine=/usr/lib/wine/wine64
python=/usr/bin/python3

for tool in x86_64-w64-mingw32-g++-posix "$wine" "$python"; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "windows-check: $tool is missing (scripts/setup-deps.sh --windows installs it)" >&2
    exit 1
  }
done

echo "== Windows dependencies (TinyXML, FreeType, zlib, libpng, libgd, OpenSSL from Debian's sources)"
bash scripts/windows-deps.sh "$out/deps"

echo "== Windows cross-build"
cmake -S . -B "$out/build" -G Ninja --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
  -DPELTOOLS_WINDOWS_DEPS="$out/deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTOOLS_WERROR=ON \
  -DPELTOOLS_BUILD_BENCH=OFF >"$out/configure.log" 2>&1 || {
  cat "$out/configure.log" >&2
  exit 1
}
cmake --build "$out/build" -j "$jobs"

# wine of its own: a private prefix, no debugging noise, no Mono or Gecko
# installers, and the build's bin folder on the DLL search path.
export WINEPREFIX="$out/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
bin=$out/build/bin
WINEPATH="Z:$(echo "$bin" | tr / '\\')"
export WINEPATH
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== wine prefix in $WINEPREFIX"
  "$wine" cmd /c exit >/dev/null 2>&1 || true
fi
# Every wine process of this run shares one wineserver; it is stopped at the end.
stop_wine() { WINEPREFIX="$WINEPREFIX" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; }

server_pid=
tls_pids=()
scratch=$(mktemp -d)
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  for pid in "${tls_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_wine
  rm -rf "$scratch"
}
trap cleanup EXIT
# One wineserver stays for the whole run: without it, a wine process that
# starts while the previous one's server is shutting down loses its connection
# ("wine client error: Connection reset by peer"). wine's own services start
# with the first process and live as long as the server: they start here, on
# /dev/null, so that they hold no test's output pipe open.
# A server left from an earlier run of this prefix goes first.
stop_wine
/usr/lib/wine/wineserver -p
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true

# Windows has Times New Roman in its Fonts folder; this prefix gets Debian's
# metric twin under that name, where the library looks when no times.ttf is
# beside a program.
font_source=${PELTOOLS_TIMES_TTF:-/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf}
if [ -f "$font_source" ]; then
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp "$font_source" "$WINEPREFIX/drive_c/windows/Fonts/times.ttf"
fi

echo "== Windows tests under wine64"
# A test that fails or hangs under wine is run once more: under load, wine now
# and then leaves a test process waiting for ever (seen for the peltool demo
# test, whose run alone takes about a second) or ends one at its start, in
# 0.01 s and without a line of output. A test that fails twice fails the run;
# ctest's output shows each first failure.
ctest --test-dir "$out/build" --output-on-failure -j "$jobs" --timeout 150 \
  --repeat until-pass:2

echo "== peltool.exe demo under wine64, against the Linux build"
"$wine" "$bin/peltool.exe" demo "$scratch/demo-windows" >"$scratch/demo.out"
linux_tool=
for candidate in "${PELTOOLS_CHECK_DIR:-$root/build-check}/strict/tools/peltool" \
  "$root/build-linux/tools/peltool"; do
  if [ -x "$candidate" ]; then
    linux_tool=$candidate
    break
  fi
done
for f in survey.dxf profile.png deviations.png report.html peltool.log undo.xml; do
  [ -s "$scratch/demo-windows/$f" ] || {
    echo "windows-check: peltool.exe demo wrote no $f" >&2
    exit 1
  }
done
if [ -n "$linux_tool" ]; then
  "$linux_tool" demo "$scratch/demo-linux" >/dev/null
  # Plots and the report are byte for byte the same; the DXF file is the same
  # once the Windows text mode's CR LF line ends are read as LF.
  for f in profile.png deviations.png report.html; do
    cmp "$scratch/demo-linux/$f" "$scratch/demo-windows/$f" || {
      echo "windows-check: $f differs between the Linux and the Windows build" >&2
      exit 1
    }
  done
  tr -d '\r' <"$scratch/demo-windows/survey.dxf" | cmp "$scratch/demo-linux/survey.dxf" - || {
    echo "windows-check: survey.dxf differs beyond its line ends" >&2
    exit 1
  }
  echo "demo: plots and report equal the Linux build's; the DXF differs only by CR LF"
  # The demo writes PNG only; peltool plot writes both formats from one CSV.
  printf 'x,terrain,design\n0,0.3,0.2\n10,1.7,1.4\n20,3.0,2.6\n30,1.7,1.4\n40,0.3,0.2\n' \
    >"$scratch/chart.csv"
  for f in chart.gif chart.png; do
    "$linux_tool" plot "$scratch/chart.csv" "$scratch/linux-$f" >/dev/null
    "$wine" "$bin/peltool.exe" plot "$scratch/chart.csv" "$scratch/windows-$f" >/dev/null
    cmp "$scratch/linux-$f" "$scratch/windows-$f" || {
      echo "windows-check: peltool plot's $f differs between the Linux and the Windows build" >&2
      exit 1
    }
  done
  echo "plot: GIF and PNG equal the Linux build's"
else
  echo "demo: no Linux peltool built; the Windows demo's files were not compared"
fi

echo "== peltool.exe ftp under wine64 against pyftpdlib on loopback"
mkdir -p "$scratch/ftp-home" "$scratch/ftp-local"
head -c 300000 /dev/urandom >"$scratch/ftp-home/data.bin"
"$python" tests/support/ftpserver.py --host 127.0.0.1 --port 0 --user peltools \
  --password "windows-check" --home "$scratch/ftp-home" >"$scratch/ftp-server.out" 2>&1 &
server_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^READY \([0-9]*\)$/\1/p' "$scratch/ftp-server.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || {
  echo "windows-check: the FTP server did not start" >&2
  cat "$scratch/ftp-server.out" >&2
  exit 1
}
plain_port=$port
url=ftp://peltools@127.0.0.1:$port
for mode in passive active; do
  PELTOOL_FTP_PASSWORD=windows-check "$wine" "$bin/peltool.exe" ftp get "$url/data.bin" \
    "$scratch/ftp-local/$mode.bin" --$mode --quiet
  cmp "$scratch/ftp-home/data.bin" "$scratch/ftp-local/$mode.bin"
  PELTOOL_FTP_PASSWORD=windows-check "$wine" "$bin/peltool.exe" ftp put \
    "$scratch/ftp-local/$mode.bin" "$url/up-$mode.bin" --$mode --quiet
  cmp "$scratch/ftp-home/data.bin" "$scratch/ftp-home/up-$mode.bin"
  echo "ftp: $mode download and upload of 300000 bytes over Winsock are intact"
done
if PELTOOL_FTP_PASSWORD=wrong "$wine" "$bin/peltool.exe" ftp get "$url/data.bin" \
  "$scratch/ftp-local/refused.bin" --quiet 2>"$scratch/refused.err"; then
  echo "windows-check: a wrong password was not refused" >&2
  exit 1
fi
[ ! -e "$scratch/ftp-local/refused.bin" ] || {
  echo "windows-check: a refused logon left a local file" >&2
  exit 1
}
echo "ftp: a wrong password is refused and leaves no file"

echo "== peltool.exe ftp over TLS under wine64 against pyftpdlib on loopback"
certs=$scratch/certs
mkdir -p "$certs"
bash tests/support/make-test-certificates.sh "$certs"
# start_ftps CERTIFICATE NAME: a pyftpdlib with TLS; sets port, adds the PID.
start_ftps() {
  "$python" tests/support/ftpserver.py --host 127.0.0.1 --port 0 --user peltools \
    --password "windows-check" --home "$scratch/ftp-home" --certfile "$1" \
    --keyfile "$certs/server.key" >"$scratch/$2.out" 2>&1 &
  tls_pids+=($!)
  port=
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^READY \([0-9]*\)$/\1/p' "$scratch/$2.out")
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "windows-check: the FTP server with TLS did not start" >&2
  cat "$scratch/$2.out" >&2
  exit 1
}
start_ftps "$certs/wrongname.pem" ftps-wrongname
wrongname_port=$port
start_ftps "$certs/good-chain.pem" ftps-good
url=ftp://peltools@127.0.0.1:$port
# The CA file is named as a Windows program is given it: a drive path.
ca="Z:$(echo "$certs/ca.pem" | tr / '\\')"
for mode in passive active; do
  PELTOOL_FTP_PASSWORD=windows-check "$wine" "$bin/peltool.exe" ftp get "$url/data.bin" \
    "$scratch/ftp-local/tls-$mode.bin" --tls --cacert "$ca" --$mode --quiet
  cmp "$scratch/ftp-home/data.bin" "$scratch/ftp-local/tls-$mode.bin"
  PELTOOL_FTP_PASSWORD=windows-check "$wine" "$bin/peltool.exe" ftp put \
    "$scratch/ftp-local/tls-$mode.bin" "$url/up-tls-$mode.bin" --tls --cacert "$ca" --$mode --quiet
  cmp "$scratch/ftp-home/data.bin" "$scratch/ftp-home/up-tls-$mode.bin"
  echo "ftp: $mode download and upload of 300000 bytes over TLS are intact"
done
PELTOOL_FTP_PASSWORD=windows-check "$wine" "$bin/peltool.exe" ftp get "$url/data.bin" \
  "$scratch/ftp-local/tls-pinned.bin" --tls --insecure --pinnedpubkey "sha256//$(cat "$certs/server.pin")" \
  --quiet 2>/dev/null
cmp "$scratch/ftp-home/data.bin" "$scratch/ftp-local/tls-pinned.bin"
echo "ftp: a pinned key is accepted"
# Refusals: the test CA is in no system store (the certificates are checked
# against the Windows root store when no CA file is given), a pin of another
# key, and a host name the certificate does not carry.
refuse() { # what, expected text, peltool arguments...
  local what=$1 expected=$2
  shift 2
  rm -f "$scratch/ftp-local/refused.bin"
  if PELTOOL_FTP_PASSWORD=windows-check "$wine" "$bin/peltool.exe" ftp get "$@" \
    "$scratch/ftp-local/refused.bin" --tls --quiet 2>"$scratch/refused.err"; then
    echo "windows-check: $what was accepted" >&2
    exit 1
  fi
  grep -q "$expected" "$scratch/refused.err" || {
    echo "windows-check: $what refused without \"$expected\":" >&2
    cat "$scratch/refused.err" >&2
    exit 1
  }
  [ ! -e "$scratch/ftp-local/refused.bin" ] || {
    echo "windows-check: $what left a local file" >&2
    exit 1
  }
  echo "ftp: $what is refused ($expected)"
}
refuse "a server only the test CA vouches for" "unknown issuer" "$url/data.bin"
refuse "another key than the pinned one" "does not match the pinned key" "$url/data.bin" \
  --insecure --pinnedpubkey "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="
refuse "a certificate for another name" "name mismatch" \
  "ftp://peltools@127.0.0.1:$wrongname_port/data.bin" --cacert "$ca"

bash scripts/windows-host-check.sh "$out" "$scratch" "$plain_port"

echo "Windows checks passed"
