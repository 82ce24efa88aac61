#include "Runtime/Mono/ScriptingRuntime.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/tests/TestRuntime.h"

#include <gtest/gtest.h>

TEST(ScriptingRuntime, Starts)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EXPECT_NE(nullptr, mono_get_root_domain());
}
