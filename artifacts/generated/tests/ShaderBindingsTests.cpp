// The shader and variant-collection calls, driven from the tests' scripts.
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The probe class, with the engine's assemblies loaded by a scripting manager (the one
// another test of this binary made, if any) and the calls these cases use registered.
ManagedClassPtr ShaderProbeClass()
{
    // The null result reaches tests in two ways: their opening ASSERT_NE stops the case, and
    // CallShaderProbe turns it into the text "no probe", which matches no expected string.
    if (!EnsureBindingProbeAssemblies())
        return nullptr;
    // The bindings have to be registered before any probe method runs. A test comes through here
    // for its opening assertion and again for each CallShaderProbe, so registration is repeated
    // within one case and must tolerate that.
    RegisterShaderBindings();
    RegisterObjectBindings();
    RegisterMathBindings();
    return scripting::FindClass("BindingProbe.dll", "QuarnTests", "ShaderProbe");
}

// A probe method's text, or the class of what it raised.
std::string CallShaderProbe(const char* method, const std::vector<const char*>& strings = {}, ManagedObjectPtr object = nullptr)
{
    ManagedClassPtr probe = ShaderProbeClass();
    if (probe == nullptr)
        return "no probe";
    ManagedMethodCall call;
    // Arguments go in by position, the strings first and then the object, so a probe method's
    // parameters have to be declared in that order. A null object adds no argument at all, rather
    // than a null one.
    call.ConstructForMethodByName(probe, method);
    call.SetLogExceptions(false);
    for (const char* text : strings)
        call.AddString(text);
    if (object != nullptr)
        call.AddObject(object);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // An escaped exception replaces the whole result with its class name. An exception name inside
    // a longer expected string therefore comes from text the probe returned itself.
    return exception != nullptr ? scripting::GetClassName(scripting::GetObjectClass(exception)) : std::string(result.c_str());
}

// The global pass context and a null device for the calling thread, while a case runs.
struct ShaderBindingGlobals
{
    // As a member, the device is still alive while the destructor body runs, so it is detached
    // from the registry before it is destroyed.
    NullGfxDevice device;
    ShaderBindingGlobals()
    {
        // The device is set before the pass context is created, and the destructor undoes the two
        // in reverse order.
        SetGfxDevice(&device);
        CreateGlobalShaderPassContext();
    }
    ~ShaderBindingGlobals()
    {
        DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        // The pipeline name and the maximum LOD are static state of Shader and would otherwise
        // carry over into later tests of the same binary. The LOD goes back to the largest signed
        // 32-bit value, which caps nothing.
        Shader::SetGlobalRenderPipeline(EngineString());
        Shader::SetGlobalMaximumLOD(2147483647);
    }
};

// Gives a bare shader that has a name but no runtime form. The caller owns it and ends it with
// DestroyObjectImmediate; tests that need working passes use MakeFixtureShader instead.
Shader* MakeNamedShader(const char* name)
{
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    shader->SetName(name);
    return shader;
}
} // namespace

TEST(ShaderBindings, PropertyIdsAreTheNativeIdsOnBothConversionPaths)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    // 255 ASCII units convert on the stack, 256 through a copy; a non-ASCII name too.
    const std::string short255(255, 'p');
    const std::string long256(256, 'p');
    // The two escaped bytes are the UTF-8 form of one accented letter, so the byte count and the
    // UTF-16 length of this name differ.
    const char* accented = "_Probe\xC3\xA9";
    // The ids are computed natively at run time because their values are not fixed; only agreement
    // between the native and the script side is checked. The closing -1 belongs to none of the
    // three names passed in.
    const std::string expected = std::to_string(PropertyNameToID(short255.c_str())) + " " + std::to_string(PropertyNameToID(long256.c_str())) +
        " " + std::to_string(PropertyNameToID(accented)) + " -1";
    EXPECT_EQ(expected, CallShaderProbe("PropertyIDs", {short255.c_str(), long256.c_str(), accented}));
    // The two names differ only in length. If a conversion cut the longer one to 255 characters,
    // both would get the same id.
    EXPECT_NE(PropertyNameToID(short255.c_str()), PropertyNameToID(long256.c_str()));
    EXPECT_EQ("0 [] True ProbeQueueTag", CallShaderProbe("Tags"));
}

