# The linker and its options, for the engine's build and the fuzz project's own targets.
#
# lld 16 where it is installed: the test binaries link the whole engine statically, and
# GNU ld took about 3 s of one core for each (lld about 1 s), a fifth of a cold two-core
# test build spent linking. Version 16 because it packs relative relocations with the
# C library's ABI marker (the lld 14 of this distribution's default package does not).
#
# Relative relocations packed (DT_RELR, read by glibc 2.36 and later): the test
# binaries link the whole engine as position-independent executables, and their
# relocation tables were a quarter of each (56 of 201 MB for the camera tests in a
# sanitizer build), so every build folder held gigabytes of them.
include_guard(DIRECTORY)
include(CheckLinkerFlag)

option(QUARN_USE_LLD "Link with lld 16 when it is installed" ON)
if(QUARN_USE_LLD)
    find_program(QUARN_LLD ld.lld PATHS /usr/lib/llvm-16/bin NO_DEFAULT_PATH)
endif()

set(quarn_linker_options)
if(QUARN_USE_LLD AND QUARN_LLD)
    get_filename_component(quarn_lld_directory "${QUARN_LLD}" DIRECTORY)
    # -B makes the compiler driver find this ld.lld before any other.
    set(quarn_linker_options -B${quarn_lld_directory} -fuse-ld=lld)
endif()
set(CMAKE_REQUIRED_LINK_OPTIONS ${quarn_linker_options})
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" QUARN_LINKER_PACKS_RELATIVE_RELOCS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(QUARN_LINKER_PACKS_RELATIVE_RELOCS)
    list(APPEND quarn_linker_options -Wl,-z,pack-relative-relocs)
endif()
add_link_options(${quarn_linker_options})
