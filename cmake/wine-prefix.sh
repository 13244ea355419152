#!/usr/bin/env bash
# Creates a 64-bit Wine prefix prepared for the program and its tests: the program's
# font faces mapped to an installed CJK font, a virtual desktop (frames, faster start),
# no browser, no Mono/Gecko prompts.
set -euo pipefail
PREFIX=${1:?usage: wine-prefix.sh PREFIX}
export WINEPREFIX="$PREFIX" WINEARCH=win64 WINEDEBUG=-all
export WINELOADER=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
mkdir -p "$PREFIX"
"$WINELOADER" wineboot --init </dev/null >/dev/null 2>&1
reg() { LC_ALL=C.UTF-8 "$WINELOADER" reg add "$@" /f </dev/null >/dev/null 2>&1; }
for face in "微软雅黑" "新宋体" "宋体" "Microsoft YaHei" "SimSun" "NSimSun"; do
  reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei"
done
reg 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default
reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1280x800
"$WINESERVER" -w
touch "$PREFIX/.ready"