TEST(ShaderBindings, GlobalValuesReadBackAndMissingOnesHaveTheirDefaults)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    ShaderBindingGlobals globals;
    // In hundredths: unset float, vector, matrix; float, int, float read as int;
    // vector, colour (stored as given), matrix.
    EXPECT_EQ("0 | 0,0,0,0 | 100,0,0,0,0,100,0,0,0,0,100,0,0,0,0,100"
              " | 250 7 2 | 100,200,300,400 | 50,25,200,100 | 200,0,0,0,0,0,0,0,0,0,0,0,500,600,700,100",
        CallShaderProbe("GlobalValues"));
    // The values live in the global sheet every draw starts from.
    const ShaderPropertySheet& sheet = GetDefaultPassContextPtr()->properties;
    // The lookup takes a kind as well as an id: the colour is found as a vector and the integer as
    // a float. A result of 0 or more is an index into the sheet.
    EXPECT_GE(sheet.FindProperty(PropertyNameToID("_ProbeColor"), kShaderPropVector), 0);
    EXPECT_GE(sheet.FindProperty(PropertyNameToID("_ProbeInt"), kShaderPropFloat), 0);
}

TEST(ShaderBindings, BuiltinValuesGoToTheDeviceNotTheGlobalSheet)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    ShaderBindingGlobals globals;
    const int32_t vectorID = PropertyNameToID("_WorldSpaceCameraPos");
    const int32_t matrixID = PropertyNameToID(GetBuiltinMatrixName(0));
    // A built-in id carries its kind in the bits under kShaderPropBuiltinMask and its slot in the
    // bits under kShaderPropIndexMask. These checks make sure both names really are built-ins
    // before the case relies on it.
    ASSERT_EQ(kShaderPropBuiltinVector, uint32_t(vectorID) & kShaderPropBuiltinMask);
    ASSERT_EQ(kShaderPropBuiltinMatrix, uint32_t(matrixID) & kShaderPropBuiltinMask);
    // Cleared first, so that finding the flag set afterwards shows that the script's writes raised
    // it.
    globals.device.GetBuiltinParamValues().changed = false;

    EXPECT_EQ("900,800,700,600 | 300,0,0,0,0,300,0,0,0,0,300,0,0,0,0,100", CallShaderProbe("BuiltinValues", {"_WorldSpaceCameraPos", GetBuiltinMatrixName(0)}));
    const BuiltinShaderValues& builtins = globals.device.GetBuiltinParamValues();
    EXPECT_TRUE(builtins.changed);
    const float* vector = builtins.vectors[uint32_t(vectorID) & kShaderPropIndexMask];
    EXPECT_EQ(9.0f, vector[0]);
    EXPECT_EQ(6.0f, vector[3]);
    // Element 5 is row 1, column 1 of a 4x4 matrix in either storage order (1 * 4 + 1), so the
    // check does not depend on the layout. Its 3.0 is the 300 in the text above.
    EXPECT_EQ(3.0f, builtins.matrices[uint32_t(matrixID) & kShaderPropIndexMask].GetPtr()[5]);
    // The context was created new for this case, so an empty sheet shows that neither built-in
    // write also landed there.
    EXPECT_TRUE(GetDefaultPassContextPtr()->properties.IsEmpty());
}

// A read whose kind differs from the id's tag must not reinterpret the device's value. The matrix
// id read as a vector gives four zeros, and the vector id read as a matrix gives the identity,
// printed as 100 along the diagonal; the float reads 0, then 500 for 5.0.
TEST(ShaderBindings, BuiltinIdsReadByAnotherKindGiveTheSheetOrTheDefault)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    ShaderBindingGlobals globals;
    // In hundredths: the float unset, then as set; a matrix id read as a vector; a
    // vector id read as a matrix.
    EXPECT_EQ("0 500 | 0,0,0,0 | 100,0,0,0,0,100,0,0,0,0,100,0,0,0,0,100",
        CallShaderProbe("BuiltinCrossReads", {"_WorldSpaceCameraPos", GetBuiltinMatrixName(0)}));
}

TEST(ShaderBindings, IdsThatAreNotBuiltinsOfTheCallsKindAreStoredInTheGlobalSheet)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    ShaderBindingGlobals globals;
    // In hundredths: -1 as vector and matrix, a tag-11 id as vector and matrix, a
    // built-in matrix id as a vector.
    EXPECT_EQ("100,200,300,400 | 200,0,0,0,0,200,0,0,0,0,200,0,0,0,0,100 | 500,600,700,800 | 200,0,0,0,0,200,0,0,0,0,200,0,0,0,0,100"
              " | 900,900,900,900",
        CallShaderProbe("NonBuiltinIds", {GetBuiltinMatrixName(0)}));
    const ShaderPropertySheet& sheet = GetDefaultPassContextPtr()->properties;
    // With every bit set, -1 keeps all the tag bits under the mask, so only comparing the whole
    // tag, not testing a single bit, keeps it out of the built-ins. Both lookups succeed because
    // one id can hold a vector and a matrix side by side.
    EXPECT_GE(sheet.FindProperty(-1, kShaderPropVector), 0);
    EXPECT_GE(sheet.FindProperty(-1, kShaderPropMatrix), 0);
}

