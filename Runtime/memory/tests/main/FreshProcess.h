#pragma once

#include <string>
#include <vector>

// Runs one test of this test program in a new run of the program and returns the
// child's wait status (-1 when it could not be started). A test that needs engine code
// in a process of its own (other rights, other limits) uses this rather than running
// that code in a forked copy, where a thread of the parent may have held an
// allocator's or the log's lock at the fork.
//
// `test` is the full name ("Suite.DISABLED_Name"): disabled tests are run too, so the
// child's half of a test can be a disabled test that returns at once when the variable
// it is told about is unset. `environment` adds "NAME=value" entries to the child's
// environment (sharding and gtest variables of the parent are dropped). `prepare`, when
// given, runs in the child between the fork and the exec: it may only make calls that
// are safe after a fork in a threaded process (setrlimit, signal, setres[ug]id, _exit).
// The child's output goes to /dev/null.
int RunTestInFreshProcess(const std::string& test, const std::vector<std::string>& environment, void (*prepare)() = nullptr);
