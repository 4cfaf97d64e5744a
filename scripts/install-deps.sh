#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Run as root; it does nothing when everything is already there.
set -euo pipefail

packages=(
    clang cmake ninja-build pkg-config ccache
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6printsupport6
    qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0 nlohmann-json3-dev
    libpng-dev libdeflate-dev libisal-dev zlib1g-dev libbenchmark-dev libxkbcommon-x11-dev
    libclang-rt-14-dev
    fonts-material-design-icons-iconfont fonts-dejavu-core
    xvfb xauth xdotool x11-utils x11-xkb-utils x11-xserver-utils imagemagick libxcb1-dev
    poppler-utils desktop-file-utils appstream dpkg-dev file
    dbus dbus-x11 gnome-keyring
    qt6-image-formats-plugins
    xclip maim wl-clipboard grim slurp qt6-wayland
    sway xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk wtype
    libwayland-dev openbox
    libtesseract-dev tesseract-ocr tesseract-ocr-eng libzxing-dev qrencode fonts-liberation2
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Waits for another apt run (a second checkout installing) instead of failing.
    apt-get -o DPkg::Lock::Timeout=900 update
    apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
fi
