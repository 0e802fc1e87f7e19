#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its figures against a baseline measured in the same run.
# BENCH_FILES (default 2000) sets the number of files of the spread mix for quick runs; BENCH_ADDRESS
# (default 127.0.0.3) the loopback address whose port 80 the one-click update benchmarks use; the
# link emulators take the next seven addresses. BENCH_BUILD=0 runs what is built (set-up and build
# skipped), BENCH_STARTS=0 leaves out the start-up figures. BENCH_ONLY runs some parts alone, named
# with commas: initext, download (the downloader and the one-click update on loopback), spread, mix,
# small, changed (a new version with one file in ten changed, asked for conditionally), startup. BENCH_TRACE=1 prints the round trips of the small update through its link. BENCH_BIN
# runs the bench programs of another build folder (before and after a change, with BENCH_BUILD=0).
# The measurements run in private user, mount, network and process namespaces (as
# scripts/test-shipped.sh): the addresses are the run's own and nothing is left running; the Wine
# prefixes are copies of the prepared one, so two runs, or a run and the tests, never meet.
set -euo pipefail
only=",${BENCH_ONLY:-initext,download,spread,mix,small,changed,startup},"
want() { [[ "$only" == *",$1,"* ]]; }
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" != --inside ]; then
  if [ "${BENCH_BUILD:-1}" != 0 ]; then
    "$here/scripts/setup.sh"
    "$here/scripts/build.sh" initext_bench download_bench plugin_bench Vandra startup_bench
  fi
  exec unshare --user --map-root-user --mount --net --pid --fork --mount-proc "$0" --inside
fi
ip link set lo up
. "$here/scripts/wine-env.sh"
. "$here/scripts/run-env.sh"
prepared=$WINEPREFIX
bin=${BENCH_BIN:-$here/build/$VANDRA_ARCH/bench}
files=${BENCH_FILES:-2000}
address=${BENCH_ADDRESS:-127.0.0.3}
next_address() { echo "${1%.*}.$(( ${1##*.} + $2 ))"; }
link_address=$(next_address "$address" 1)
small_address=$(next_address "$address" 2)
mix_address=$(next_address "$address" 3)
far_address=$(next_address "$address" 4)
info_address=$(next_address "$address" 5)
changed_address=$(next_address "$address" 6)
changed_far_address=$(next_address "$address" 7)
work=$(mktemp -d)
# Servers are started in command substitutions too: their ids go to a file.
trap 'kill $(cat "$work/pids" 2>/dev/null) 2>/dev/null || true; rm -rf "$work"; vandra_end_run' EXIT
vandra_begin_run
if want initext; then "$here/scripts/wine-exec.sh" "$bin/initext_bench.exe"; fi
# Starts a background server whose first output line is its port; prints that port.
start() {
  local out="$work/$1"; shift
  "$@" > "$out" &
  echo $! >> "$work/pids"
  for _ in $(seq 300); do [ -s "$out" ] && break; sleep 0.1; done
  head -1 "$out"
}

curl_config() {  # host:port, output file
  awk -v h="$1" '{print "url = \"http://" h $1 "\"\noutput = \"/dev/null\""}' "$work/list" > "$2"
}
if want download || want spread; then
  port=$(start port python3 "$here/bench/file_server.py" --files "$files")
fi

# Downloads: a fast loopback file server, the program's downloader against a
# bare Winsock loop in the same process, then curl on the same files.
if want download; then
  mkdir -p "$work/out"
  "$here/scripts/wine-exec.sh" "$bin/download_bench.exe" "$port" "$("$WINE" winepath -w "$work/out" 2>/dev/null)" \
    | tee "$work/result" | grep -v -E '^(DOWNLOADER|BARE)_SECONDS'
  curl -s "http://127.0.0.1:$port/list" > "$work/list"
  curl_config "127.0.0.1:$port" "$work/curl.cfg"
  start=$(date +%s.%N)
  curl -s -K "$work/curl.cfg"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" '/^DOWNLOADER_SECONDS/ { d = $2 } /^BARE_SECONDS/ { b = $2 }
    END { c = e - s; printf "download: curl on the same files (one invocation, native): %.2f s\n", c;
          printf "download: ratio SocketHttpDownloader / curl = %.2f, bare loop / curl = %.2f\n", d / c, b / c }' "$work/result"

  # The one-click update against the same files as a published plug-in area; it
  # always connects to port 80, so the server takes port 80 of its own address.
  start port80 python3 "$here/bench/file_server.py" --bind "$address" --port 80 --files "$files" >/dev/null
  "$here/scripts/wine-exec.sh" "$bin/plugin_bench.exe" loopback "$address" | tee "$work/update" \
    | grep -v '^QUICK_UPDATE_SECONDS'
  awk -v s="$start" -v e="$end" '/^QUICK_UPDATE_SECONDS/ { printf "quick update: ratio one-click update / curl on the same bytes = %.2f\n", $2 / (e - s) }' "$work/update"
fi

