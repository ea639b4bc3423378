#!/usr/bin/env bash
# Installs what building and testing zpcore needs on Debian 12.
# Does nothing when everything is already there.
set -euo pipefail

packages=(
    build-essential
    cmake
    pkg-config
    qtbase5-dev
    qtbase5-dev-tools
    protobuf-compiler
    libprotobuf-dev
    libssl-dev
    zlib1g-dev
    openssl
    libmicrohttpd-dev
    libbenchmark-dev
    nginx
    curl
    wrk
    iproute2
    xvfb
    xauth
    fonts-wqy-microhei
    python3-pil
    binutils-mingw-w64-x86-64
    binutils-mingw-w64-i686
    cpp
    procps
    dmidecode
    clang
    libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done

# The npm client fetches UnQLite; any working npm will do.
if ! command -v npm >/dev/null 2>&1; then
    missing+=(npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
