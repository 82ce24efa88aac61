#pragma once

// The fake runtime's record of calls: one line per call, "name" or "name: details",
// read back by tests through fake_runtime_log (exported).
void FakeRuntimeRecord(const char* line);
void FakeRuntimeRecordf(const char* format, ...) __attribute__((format(printf, 1, 2)));
