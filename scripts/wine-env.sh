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
# A socket left by an Xvfb that has since ended is removed, not trusted.
vandra_ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local n=${VANDRA_DISPLAY:-97}
  export DISPLAY=":$n"
  if xdpyinfo >/dev/null 2>&1; then return 0; fi
  rm -f "/tmp/.X11-unix/X$n" "/tmp/.X$n-lock"
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Xvfb did not start on :$n" >&2
  return 1
}
