# Sourced by the scripts that run Wine: one prefix, Chinese locale, an X display.
#
# The program is 32-bit. Some hosts (kernels without IA-32 emulation) cannot run
# 32-bit code at all, not even 32-bit Wine; there the same sources are built for
# x86_64 and tested under 64-bit Wine. VANDRA_ARCH tells which one this host runs.
if [ -z "${VANDRA_ARCH:-}" ]; then
  if [ -x /usr/lib/wine/wineserver32 ] && /usr/lib/wine/wineserver32 --version >/dev/null 2>&1; then
    VANDRA_ARCH=i686
  else
    VANDRA_ARCH=x86_64
  fi
fi
export VANDRA_ARCH
if [ "$VANDRA_ARCH" = i686 ]; then
  export WINEARCH=win32 WINE=wine
  export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-vandra32}"
else
  export WINEARCH=win64 WINE=/usr/lib/wine/wine64 WINELOADER=/usr/lib/wine/wine64
  export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-vandra64}"
fi
export LC_ALL=zh_CN.UTF-8
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree=;mshtml="
# Wine honours proxy variables even for 127.0.0.1 and ignores no_proxy.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY

# A private Xvfb when no display is given; the first Wine process of a prefix must see one.
# It takes a free display number, so that two runs never meet, and the script
# that started it ends it with vandra_end_display.
vandra_ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local number
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  VANDRA_XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$number" ] && break
    sleep 0.1
  done
  if [ ! -s "$number" ]; then
    rm -f "$number"
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(cat "$number")"
  rm -f "$number"
}

# Ends the display vandra_ensure_display started, if it started one.
vandra_end_display() {
  [ -n "${VANDRA_XVFB_PID:-}" ] || return 0
  kill "$VANDRA_XVFB_PID" 2>/dev/null || true
  wait "$VANDRA_XVFB_PID" 2>/dev/null || true
  VANDRA_XVFB_PID=
}
