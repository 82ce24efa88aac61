// LOD groups and billboards, probes and global illumination, render contexts, culling
// results and render passes, sprites, atlases and sorting groups, driven from the tests'
// scripts.
#include "Runtime/Mono/tests/TestRuntime.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/RegisterAllInternalCalls.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/utilities/FormatString.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
std::multiset<std::string> s_SceneGraphicsRegistered;

void SceneGraphicsRecord(const char* name, const void*)
{
    s_SceneGraphicsRegistered.insert(name);
}

// How many names the core table and the modules register under the prefix.
size_t SceneGraphicsCountWithPrefix(const std::string& prefix)
{
    if (s_SceneGraphicsRegistered.empty())
    {
        scripting::SetInternalCallRegistrationObserver(SceneGraphicsRecord);
        RegisterAllInternalCalls();
        scripting::SetInternalCallRegistrationObserver(nullptr);
    }
    size_t count = 0;
    for (const std::string& name : s_SceneGraphicsRegistered)
        count += name.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

// The probe class, with the engine's assemblies loaded by a scripting manager (the one
// another test of this binary made, if any) and the calls these cases use registered.
ManagedClassPtr SceneGraphicsProbeClass()
{
    if (!EnsureTestRuntime())
        return nullptr;
    EnsureTestTypes();
    if (GetMonoManagerPtr() == nullptr)
    {
        VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
        MonoManager* manager = static_cast<MonoManager*>(
            Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        std::vector<EngineString>& names = manager->AssemblyNames();
        names.push_back("QuarnEngine.dll");
        names.push_back("QuarnEngine.CoreModule.dll");
        for (int i = 2; i < 47; ++i)
            names.push_back(FormatString("QuarnEngine.Missing%dModule.dll", i));
        names.push_back("mscorlib.dll");
        names.push_back("BindingProbe.dll");
        manager->ReloadAssembly();
    }
    RegisterGraphicsBindings();
    RegisterCameraBindings();
    RegisterCommandBufferBindings();
    RegisterComponentBindings();
    RegisterGameObjectBindings();
    RegisterObjectBindings();
    RegisterBehaviourBindings();
    RegisterTextureBindings();
    RegisterLODGroupBindings();
    RegisterBillboardBindings();
    return scripting::FindClass("BindingProbe.dll", "QuarnTests", "SceneGraphicsProbe");
}

// A probe method's text, or the class of what it raised.
std::string CallSceneGraphicsProbe(const char* method)
{
    ManagedClassPtr probe = SceneGraphicsProbeClass();
    if (probe == nullptr)
        return "no probe";
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, method);
    call.SetLogExceptions(false);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    if (exception == nullptr)
        return result.c_str();
    ManagedExceptionInfo info;
    scripting::GetExceptionMessageAndStackTrace(static_cast<ManagedExceptionPtr>(static_cast<void*>(exception)), info);
    return std::string(scripting::GetClassName(scripting::GetObjectClass(exception))) + ":" + info.message.c_str();
}

// A null device and the global pass context for the calling thread, while a case runs.
class SceneGraphicsBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, SceneGraphicsProbeClass());
        SetGfxDevice(&m_Device);
        CreateGlobalShaderPassContext();
    }
    void TearDown() override
    {
        DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
    }

    NullGfxDevice m_Device;
};
} // namespace

TEST_F(SceneGraphicsBindingsTest, LODGroupBindingsClampOrderAndRefuseLevels)
{
    CapturedLog log;
    EXPECT_EQ("8 2 100 0 30 0 2 True True | 0 100 000 | ArgumentException:Duration must be positive. 0 200 CrossFade True False | "
              "none NullReferenceException:",
        CallSceneGraphicsProbe("LODLevels"));
    EXPECT_EQ(1u, log.Count("SetLODs: Attempting to set more then the maximum number of LODS (8) clamping")) << log.Text();
    // The refused pair of the live group and the pair handed to the dead wrapper.
    EXPECT_EQ(2u, log.Count("SetLODs: Attempting to set LOD where the screen relative size is greater then or equal to a higher detail LOD level."))
        << log.Text();
    EXPECT_EQ(1u, log.Count("SetLODs: Attempting to force a LOD outside the number available LODs")) << log.Text();
}

TEST_F(SceneGraphicsBindingsTest, BillboardBindingsCheckArraysBeforeTheAsset)
{
    EXPECT_EQ("3 16 NullReferenceException: | ArgumentNullException:Value cannot be null. Parameter name: vertices | "
              "ArgumentNullException:Value cannot be null. Parameter name: imageTexCoords | NullReferenceException:",
        CallSceneGraphicsProbe("BillboardChecks"));
}

TEST(SceneGraphicsRegistration, EachFileRegistersItsNamesOnce)
{
    ASSERT_TRUE(EnsureTestRuntime());
    const std::map<std::string, size_t> expected = {
        {"QuarnEngine.LODGroup::", 17},
        {"QuarnEngine.BillboardAsset::", 25},
        {"QuarnEngine.BillboardRenderer::", 2},
    };
    for (const auto& [prefix, count] : expected)
        EXPECT_EQ(SceneGraphicsCountWithPrefix(prefix), count) << prefix;
    for (const std::string& name : s_SceneGraphicsRegistered)
        EXPECT_EQ(s_SceneGraphicsRegistered.count(name), 1u) << name;
}
