#!/usr/bin/env bash
# Creates the Wine prefix for running and testing: code page 936, Chinese fonts
# substituted, a virtual desktop so windows get drawn quickly under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
marker="$WINEPREFIX/.vandra-prefix-v1"
# Two runs that start together make it once.
mkdir -p "$(dirname "$WINEPREFIX")"
exec {made}>"$WINEPREFIX.lock"
flock "$made"
# Marlett draws the caption buttons' symbols; this Wine build does not serve
# its own copy, so the prefix holds one (a letter "r" shows without it).
install_marlett() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  if [ -f /usr/share/wine/fonts/marlett.ttf ] && [ -d "$fonts" ] && [ ! -f "$fonts/marlett.ttf" ]; then
    cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
  fi
}
if [ -f "$marker" ]; then
  install_marlett
  exit 0
fi

vandra_ensure_display
trap vandra_end_display EXIT
mkdir -p "$WINEPREFIX"
wineserver -w || true
"$WINE" wineboot -i >/dev/null 2>&1
"$WINE" cmd /c exit >/dev/null 2>&1 || true

reg=$(mktemp --suffix=.reg)
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
  for f in SimSun 宋体 NSimSun 新宋体 SimHei 黑体 "Microsoft YaHei" 微软雅黑 "MS Shell Dlg" "MS Shell Dlg 2" Tahoma; do
    printf '"%s"="WenQuanYi Micro Hei"\r\n' "$f"
  done
  printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n'
  printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="1024x768"\r\n'
  printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides]\r\n"mscoree"=""\r\n"mshtml"=""\r\n'
} | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > "$reg"
"$WINE" regedit /S "$("$WINE" winepath -w "$reg")" >/dev/null 2>&1
rm -f "$reg"
wineserver -w
install_marlett
touch "$marker"
