#!/usr/bin/env bash
# Draws the image resources again into zpcore/resources/images: the PNGs with
# the Qt generator in tools/imagegen, the animated GIFs with Pillow (the
# Debian python3-pil, hence the system interpreter).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${ZPCORE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DZPCORE_BUILD_IMAGEGEN=ON >/dev/null
cmake --build "$build_dir" --target zpcore_imagegen
"$build_dir/tools/imagegen/zpcore_imagegen" zpcore/resources/images
/usr/bin/python3 tools/imagegen/gifs.py zpcore/resources/images
