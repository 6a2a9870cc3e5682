#!/usr/bin/env bash
# Checks a Windows VST3 module: it sits in its bundle's Windows folder under the bundle's name
# (X.vst3/Contents/x86_64-win/X.vst3), exports exactly GetPluginFactory, InitDll and ExitDll, and
# imports from DLLs that every Windows has (the C and C++ runtimes and threads are linked in).
#
#   check_exports_win.sh OBJDUMP MODULE
set -euo pipefail
objdump=$1
module=$2
case "$module" in
  */*.vst3/Contents/x86_64-win/*.vst3) ;;
  *) echo "not in a bundle's Contents/x86_64-win folder: $module" >&2; exit 1 ;;
esac
bundle=$(basename "$(dirname "$(dirname "$(dirname "$module")")")")
if [ "$bundle" != "$(basename "$module")" ]; then
  echo "the module is not named after its bundle $bundle: $module" >&2
  exit 1
fi

table=$("$objdump" -p "$module")
# Export names: the lines "[ n] Name" of the export table's name pointer listing.
exported=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^\t\[ *[0-9]+\] / {print $3; next} on {on = 0}' \
             <<<"$table" | sort | tr '\n' ' ')
expected="ExitDll GetPluginFactory InitDll "
if [ "$exported" != "$expected" ]; then
  echo "exported symbols of $module: $exported" >&2
  echo "expected exactly: $expected" >&2
  exit 1
fi

system_dlls=" KERNEL32.dll msvcrt.dll SHELL32.dll USER32.dll GDI32.dll ADVAPI32.dll ole32.dll OLEAUT32.dll WS2_32.dll api-ms-win-crt-runtime-l1-1-0.dll "
imported=$(awk '/DLL Name:/ {print $3}' <<<"$table" | sort -u | tr '\n' ' ')
for dll in $imported; do
  case "$system_dlls" in
    *" $dll "*) ;;
    *) echo "$module imports $dll, which Windows does not provide (link it statically)" >&2; exit 1 ;;
  esac
done
echo "exports of $(basename "$module"): $exported; imports: $imported"
