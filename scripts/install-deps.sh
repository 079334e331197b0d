#!/bin/sh
# Installs the Debian 12 packages Korvella needs to build, run and test.
# Idempotent and quiet when everything is present. Needs root (or sudo).
set -eu

PACKAGES="
build-essential
ccache
chromium
chromium-driver
clang
cmake
desktop-file-utils
dpkg-dev
espeak-ng
fonts-wqy-microhei
iproute2
libbenchmark-dev
libboost-dev
libclang-rt-14-dev
libgl1-mesa-dri
libmosquitto-dev
libnss3-tools
libqrencode-dev
libqt5serialport5-dev
libqt5sql5-psql
libqt5sql5-sqlite
libqt5texttospeech5-dev
libssl-dev
libxxhash-dev
libzxing-dev
lintian
mosquitto
mosquitto-clients
openssl
pkgconf
poppler-utils
postgresql-15
postgresql-client-15
procps
python3
qml-module-qtquick-controls2
qml-module-qtquick-layouts
qml-module-qtquick-templates2
qml-module-qtquick-window2
qml-module-qtquick2
qml-module-qttest
qmlscene
qtbase5-dev
qtdeclarative5-dev
qtdeclarative5-dev-tools
qtquickcontrols2-5-dev
qtspeech5-speechd-plugin
qttools5-dev
qttools5-dev-tools
socat
speech-dispatcher
systemd
util-linux
x11-apps
x11-utils
xauth
xvfb
zbar-tools
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
# qmllint, which the configuration requires for the QML check, comes with
# qtdeclarative5-dev-tools (/usr/lib/qt5/bin/qmllint on Debian 12).
check_tools() {
    if [ ! -x /usr/lib/qt5/bin/qmllint ]; then
        echo "install-deps: /usr/lib/qt5/bin/qmllint missing (qtdeclarative5-dev-tools)" >&2
        exit 1
    fi
}
if [ -z "$missing" ]; then
    check_tools
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        SUDO="sudo"
    else
        echo "install-deps: missing packages:$missing; run as root or install sudo" >&2
        exit 1
    fi
fi
echo "install-deps: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
check_tools
