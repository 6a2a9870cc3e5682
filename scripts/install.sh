#!/usr/bin/env bash
# Installs the built VST3 bundle into the user's VST3 folder, where hosts on Linux look for it.
#
#   scripts/install.sh [BUNDLE]
#
# BUNDLE defaults to build/vst3/TavrikCorvel.vst3; the folder is $VST3_INSTALL_DIR, else ~/.vst3.
# An installed bundle of the same name is replaced as a whole.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bundle=${1:-$root/build/vst3/TavrikCorvel.vst3}
bundle=${bundle%/}
name=$(basename "$bundle")
binary=$bundle/Contents/x86_64-linux/${name%.vst3}.so
if [ ! -f "$binary" ]; then
  echo "install.sh: no built bundle at $bundle (missing $binary); run scripts/build.sh first" >&2
  exit 1
fi
destination=${VST3_INSTALL_DIR:-$HOME/.vst3}
mkdir -p "$destination"
# Copied next to its place first, then swapped in, so that a host never sees half a bundle.
staging=$(mktemp -d "$destination/.installing-XXXXXX")
trap 'rm -rf "$staging"' EXIT
cp -R "$bundle" "$staging/$name"
rm -rf "${destination:?}/$name"
mv "$staging/$name" "$destination/$name"
echo "installed $destination/$name"
