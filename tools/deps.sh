#!/bin/sh
# Installs the Debian packages the program needs to build, run and test.
# Only packages that are missing are installed; apt-get runs as root or via sudo.
set -e
PACKAGES="cmake ninja-build g++ qt6-base-dev libqt6sql6-ibase libgl-dev \
  firebird3.0-server-core libfbclient2 firebird-dev fonts-dejavu-core \
  fonts-liberation poppler-utils qt6-translations-l10n firebird3.0-utils xvfb \
  libxml2-dev libqrencode-dev libxml2-utils zbar-tools"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Instaluję brakujące pakiety:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
