# Sourced by the build scripts: compiles go through ccache when it is
# installed. One cache serves every build folder and every clone on the
# machine (paths are taken relative to the checkout), kept in CCACHE_DIR,
# default ~/.cache/millrune-ccache. MILLRUNE_LAUNCHER_ARGS holds the CMake
# arguments that turn it on (empty without ccache).
MILLRUNE_LAUNCHER_ARGS=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/millrune-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  # The windows' targets use precompiled Qt headers, which ccache caches
  # only with these allowances.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
  MILLRUNE_LAUNCHER_ARGS=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