TEST(ShaderBindings, KeywordsLodAndPipelineAreGlobal)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    ShaderBindingGlobals globals;
    EXPECT_EQ("False True False | 300 ProbePipeline", CallShaderProbe("Settings"));
    // Read back natively, to show that the script changed the engine's own state. This has to
    // happen before globals leaves scope, since its destructor resets both values.
    EXPECT_EQ(300, Shader::GetGlobalMaximumLOD());
    EXPECT_STREQ("ProbePipeline", Shader::GetGlobalRenderPipeline().c_str());
}

TEST(ShaderBindings, FindLooksShadersUpByTheirRegisteredName)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    ShaderBindingGlobals globals;
    // Without the registry nothing is found, and nothing fails.
    EXPECT_EQ("True False", CallShaderProbe("Find", {"Probe/Flat"}));

    auto* mapper = static_cast<ScriptMapper*>(
        Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    GetManagerContext().SetManager(kManagerScriptMapper, mapper);
    Shader* shader = MakeNamedShader("Probe/Flat");
    mapper->AddShader(*shader);
    // A shader without a runtime form: no LOD to set, the default queue, not supported.
    EXPECT_EQ("True True -1 2000 False", CallShaderProbe("Find", {"Probe/Flat"}));
    // The slot is emptied before the mapper is destroyed, so the manager context never holds a
    // dead pointer. The shader goes last, so the mapper does not outlive an entry it refers to.
    GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
    DestroyObjectImmediate(mapper);
    DestroyObjectImmediate(shader);
}

TEST(ShaderBindings, ScriptsBuildVariantCollections)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    // No ShaderBindingGlobals here: this case runs without setting up a device or a pass context.
    // The shader must live until the probe returns, because the script works on it through its
    // managed wrapper.
    Shader* shader = MakeNamedShader("Probe/Variants");
    EXPECT_EQ("True True False False True False False | 1 2 True True False 1 | 0 0 False | NullReferenceException NullReferenceException",
        CallShaderProbe("Variants", {}, scripting::GetManagedWrapper(shader)));
    DestroyObjectImmediate(shader);
}

TEST(ShaderBindings, GlobalArraysReadBackAsArraysAndLists)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    ShaderBindingGlobals globals;
    // The number before each colon is a count, and not every element follows it: the first entry
    // has count 3 but prints two values. A lone 0 is an entry without values.
    EXPECT_EQ("3:100,300 2:500,600,700,800 1:400,0,0,0,0,0,0,0,0,0,0,0,0,0,0,100 | 3:300 2:100,200,300,400 0 | True True",
        CallShaderProbe("GlobalArrays"));
}

TEST(ShaderBindings, ReadsIntoAListChangeItsVersion)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    ShaderBindingGlobals globals;
    // A List enumerator throws InvalidOperationException when the list's version changed after
    // enumeration began. The exception is thus the wanted result, both for the entry marked 3 and
    // for the one marked 0.
    EXPECT_EQ("3:InvalidOperationException 0:InvalidOperationException ", CallShaderProbe("ListVersions"));
}

TEST(ShaderBindings, AnArrayCountPastTheArrayIsCutToIt)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    ShaderBindingGlobals globals;
    ManagedArrayPtr values = scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kSingle), sizeof(float), 2);
    const float two[2] = {1.5f, 2.5f};
    std::memcpy(scripting::GetArrayElementAddress(values, 0, sizeof(float)), two, sizeof(two));
    const int32_t nameID = PropertyNameToID("_ProbeCutFloats");
    ManagedMethodCall call;
    // Calling the Impl method directly lets the test pass a count that disagrees with the array's
    // length.
    call.ConstructForMethodByName(scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "Shader"), "SetGlobalFloatArrayImpl");
    call.AddInt(nameID);
    call.AddArray(values);
    // The array holds 2 floats. Taken at its word, a count of 1000 would read 998 floats beyond
    // its end.
    call.AddInt(1000);
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
    // Too large a count is shortened quietly and raises nothing.
    ASSERT_EQ(nullptr, exception);
    const ShaderPropertySheet& sheet = GetDefaultPassContextPtr()->properties;
    const int32_t index = sheet.FindProperty(nameID, kShaderPropFloat);
    ASSERT_GE(index, 0);
    EXPECT_EQ(2, ShaderPropArraySize(sheet.GetDescriptor(index)));
    float stored[2];
    std::memcpy(stored, sheet.GetValue(index), sizeof(stored));
    EXPECT_EQ(2.5f, stored[1]);
}

