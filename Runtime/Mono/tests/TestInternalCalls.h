#pragma once

#include <cstdint>

// The native object behind a QuarnTests.Wrapper.
struct TestNativeObject
{
    int32_t value;
};

// Registers every internal call the test assembly declares.
void RegisterTestInternalCalls();
