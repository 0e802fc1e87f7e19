#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its figures against a baseline measured in the same run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" initext_bench download_bench plugin_bench Vandra startup_bench
. "$here/scripts/wine-env.sh"
bin="$here/build/$VANDRA_ARCH/bench"
"$here/scripts/wine-exec.sh" "$bin/initext_bench.exe"

# Downloads: a fast loopback file server, the program's downloader against a
# bare Winsock loop in the same process, then curl on the same files.
work=$(mktemp -d)
trap 'kill "${server:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
python3 "$here/bench/file_server.py" --files "${BENCH_FILES:-2000}" > "$work/port" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
mkdir -p "$work/out"
"$here/scripts/wine-exec.sh" "$bin/download_bench.exe" "$port" "$("$WINE" winepath -w "$work/out" 2>/dev/null)" \
  | tee "$work/result" | grep -v -E '^(DOWNLOADER|BARE)_SECONDS'
curl -s "http://127.0.0.1:$port/list" | awk -v p="$port" '{print "url = \"http://127.0.0.1:" p $1 "\"\noutput = \"/dev/null\""}' > "$work/curl.cfg"
start=$(date +%s.%N)
curl -s -K "$work/curl.cfg"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -f - "$work/result" <<'AWK'
/^DOWNLOADER_SECONDS/ { d = $2 } /^BARE_SECONDS/ { b = $2 }
END { c = e - s; printf "download: curl on the same files (one invocation, native): %.2f s\n", c;
      printf "download: ratio SocketHttpDownloader / curl = %.2f, bare loop / curl = %.2f\n", d / c, b / c }
AWK

# The one-click update against the same files as a published plug-in area; it
# always connects to port 80, so the server takes port 80 of its own address.
python3 "$here/bench/file_server.py" --bind 127.0.0.3 --port 80 --files "${BENCH_FILES:-2000}" > "$work/port80" &
server80=$!
trap 'kill "${server:-0}" "${server80:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/port80" ] && break; sleep 0.1; done
"$here/scripts/wine-exec.sh" "$bin/plugin_bench.exe" 127.0.0.3 | tee "$work/update" | grep -v '^QUICK_UPDATE_SECONDS'
awk -v s="$start" -v e="$end" '/^QUICK_UPDATE_SECONDS/ { printf "quick update: ratio one-click update / curl on the same bytes = %.2f\n", $2 / (e - s) }' "$work/update"

# Start-up: the program against a stand-in of its own, in a Wine prefix of its
# own whose documents folder is a plain folder inside it (a fresh prefix links
# it to the home folder, which other prefixes and runs share), beside a minimal
# window program started the same way.
# Its desktop gets an X display of its own: two Wine desktops on one display
# lose windows.
(
  export WINEPREFIX="$WINEPREFIX-startup" VANDRA_DISPLAY="${VANDRA_STARTUP_DISPLAY:-$((${VANDRA_DISPLAY:-97} + 100))}"
  unset DISPLAY
  # The first Wine process of the prefix must see the display, or its desktop
  # runs without one and the windows never appear.
  vandra_ensure_display
  "$here/scripts/wine-prefix.sh"
  user="$WINEPREFIX/drive_c/users/$(whoami)"
  if [ -L "$user/Documents" ]; then rm "$user/Documents"; fi
  mkdir -p "$user/Documents/玄枢匣"
  python3 "$here/tools/standin/standin.py" --bind 127.0.0.1 --port 0 --data "$work/startup-state" \
    --write-settings "$user/Documents/玄枢匣/Vandra.ini" --quiet > "$work/startup-port" &
  standin=$!
  trap 'kill "$standin" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$work/startup-port" ] && break; sleep 0.1; done
  "$here/scripts/wine-exec.sh" "$bin/startup_bench.exe" "$("$WINE" winepath -w "$here/build/$VANDRA_ARCH/Vandra.exe" 2>/dev/null | tr -d '\r')" \
    "${BENCH_STARTS:-9}" | tr -d '\r'
)
