#!/usr/bin/env bash
# scripts/install.sh puts a bundle into the VST3 folder it is given, replacing an older one as a
# whole, and the installed copy loads: install_test.sh INSTALL_SCRIPT BUNDLE OFFLINE_HOST
set -euo pipefail
install_script=$1
bundle=$2
host=$3
folder=$(mktemp -d "${TMPDIR:-/tmp}/tc-install-XXXXXX")
trap 'rm -rf "$folder"' EXIT
name=$(basename "$bundle")

mkdir -p "$folder/$name/Contents/x86_64-linux"
touch "$folder/$name/stale-file"
VST3_INSTALL_DIR=$folder "$install_script" "$bundle"
VST3_INSTALL_DIR=$folder "$install_script" "$bundle/"
[ ! -e "$folder/$name/stale-file" ] || { echo "the old bundle was not replaced"; exit 1; }
[ -z "$(find "$folder" -maxdepth 1 -name '.installing-*')" ] || { echo "staging left behind"; exit 1; }
cmp "$bundle/Contents/x86_64-linux/${name%.vst3}.so" "$folder/$name/Contents/x86_64-linux/${name%.vst3}.so"
"$host" --info "$folder/$name"
if VST3_INSTALL_DIR=$folder "$install_script" "$folder/Nothing.vst3" 2>/dev/null; then
  echo "a missing bundle was not refused"
  exit 1
fi
