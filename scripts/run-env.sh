# Sourced after wine-env.sh by the scripts that start a run (run.sh, test.sh,
# bench.sh, test-shipped.sh): each run works in a folder of its own with its
# own Wine prefix (and so its own documents and data folder, its own
# wineserver and windows) and takes port 80 of a loopback address of its own,
# so that any two runs, of one script or of two, can go on at once.

# The run's folder (VANDRA_RUN) holding its prefix, a copy of the prepared one
# ($WINEPREFIX, made by wine-prefix.sh); WINEPREFIX then names the copy. A copy
# takes under a second where a new prefix takes about 15. The folders of runs
# that ended without vandra_end_run (killed) go first: a run holds the lock of
# its folder while it or any process it started lives.
vandra_begin_run() {
  local here runs
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  "$here/wine-prefix.sh"
  runs="${VANDRA_RUNS:-$WINEPREFIX.runs}"
  mkdir -p "$runs"
  local old
  # Minutes old, so that a run between making its folder and locking it is left alone.
  for old in $(find "$runs" -mindepth 1 -maxdepth 1 -type d -name 'run.*' -mmin +1); do
    flock -n "$old/lock" rm -rf "$old" 2>/dev/null || true
  done
  VANDRA_RUN=$(mktemp -d "$runs/run.XXXXXX")
  exec {VANDRA_RUN_LOCK}>"$VANDRA_RUN/lock"
  flock "$VANDRA_RUN_LOCK"
  vandra_copy_prefix "$WINEPREFIX" "$VANDRA_RUN/prefix"
  export VANDRA_RUN WINEPREFIX="$VANDRA_RUN/prefix"
}

# A copy of a prepared prefix whose user folders are plain folders: a new
# prefix links Documents, Desktop and the others to the home folder, which
# every prefix of the account shares. Usage: vandra_copy_prefix FROM TO
vandra_copy_prefix() {
  cp -a "$1" "$2"
  local folder
  for folder in "$2"/drive_c/users/*/*; do
    if [ -L "$folder" ]; then
      rm "$folder"
      mkdir "$folder"
    fi
  done
}

# Ends the run's Wine processes and removes its folder (VANDRA_KEEP_RUN=1 keeps it).
vandra_end_run() {
  [ -n "${VANDRA_RUN:-}" ] || return 0
  WINEPREFIX="$VANDRA_RUN/prefix" wineserver -k 2>/dev/null || true
  WINEPREFIX="$VANDRA_RUN/prefix" wineserver -w 2>/dev/null || true
  if [ -n "${VANDRA_KEEP_RUN:-}" ]; then
    echo "kept the run's folder $VANDRA_RUN"
  else
    rm -rf "$VANDRA_RUN"
  fi
  VANDRA_RUN=
}

# Starts a server on port 80 of a loopback address of the run's own: the first
# of VANDRA_ADDRESSES (default 127.0.80.1 to 127.0.80.254, away from the
# addresses the tests take) where it starts, so that the bind itself claims
# the address. The command names the address as @ADDRESS@ and prints a line
# once it listens; its output goes to FILE, its errors to FILE.err (shown when
# no address would do). Sets vandra_address and vandra_server_pid.
# Usage: vandra_serve_on_port80 FILE COMMAND...
vandra_serve_on_port80() {
  local file=$1 candidate
  shift
  for candidate in ${VANDRA_ADDRESSES:-$(seq -f '127.0.80.%g' 1 254)}; do
    "${@//@ADDRESS@/$candidate}" > "$file" 2> "$file.err" &
    vandra_server_pid=$!
    for _ in $(seq 100); do
      [ -s "$file" ] && break
      kill -0 "$vandra_server_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -s "$file" ]; then
      vandra_address=$candidate
      return 0
    fi
    kill "$vandra_server_pid" 2>/dev/null || true
    wait "$vandra_server_pid" 2>/dev/null || true
  done
  vandra_server_pid=
  tail -n 3 "$file.err" >&2
  return 1
}
