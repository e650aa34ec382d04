#!/usr/bin/env bash
# Registers Mavrel for the user when it is not registered yet: its desktop entry (starting
# PROGRAM, an absolute path) under $XDG_DATA_HOME/applications, its icon in the hicolor
# theme there, and Mavrel as the handler of mailto: links. An entry the user already has is
# left as it is.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
entry="$data/applications/mavrel.desktop"
[ -e "$entry" ] && exit 0
mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps"
cp "$here/resources/icons/app/mavrel.svg" "$data/icons/hicolor/scalable/apps/mavrel.svg"
for size in 16 32 48 64; do
  mkdir -p "$data/icons/hicolor/${size}x${size}/apps"
  cp "$here/resources/icons/app/mavrel-$size.png" "$data/icons/hicolor/${size}x${size}/apps/mavrel.png"
done
# Exec takes the program in double quotes, as desktop entries quote it: backslash, double
# quote, backquote and dollar sign escaped inside the quotes, then each backslash doubled.
quoted=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')
while IFS= read -r line; do
  case "$line" in
    Exec=*) printf 'Exec="%s" %%u\n' "$quoted" ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$here/resources/mavrel.desktop" > "$entry.tmp"
mv "$entry.tmp" "$entry"
if command -v update-desktop-database >/dev/null; then
  update-desktop-database -q "$data/applications" || true
fi
if command -v xdg-mime >/dev/null; then
  xdg-mime default mavrel.desktop x-scheme-handler/mailto
fi
