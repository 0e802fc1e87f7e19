# A compiler cache keyed relative to the source root: clones and worktrees share hits.
find_program(VANDRA_CCACHE ccache)
if(VANDRA_CCACHE)
  foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${VANDRA_SOURCE_ROOT}
        CCACHE_NOHASHDIR=true ${VANDRA_CCACHE})
  endforeach()
endif()
