#!/bin/sh
# Installs the Debian packages the program needs to build, run and test.
# Only packages that are missing are installed; apt-get runs as root or via sudo.
set -e
PACKAGES="locales tzdata cmake ninja-build g++ qt6-base-dev libqt6sql6-ibase libgl-dev \
  firebird3.0-server-core libfbclient2 firebird-dev fonts-dejavu-core \
  fonts-liberation poppler-utils qt6-translations-l10n firebird3.0-utils xvfb \
  libxml2-dev libqrencode-dev libxml2-utils zbar-tools \
  qtkeychain-qt6-dev gnome-keyring dbus-daemon dbus-bin firebird3.0-server \
  libssl-dev python3 python3-cryptography python3-xlib xmlsec1"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# The program and its tests run as a Polish desk does: in Polish, on
# Warsaw's clock (the test runner sets both).
polish_locale() {
    locale -a 2>/dev/null | grep -qiE '^pl_PL\.utf-?8$'
}

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Instaluję brakujące pakiety:$missing"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

if ! polish_locale; then
    echo "Tworzę ustawienia regionalne pl_PL.UTF-8"
    $SUDO sed -i 's/^# *\(pl_PL\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^pl_PL\.UTF-8 UTF-8' /etc/locale.gen ||
        echo 'pl_PL.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
fi
