# A compiler cache keyed relative to the source root: clones and worktrees share hits.
find_program(VANDRA_CCACHE ccache)
if(VANDRA_CCACHE)
  foreach(lang C CXX)
    # The precompiled headers are cached too; their content is hashed, so the
    # sloppiness only lets ccache trust that they were made from the same macros.
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${VANDRA_SOURCE_ROOT}
        CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros ${VANDRA_CCACHE})
  endforeach()
endif()