# Through links (bench/link_emulator.py): the one-click update against the
# link's floor, beside curl --parallel with six connections (as many as the
# update) on the same files through an emulator of its own with the same link.
emulate() {  # name, listen address:port, target port, rtt ms, Mbit/s, more options
  local name=$1 listen=$2 target=$3 rtt=$4 mbit=$5
  shift 5
  start "$name" python3 "$here/bench/link_emulator.py" --listen "$listen" --target "127.0.0.1:$target" \
    --rtt-ms "$rtt" --mbit "$mbit" "$@"
}
# name, file server port, rtt ms, Mbit/s, connections; after a plugin_bench run whose output is in $work/<name>
curl_link() {
  local cport
  cport=$(emulate "curl-$1-$5" "$link_address:0" "$2" "$3" "$4")
  curl -s "http://127.0.0.1:$2/list" > "$work/list"
  curl_config "$link_address:$cport" "$work/curl-$1.cfg"
  local s e
  s=$(date +%s.%N)
  curl -s --parallel --parallel-max "$5" -K "$work/curl-$1.cfg" 2>/dev/null
  e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" -v r="$3" -v m="$4" -v p="$5" '
    /^LINK_FLOOR_SECONDS/ { f = $2 }
    /one-click update of/ { for (i = 1; i <= NF; ++i) if ($i == "connections:") u = $(i + 1) }
    END { printf "link %s ms, %s Mbit/s: curl --parallel --parallel-max %s (native) on the same files: %.2f s; ratio to the floor %.2f; one-click update / curl %.2f\n", r, m, p, e - s, (e - s) / f, u / (e - s) }' "$work/$1"
}

# Today's spread mix ($files files, 144 KiB on average) at 30 ms and 100 Mbit/s.
if want spread; then
  emulate link "$link_address:80" "$port" 30 100 >/dev/null
  "$here/scripts/wine-exec.sh" "$bin/plugin_bench.exe" link "$link_address" 30 100 \
    | tr -d '\r' | tee "$work/spread" | grep -v '^LINK_FLOOR_SECONDS'
  curl_link spread "$port" 30 100 6
fi

# The fixed mix of plug-in files (1,000 files, 72 MiB, most under 16 KiB) at
# 30 ms and 100 Mbit/s and at 150 ms and 20 Mbit/s.
if want mix; then
  mix_port=$(start mix python3 "$here/bench/file_server.py" --mix plugins --big-mib 1)
  for link in "$mix_address 30 100" "$far_address 150 20"; do
    set -- $link
    emulate "link-mix-$2" "$1:80" "$mix_port" "$2" "$3" >/dev/null
    "$here/scripts/wine-exec.sh" "$bin/plugin_bench.exe" mix-link "$1" "$2" "$3" \
      | tr -d '\r' | tee "$work/mix-$2" | grep -v '^LINK_FLOOR_SECONDS'
    curl_link "mix-$2" "$mix_port" "$2" "$3" 6
  done
  curl_link mix-30 "$mix_port" 30 100 50
fi

# A small update of 20 files through the 30 ms link: goal under 0.25 s. Each
# run is a process of its own (the first click after start-up), the median of
# BENCH_SMALL_RUNS (default 5) judged. Then the same with the plug-in's
# info.ini as its twentieth file: asked for only once the other 19 arrived,
# it costs a round trip of its own.
small_runs() {  # name, address, what, file server options
  local name=$1 address=$2 what=$3 port
  shift 3
  port=$(start "$name" python3 "$here/bench/file_server.py" --big-mib 1 "$@")
  emulate "$name-link" "$address:80" "$port" 30 100 --trace "$work/$name-trace" >/dev/null
  for run in $(seq "${BENCH_SMALL_RUNS:-5}"); do
    "$here/scripts/wine-exec.sh" "$bin/plugin_bench.exe" small-link "$address" 30 100 \
      | tr -d '\r' | tee -a "$work/$name" | grep -v -E '^(SMALL|LINK_FLOOR)_SECONDS' | sed "s/^/run $run: /"
  done
  sort -n -k2 "$work/$name" | awk -v what="$what" '/^SMALL_SECONDS/ { s[n++] = $2 } /^LINK_FLOOR_SECONDS/ { f = $2 }
    END { m = s[int(n / 2)]; printf "link 30 ms, 100 Mbit/s: %s, median of %d runs: %.3f s; link floor %.2f s; ratio %.2f (goal: under 0.25 s)\n", what, n, m, f, m / f }'
  if [ "${BENCH_TRACE:-0}" != 0 ]; then python3 "$here/bench/link_trace.py" "$work/$name-trace" --rtt-ms 30; fi
}
if want small; then
  small_runs small "$small_address" "small update of 20 files" --files 20
  small_runs small-info "$info_address" "small update of 19 files and their plug-in's info.ini" --files 19 --info-ini
fi

