#!/usr/bin/env bash
# Fails when the executable exports an engine symbol other than the global operator
# new/delete family. Toolchain, sanitizer and C library symbols are ignored (also the
# dlclose a sanitized build defines to keep graphics drivers loaded), and so
# are the standard library's (its templates instantiated over standard types carry
# default visibility, and its data objects are copied into the executable), and so is
# any other shared library's data copied into the executable (copy relocations).
set -euo pipefail
binary=$1
copied=$(objdump -R "$binary" | awk '$2 == "R_X86_64_COPY" { sub(/@.*/, "", $3); print $3 }')
unexpected=$(nm -D --defined-only "$binary" | awk '{print $3}' | grep -vxF -e "${copied:-no copies}" | c++filt |
    grep -vE '^operator (new|delete)(\[\])?\(' |
    grep -vE '^(_IO_stdin_used|__bss_start|__data_start|data_start|_edata|_end|_start|_init|_fini|__dso_handle)$' |
    grep -vE '^__(asan|ubsan|tsan|lsan|sanitizer)_' |
    grep -vxF dlclose |
    grep -vE '@(GLIBC|GLIBCXX|CXXABI)_|^((typeinfo|typeinfo name|vtable) for )?(std::|TiXml)' || true)
if [ -n "$unexpected" ]; then
    echo "Unexpected exported symbols in $binary:"
    echo "$unexpected"
    exit 1
fi
echo "Only operator new/delete are exported."
