#!/usr/bin/env bash
# Installs every Debian package and npm asset the build and the tests need.
# Quick when everything is already present; apt-get update runs only when something is missing.
# --print-packages lists the Debian packages, one a line, and installs nothing; --print-missing lists those
# not installed, and installs nothing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  build-essential cmake ninja-build ccache pkg-config mold
  qt6-base-dev qt6-webengine-dev qt6-svg-dev qt6-pdf-dev qt6-positioning-dev qt6-image-formats-plugins
  qt6-httpserver-dev qcoro-qt6-dev qtkeychain-qt6-dev qt6-translations-l10n
  libssl-dev libgcrypt20-dev libzip-dev zipcmp zipmerge ziptool
  libetpan-dev libvmime-dev libgumbo-dev nlohmann-json3-dev libvalijson-dev libpugixml-dev
  libqrencode-dev librlottie-dev libicu-dev libpoppler-qt6-dev libjs-mathjax libmd4c-dev libjpeg-dev libjpeg-turbo-progs
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps fonts-noto-cjk fonts-fork-awesome dbus dbus-x11 gnome-keyring libsecret-1-0 libsecret-tools
  dovecot-imapd dovecot-submissiond opensmtpd
  openssl iproute2 clang libclang-rt-14-dev imagemagick libxcb1-dev python3
  curl x11-utils pcre2-utils python3-lxml
  g++-mingw-w64-x86-64 libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev wine wine64
  zlib1g-dev libz-mingw-w64-dev unzip poppler-utils time
)
# The packages of the programs the tests start.
while read -r program package _; do
  case "$program" in '' | '#'*) continue ;; esac
  packages+=("$package")
done <"$here/scripts/test-programs.txt"
# Some images ship Node.js with its own npm; Debian's npm would conflict with it.
command -v npm >/dev/null 2>&1 || packages+=(npm)

if [ "${1:-}" = "--print-packages" ]; then
  printf '%s\n' "${packages[@]}" | sort -u
  exit 0
fi

# One dpkg-query for every package: it names the installed ones (a package it does not know goes to
# stderr), and whatever it does not report as installed is missing.
declare -A installed=()
while IFS=$'\t' read -r name status; do
  [ "$status" = "install ok installed" ] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  [ -n "${installed[$p]-}" ] || missing+=("$p")
done
if [ "${1:-}" = "--print-missing" ]; then
  ((${#missing[@]} == 0)) || printf '%s\n' "${missing[@]}"
  exit 0
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Icon font and SVGs; fetched, never committed.
lucide_version=1.87.0
lucide_dir="$here/third_party_assets/lucide-static"
if [ ! -f "$lucide_dir/.version-$lucide_version" ]; then
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "lucide-static@$lucide_version" >/dev/null)
  rm -rf "$lucide_dir"
  mkdir -p "$lucide_dir"
  tar -xzf "$tmp"/lucide-static-*.tgz -C "$lucide_dir" --strip-components=1
  touch "$lucide_dir/.version-$lucide_version"
  rm -rf "$tmp"
fi
