#!/bin/sh
# Compiler launcher of the targets that use the precompiled test header
# (cmake/QuarnBuildSpeed.cmake). CMake hands clang that header as
# "-Xclang -include -Xclang <absolute path in the build folder>", an argument whose
# path ccache's base folder does not make relative: its direct hash, and that of every
# test source, then differed from folder to folder, and a fresh clone missed every one
# of them in a cache another folder filled. Such a path under the working directory
# (the build folder, where the compiler resolves it first) is given relative to it;
# every other argument is passed on as it is.
p1= p2= p3=
for argument do
    shift
    if [ "$p3 $p2 $p1" = "-Xclang -include -Xclang" ]; then
        case $argument in
        "$PWD"/*) argument=${argument#"$PWD"/} ;;
        esac
    fi
    set -- "$@" "$argument"
    p3=$p2 p2=$p1 p1=$argument
done
exec "$@"