# A new version of every plug-in of the mix (with their info.ini) in which one
# file in ten changed, after an update that fetched everything: the bytes and
# the time of the second update against what had to move, beside today's full
# update, and curl asking for the same files conditionally (--etag-save on the
# first version, --etag-compare on the second) with six connections through an
# emulator of its own with the same link. BENCH_CHANGED_RUNS (default 3) new
# versions are published in turn, the median judged.
curl_conditional() {  # name, file server port, rtt ms, Mbit/s; after a changed-link run whose output is in $work/<name>
  local name=$1 sport=$2 cport list="$work/$1-list" etags="$work/$1-etags" out="$work/$1-curl"
  mkdir -p "$etags" "$out"
  curl -s "http://127.0.0.1:$sport/bench/version/1" >/dev/null
  curl -s "http://127.0.0.1:$sport/bench/crc" | awk '{ gsub(/\\/, "/", $1); print $1 }' > "$list"
  config() {  # host:port, etag option
    echo "url = \"http://$1/Plugin/KingSoft/Config.ini\""; echo "output = \"$out/Config.ini\""
    awk -v h="$1" -v o="$out" -v e="$etags" -v opt="$2" '{ g = $1; gsub("/", "_", g)
      printf "next\nurl = \"http://%s/Plugin/KingSoft/Interface/%s\"\noutput = \"%s/%s\"\ncreate-dirs\n%s = \"%s/%s\"\n", h, $1, o, $1, opt, e, g }' "$list"
  }
  config "127.0.0.1:$sport" etag-save > "$work/$name-save.cfg"
  curl -s --parallel --parallel-max 6 -K "$work/$name-save.cfg" 2>/dev/null
  curl -s "http://127.0.0.1:$sport/bench/version/2" >/dev/null
  curl -s "http://127.0.0.1:$sport/bench/count" >/dev/null
  cport=$(emulate "curl-$name" "$link_address:0" "$sport" "$3" "$4")
  config "$link_address:$cport" etag-compare > "$work/$name-compare.cfg"
  local s e
  s=$(date +%s.%N)
  curl -s --parallel --parallel-max 6 -K "$work/$name-compare.cfg" 2>/dev/null
  e=$(date +%s.%N)
  curl -s "http://127.0.0.1:$sport/bench/count" > "$work/$name-curl-count"
  awk -v s="$s" -v e="$e" -v r="$3" -v m="$4" -v c="$(cat "$work/$name-curl-count")" '
    /^LINK_FLOOR_SECONDS/ { f = $2 } /^CHANGED_SECONDS/ { u = $2 } /^CHANGED_BYTES/ { b = $2 }
    END { split(c, w, " "); printf "link %s ms, %s Mbit/s: curl --parallel --parallel-max 6 (native) conditionally (--etag-compare) on the same files: %.2f s, %.2f MiB received; ratio to the floor %.2f; one-click update / curl: time %.2f, bytes %.3f\n", r, m, e - s, w[2] / 1048576, (e - s) / f, u / (e - s), b / w[2] }' "$work/$name"
}
if want changed; then
  changed_port=$(start changed python3 "$here/bench/file_server.py" --mix plugins --big-mib 1 --info-ini --validators)
  for link in "$changed_address 30 100" "$changed_far_address 150 20"; do
    set -- $link
    emulate "link-changed-$2" "$1:80" "$changed_port" "$2" "$3" --trace "$work/changed-$2-trace" >/dev/null
    "$here/scripts/wine-exec.sh" "$bin/plugin_bench.exe" changed-link "$1" "$2" "$3" "${BENCH_CHANGED_RUNS:-3}" \
      | tr -d '\r' | tee "$work/changed-$2" | grep -v -E '^(LINK_FLOOR|CHANGED)_'
    if [ "${BENCH_TRACE:-0}" != 0 ]; then python3 "$here/bench/link_trace.py" "$work/changed-$2-trace" --rtt-ms "$2"; fi
    curl_conditional "changed-$2" "$changed_port" "$2" "$3"
  done
fi

[ "${BENCH_STARTS:-9}" != 0 ] && want startup || exit 0
# Start-up: the program against a stand-in of its own, in a Wine prefix of its
# own (a second copy of the prepared one), beside a minimal window program
# started the same way.
# Its desktop gets an X display of its own: two Wine desktops on one display
# lose windows.
(
  export WINEPREFIX="$VANDRA_RUN/startup-prefix"
  vandra_copy_prefix "$prepared" "$WINEPREFIX"
  unset DISPLAY
  # The first Wine process of the prefix must see the display, or its desktop
  # runs without one and the windows never appear.
  vandra_ensure_display
  user="$WINEPREFIX/drive_c/users/$(whoami)"
  mkdir -p "$user/Documents/玄枢匣"
  python3 "$here/tools/standin/standin.py" --bind "${VANDRA_STANDIN_ADDRESS:-127.0.0.1}" --port 0 --data "$work/startup-state" \
    --write-settings "$user/Documents/玄枢匣/Vandra.ini" --quiet > "$work/startup-port" &
  standin=$!
  trap 'kill "$standin" 2>/dev/null || true; WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true; vandra_end_display' EXIT
  for _ in $(seq 100); do [ -s "$work/startup-port" ] && break; sleep 0.1; done
  "$here/scripts/wine-exec.sh" "$bin/startup_bench.exe" "$("$WINE" winepath -w "$here/build/$VANDRA_ARCH/Vandra.exe" 2>/dev/null | tr -d '\r')" \
    "${BENCH_STARTS:-9}" | tr -d '\r'
)
