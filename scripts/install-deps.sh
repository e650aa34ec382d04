#!/usr/bin/env bash
# Installs what building, running and testing Mavrel needs on Debian 12.
# Runs as root (or through sudo); does nothing when everything is there.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qtkeychain-qt6-dev
  fonts-dejavu-core
  poppler-utils fonts-droid-fallback
  dovecot-pop3d python3-aiosmtpd openssl
  python3-vobject
  xvfb xauth openbox imagemagick xdotool
  clang-14 libclang-rt-14-dev clang-format-14 lld
  fetchmail dbus-daemon gnome-keyring
  xdg-utils
  libgmime-3.0-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
