#!/usr/bin/env bash
# Checks that a VST3 module's dynamic symbol table defines exactly GetPluginFactory, ModuleEntry
# and ModuleExit (nm -D --defined-only), and that the module sits in its bundle's Linux folder.
set -euo pipefail
module=$1
case "$module" in
  */*.vst3/Contents/x86_64-linux/*.so) ;;
  *) echo "not in a bundle's Contents/x86_64-linux folder: $module" >&2; exit 1 ;;
esac
exported=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TtWwDdBbVviR]$/ && $3 != "" {print $3}' | sort | tr '\n' ' ')
expected="GetPluginFactory ModuleEntry ModuleExit "
if [ "$exported" != "$expected" ]; then
  echo "exported symbols of $module:" >&2
  nm -D --defined-only "$module" >&2
  echo "expected exactly: $expected" >&2
  exit 1
fi
echo "exports of $(basename "$module"): $exported"
