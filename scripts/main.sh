#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-in and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
