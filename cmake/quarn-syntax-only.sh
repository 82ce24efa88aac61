#!/bin/sh
# Compiler launcher of the header and source checks (cmake/QuarnHeaderCheck.cmake):
# runs the compile command it is given (-fsyntax-only, so the compiler writes no
# object) and, when it succeeds, leaves an empty file at the command's -o path, so that
# ninja takes the source as checked until it or one of its headers changes.
output=
previous=
for argument in "$@"; do
    if [ "$previous" = "-o" ]; then
        output=$argument
    fi
    previous=$argument
done
"$@" || exit
if [ -n "$output" ]; then
    : >"$output"
fi