namespace
{
// Collects log messages for as long as it lives. Its own address is registered as the callback's
// user data, so an instance must not be copied or moved; the destructor unregisters the same
// function and address pair.
struct ShaderBindingLogLines
{
    std::vector<std::string> lines;
    ShaderBindingLogLines() { GetGlobalCallbacks().logMessage.Register(&ShaderBindingLogLines::Receive, this); }
    ~ShaderBindingLogLines() { GetGlobalCallbacks().logMessage.Unregister(&ShaderBindingLogLines::Receive, this); }
    static void Receive(void* self, const LogMessageData& record, LogType, bool)
    {
        static_cast<ShaderBindingLogLines*>(self)->lines.emplace_back(record.m_Message);
    }
    bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};
} // namespace

TEST(MaterialBindings, ScriptPassesApplyFromTheActiveSubShader)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    ShaderBindingGlobals globals;
    Shader* shader = MakeFixtureShader(FixtureShaderKind::ForwardLit);
    ASSERT_NE(nullptr, shader);
    ShaderBindingLogLines log;
    // The shader has passes 0 and 1, so the third result, for pass 2, is False and leaves the
    // message checked next.
    EXPECT_EQ("True True False", CallShaderProbe("SetPasses", {}, scripting::GetManagedWrapper(shader)));
    EXPECT_TRUE(log.Has("Trying to access pass 2, but material 'Quarn/ForwardLit' subshader (0) has only 2 valid passes."));
    // A pass the device cannot run (here: its fragment program gone) is refused
    // without a message.
    RuntimePass& first = *shader->GetRuntimeShader()->GetActiveSubShader()->passes[0];
    // Kept so that the pass can be made whole again before the shader is destroyed.
    ShaderProgram* fragment = first.state.programs[2];
    first.state.programs[2] = nullptr;
    // A second collector starts empty, so the message from the first run does not enter the count
    // below.
    ShaderBindingLogLines refused;
    EXPECT_EQ("False True False", CallShaderProbe("SetPasses", {}, scripting::GetManagedWrapper(shader)));
    first.state.programs[2] = fragment;
    // Exactly one line is expected, from the out-of-range pass 2; a second would mean that the
    // refused pass 0 had logged too. Calling rfind with position 0 tests for a prefix.
    EXPECT_EQ(1, std::count_if(refused.lines.begin(), refused.lines.end(),
                     [](const std::string& line) { return line.rfind("Trying to access pass", 0) == 0; }));
    DestroyObjectImmediate(shader);
}

TEST(MaterialBindings, BuffersBindTheirDeviceHandleOnMaterialsAndTheGlobalSheet)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    ShaderBindingGlobals globals;
    Shader* shader = MakeFixtureShader(FixtureShaderKind::ForwardLit);
    ASSERT_NE(nullptr, shader);
    EXPECT_EQ("none none none NullReferenceException", CallShaderProbe("Buffers", {}, scripting::GetManagedWrapper(shader)));
    const ShaderPropertySheet& sheet = GetDefaultPassContextPtr()->properties;
    // The buffer set globally is still in the sheet after the script has returned, under the
    // buffer kind.
    EXPECT_GE(sheet.FindProperty(PropertyNameToID("_ProbeGlobalBuffer"), kShaderPropBuffer), 0);
    DestroyObjectImmediate(shader);
}

TEST(MaterialBindings, ScriptsMakeAndChangeMaterials)
{
    ASSERT_NE(nullptr, ShaderProbeClass());
    ShaderBindingGlobals globals;
    Shader* shader = MakeFixtureShader(FixtureShaderKind::ForwardLit);
    ASSERT_NE(nullptr, shader);
    ShaderBindingLogLines log;
    // Values; keywords (set, replaced); arrays; passes out of range, a copy; the
    // argument and self checks (the null-source copy logs instead).
    EXPECT_EQ("True 250 3 50,25,100,100 200,300,50,25 | True False 1 2 False | 2 2:500 True | False False 50,25,100,100 True | 400 100 NullReferenceException | "
              "NullReferenceException NullReferenceException none NullReferenceException",
        CallShaderProbe("Materials", {}, scripting::GetManagedWrapper(shader)));
    // This goes with the "none" in the last group of results: copying from a null material raises
    // no exception, so the log line is the only sign of it.
    EXPECT_TRUE(log.Has("Trying to copy properties from null material."));
    // Valid passes are 0 and 1, so 2 is the first index above the range and -1 the first below it.
    // Both ends must be refused, and the message must show the index as a signed number.
    EXPECT_TRUE(log.Has("Trying to access pass 2, but material 'Quarn/ForwardLit' subshader (0) has only 2 valid passes."));
    EXPECT_TRUE(log.Has("Trying to access pass -1, but material 'Quarn/ForwardLit' subshader (0) has only 2 valid passes."));
    DestroyObjectImmediate(shader);
}
