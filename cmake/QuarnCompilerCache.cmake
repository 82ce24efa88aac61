# ccache as the compiler launcher, set up so that the same sources built in another
# folder (a fresh clone, another CI workspace) hit the cache:
#   - paths under the source root are hashed relative to it (CCACHE_BASEDIR),
#   - the build folder itself is not hashed (CCACHE_NOHASHDIR),
#   - debug info and __FILE__ name files relative to the source root
#     (-ffile-prefix-map), so that a cached object carries no folder of its own.
# The settings travel with each compile command, so they hold whatever the machine's
# ccache.conf says. Each build folder logs its own compilations to ccache-stats.log
# (ccache --show-log-stats), which the test command prints after each build.
# Without ccache (or with -DQUARN_USE_CCACHE=OFF) the compiler runs directly.
# Included by the engine and by the projects that build it from their own folder
# (the fuzz targets).
include_guard(GLOBAL)

get_filename_component(QUARN_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." REALPATH)

option(QUARN_USE_CCACHE "Compile through ccache when it is installed" ON)
find_program(QUARN_CCACHE_PROGRAM ccache)
find_program(QUARN_ENV_PROGRAM env)

add_compile_options("-ffile-prefix-map=${QUARN_SOURCE_ROOT}=.")

set(QUARN_CCACHE_LAUNCHER "")
set(QUARN_CCACHE_PCH_LAUNCHER "")
if(QUARN_USE_CCACHE AND QUARN_CCACHE_PROGRAM AND QUARN_ENV_PROGRAM)
    set(QUARN_CCACHE_LAUNCHER
        ${QUARN_ENV_PROGRAM}
        "CCACHE_BASEDIR=${QUARN_SOURCE_ROOT}"
        CCACHE_NOHASHDIR=1
        "CCACHE_STATSLOG=${CMAKE_BINARY_DIR}/ccache-stats.log"
        ${QUARN_CCACHE_PROGRAM})
    # Precompiled headers (the test binaries, QUARN_PRECOMPILE_TEST_HEADERS) are cached
    # only with these sloppinesses; the engine's own sources keep the strict default
    # (a source that uses __DATE__ or __TIME__ is compiled anew).
    set(QUARN_CCACHE_PCH_LAUNCHER ${QUARN_CCACHE_LAUNCHER})
    list(INSERT QUARN_CCACHE_PCH_LAUNCHER 1 "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime")
    set(CMAKE_C_COMPILER_LAUNCHER ${QUARN_CCACHE_LAUNCHER})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${QUARN_CCACHE_LAUNCHER})
    message(STATUS "Compiling through ccache (${QUARN_CCACHE_PROGRAM}), base folder ${QUARN_SOURCE_ROOT}")
else()
    message(STATUS "Compiling without ccache")
endif()
