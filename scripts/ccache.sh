# Sourced by the build scripts (after setting $root): every compile goes through ccache when it is
# installed, with its cache in the user's cache folder, so that a second build recompiles only what
# changed. Paths below $root are hashed as relative paths, so that another clone of the project
# (CI's, a second work tree) finds the same cache entries.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
tc_ccache_launcher=()
if command -v ccache >/dev/null 2>&1; then
  tc_ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
