#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks.
#
#   scripts/setup.sh            what scripts/main.sh needs: building the plug-in and its renderer
#                               (compilers, CMake, the libraries, WebKitGTK, Node.js for the page)
#   scripts/setup.sh --tests    and what only scripts/test.sh needs: clang for the sanitizer trees,
#                               Python with NumPy and SciPy, Chromium for the page, Ardour, Xvfb and
#                               the tools of the editor tests, the mingw-w64 cross compiler and Wine
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config ccache
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libx11-dev
)
if [ "${1:-}" = --tests ]; then
  packages+=(
    clang libclang-rt-14-dev
    python3 python3-numpy python3-scipy
    chromium
    ardour
    xvfb xdotool imagemagick
    g++-mingw-w64-x86-64-posix wine64
  )
elif [ $# -gt 0 ]; then
  echo "usage: scripts/setup.sh [--tests]" >&2
  exit 2
fi

# Node.js with npm may come from another source than Debian's packages; take Debian's only when
# there is none.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q "${missing[@]}"
fi

# The page's node modules: installed again only when they do not match the lock file (the hash of
# the lock file they were installed from is kept beside them), so that a second run needs no
# network and leaves the built page alone.
lock=$root/page/package-lock.json
stamp=$root/page/node_modules/.tc-installed-from.sha256
if [ -f "$lock" ]; then
  wanted=$(sha256sum "$lock" | cut -d' ' -f1)
  if [ ! -f "$root/page/node_modules/.package-lock.json" ] || [ ! -f "$stamp" ] ||
     [ "$(cat "$stamp")" != "$wanted" ]; then
    (cd "$root/page" && npm ci --no-audit --no-fund)
    echo "$wanted" >"$stamp"
  fi
fi
