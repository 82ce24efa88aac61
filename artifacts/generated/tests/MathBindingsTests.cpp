// The math handles' calls (gradients), driven from the tests' scripts.
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The probe class, with the engine's assemblies loaded by a scripting manager (the one
// another test of this binary made, if any) and the math calls registered.
ManagedClassPtr MathProbeClass()
{
    if (!EnsureBindingProbeAssemblies())
        return nullptr;
    RegisterMathBindings();
    RegisterGradientBindings();
    RegisterLineUtilityBindings();
    RegisterPropertyNameUtilsBindings();
    return scripting::FindClass("BindingProbe.dll", "QuarnTests", "MathProbe");
}

// A probe method's text, or the class of what it raised.
std::string CallMathProbe(const char* method)
{
    ManagedClassPtr probe = MathProbeClass();
    if (probe == nullptr)
        return "no probe";
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, method);
    call.SetLogExceptions(false);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? scripting::GetClassName(scripting::GetObjectClass(exception)) : std::string(result.c_str());
}
} // namespace

TEST(GradientBindings, KeysEvaluateInBothModesWithTimesClamped)
{
    // Values in thousandths.
    EXPECT_EQ("1000 1000 1000 1000@0;1000 1000 1000 1000@1000;1000@0;1000@1000; 0 | 1000 0 0 1000@0;0 0 1000 1000@1000;1000@0;0@1000; | "
              "500 0 500 500 / 1000 0 0 1000 / 0 0 1000 0 | 1 0 0 1000 0 / 1000 0 0 1000 | 2 0 1000 0 1000 750",
        CallMathProbe("GradientKeys"));
}

TEST(GradientBindings, RefusedKeyArraysLogAndKeepTheKeysBeforeTheGradientIsChecked)
{
    CapturedLog log;
    EXPECT_EQ("True 8 | NullReferenceException:GetRef NullReferenceException:GetRef none NullReferenceException:GetRef",
        CallMathProbe("GradientRefusals"));
    EXPECT_EQ(1u, log.Count("Max number of color keys is 8 (given 9)")) << log.Text();
    EXPECT_EQ(1u, log.Count("Max number of alpha keys is 8 (given 12)")) << log.Text();
    EXPECT_EQ(0u, log.Count("Max number of alpha keys is 8 (given 9)")) << log.Text();
    EXPECT_EQ(3u, log.Count("SetKeys: Invalid input ColorKey array")) << log.Text();
    EXPECT_EQ(1u, log.Count("SetKeys: Invalid input AlphaKey array")) << log.Text();
}

// Values in thousandths where they are floats.
TEST(MathBindings, MathfAnswersAtTheEdgesOfPowersOfTwoAndHalfFloats)
{
    EXPECT_EQ("4 4 8 0 1024 1024 0 1024 True False | 3C00 7BFF 7C00 C000 0400 True | True True True 214", CallMathProbe("MathfValues"));
}

TEST(MathBindings, RotationsMatricesAndBoundsWithTheirDegenerateInputs)
{
    CapturedLog log;
    EXPECT_EQ("-2000 2000 | 1000 1000 -707 707 | 707 707 1000 | False 0 1000 True | True 4000 True 4000", CallMathProbe("Rotations"));
    EXPECT_EQ(1u, log.Count("Look rotation viewing vector is zero")) << log.Text();
}

TEST(MathBindings, CurveKeysAreCheckedByIndexBeforeTheCurve)
{
    EXPECT_EQ("2 1000 1 -1 3 | IndexOutOfRangeException:GetKey IndexOutOfRangeException:RemoveKey IndexOutOfRangeException:SmoothTangents | "
              "2 2000 | 8 2 | IndexOutOfRangeException:GetKey NullReferenceException:GetRef NullReferenceException:GetRef",
        CallMathProbe("Curves"));
}

// The ids are the CRC-32 of the names' UTF-8 bytes (the values zlib gives for them).
TEST(MathBindings, PropertyNamesHashTheirUTF8BytesAndLinesKeepTheirCorners)
{
    EXPECT_EQ("891568578 1835697097 235179326 0 0 | 3: 0 2 3 | 2 2000 | ArgumentNullException:Value cannot be null.\nParameter name: "
              "pointsToKeep",
        CallMathProbe("NamesAndLines"));
}
