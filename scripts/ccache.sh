# Sourced by the build scripts: every compile goes through ccache when it is installed, with its
# cache in the user's cache folder, so that a second build recompiles only what changed.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
tc_ccache_launcher=()
if command -v ccache >/dev/null 2>&1; then
  tc_ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
