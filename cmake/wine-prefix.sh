#!/usr/bin/env bash
# Creates a 64-bit Wine prefix prepared for the program and its tests: the program's
# font faces mapped to an installed CJK font, Wine's caption glyph font, a virtual
# desktop (frames, faster start), no browser, no Mono/Gecko prompts, and the users'
# Chinese locale (code page 936; Wine stores it in the prefix from the Unix locale).
#   wine-prefix.sh PREFIX           make the prefix
#   wine-prefix.sh --fonts PREFIX   only put that font into an existing prefix
set -euo pipefail

# This Wine looks for its bundled fonts under a data-directory path that never
# resolves, so it lacks Marlett, whose glyphs draw the system caption buttons: they
# come out as letters. A copy in the prefix's Fonts folder is found like any
# installed font. Only Marlett: its bundled Tahoma would become the caption face,
# and it has no Chinese glyphs.
wine_fonts() {
  local dir="$1/drive_c/windows/Fonts" src=/usr/share/wine/fonts/marlett.ttf
  [ -f "$src" ] || return 0
  mkdir -p "$dir"
  [ -f "$dir/marlett.ttf" ] || cp "$src" "$dir/"
}
if [ "${1:-}" = "--fonts" ]; then
  wine_fonts "${2:?usage: wine-prefix.sh --fonts PREFIX}"
  exit 0
fi

PREFIX=${1:?usage: wine-prefix.sh PREFIX}
export WINEPREFIX="$PREFIX" WINEARCH=win64 WINEDEBUG=-all
export WINELOADER=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL="${TARVOMI_WINE_LOCALE:-zh_CN.UTF-8}" LANG="${TARVOMI_WINE_LOCALE:-zh_CN.UTF-8}"
unset DISPLAY LANGUAGE
mkdir -p "$PREFIX"
"$WINELOADER" wineboot --init </dev/null >/dev/null 2>&1
wine_fonts "$PREFIX"
reg() { "$WINELOADER" reg add "$@" /f </dev/null >/dev/null 2>&1; }
for face in "微软雅黑" "新宋体" "宋体" "Microsoft YaHei" "SimSun" "NSimSun"; do
  reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei"
done
reg 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default
reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1280x800
"$WINESERVER" -w
touch "$PREFIX/.ready"
