# Sourced by the build scripts: every build (main and instrumented) compiles through ccache, its
# cache in the user's cache folder unless CCACHE_DIR names another, capped in size.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
# Paths inside the checkout are hashed relative to it, and the build folder's own path not at all,
# so a fresh clone elsewhere (as CI makes one for every run) finds what an earlier clone compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# The test programs share a precompiled header; ccache can cache what uses it only when told to.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
CCACHE_LAUNCHER=()
if command -v ccache >/dev/null; then
  CCACHE_LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
