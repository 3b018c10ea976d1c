#!/usr/bin/env bash
# Installs every Debian package Orlumo needs to build, run, test and benchmark.
# Quick when everything is present: apt is touched only for what is missing.
set -euo pipefail

packages=(
  build-essential g++ pkg-config cmake ninja-build ccache git lld
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-networkauth-dev qt6-multimedia-dev
  qt6-httpserver-dev qt6-websockets-dev libqt6sql6-sqlite qt6-l10n-tools libqt6opengl6-dev
  qcoro-qt6-dev
  libzip-dev libxlsxwriter-dev libicu-dev libssl-dev nlohmann-json3-dev
  libcairo2-dev libpango1.0-dev libpoppler-qt6-dev libcups2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev zlib1g-dev
  clang libclang-rt-14-dev
  # The screens' texts carry emoji; without a colour emoji font they draw as empty boxes.
  fonts-hosny-amiri fonts-dejavu-core fonts-noto-color-emoji poppler-utils qt6-translations-l10n
  # Ordinary desktop fonts (Ghostscript brings them): the layout tests run with them and, once more,
  # under a font set that leaves them out (tests/data/fonts).
  fonts-urw-base35
  xvfb xauth locales openssl unzip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

# Amounts are checked under a comma-decimal locale too; it has to exist for that run to mean anything.
comma_locale_missing() { ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }

if [ ${#missing[@]} -eq 0 ] && ! comma_locale_missing; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: missing packages (${missing[*]}) and not root; run as root or install sudo" >&2
    exit 1
  fi
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if comma_locale_missing; then
  echo "install-deps: generating the de_DE.UTF-8 locale"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
