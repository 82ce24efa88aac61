# Shared by the from-outside scripts of quarn-load: a work folder removed on exit, and
# checks over the last run's output in "$work/out". Sourced, so POSIX sh.
#   start_work <name>: makes $work (/tmp/<name>-XXXXXX) and sets failures=0
#   finish <what>: prints "<what>: passed" when nothing failed; the status says so too

start_work() {
    work=$(mktemp -d "/tmp/$1-XXXXXX")
    trap 'rm -rf "$work"' EXIT
    failures=0
    case_name=
}

# Counts a failure and shows the output it was found in; names the case when one is set.
fail() {
    if [ -n "$case_name" ]; then
        echo "FAILED [$case_name]: $1"
    else
        echo "FAILED: $1"
    fi
    echo "--- output ---"
    cat "$work/out"
    failures=$((failures + 1))
}

expect_line() { grep -qF -- "$1" "$work/out" || fail "expected '$1'"; }
expect_no_line() { ! grep -qF -- "$1" "$work/out" || fail "unexpected '$1'"; }
expect_pattern() { grep -qE -- "$1" "$work/out" || fail "expected a line matching '$1'"; }

# expect_count <n> <text>: the text is on exactly n lines.
expect_count() {
    count=$(grep -cF -- "$2" "$work/out")
    [ "$count" -eq "$1" ] || fail "expected '$2' $1 time(s), saw it $count time(s)"
}

# The line number of the first line holding the text; 0 when none does.
line_of() {
    grep -nF -- "$1" "$work/out" | head -n 1 | cut -d: -f1 | grep . || echo 0
}

expect_before() {
    first=$(line_of "$1")
    second=$(line_of "$2")
    [ "$first" -gt 0 ] && [ "$second" -gt "$first" ] || fail "expected '$1' before '$2'"
}

finish() {
    [ "$failures" -eq 0 ] && echo "$1: passed"
    [ "$failures" -eq 0 ]
}
