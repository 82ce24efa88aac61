// Copies of script components: the copy needs both scripts' fields to match.
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/serialization/MemorySerialization.h"

#include <gtest/gtest.h>

#include <vector>

MonoManager* GetLoadedTestMonoManager();

namespace
{
// Keeps one inactive GameObject on which the test places its script components, so they can be
// compared and copied side by side.
class CopyObjectDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MonoManager* manager = GetLoadedTestMonoManager();
        ASSERT_NE(nullptr, manager);
        manager->LoadAssemblies(manager->GetAvailableAssemblies());
        gameObject = CreateGameObjectWithHideFlags("copies", false, 0, "Transform", nullptr);
    }
    void TearDown() override
    {
        // Takes the script components with it, before the assets they refer to are deleted.
        DestroyObjectImmediate(gameObject);
        for (MonoScript* script : scripts)
        {
            script->CleanupOnMainThread();
            DeleteObject(script);
        }
    }
    // Attaches a new script asset by its instance id. Two calls with one class name give two
    // assets, yet the components still have equal fields.
    MonoBehaviour* Add(const char* className)
    {
        MonoScript* script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        script->Init(EngineString(), className, "Game", "GameScripts.dll", false);
        script->Awake(kAwakeDefault);
        scripts.push_back(script);
        auto* behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*gameObject, &MonoBehaviour::s_TypeRecord));
        behaviour->SetScript(script->GetInstanceID(), nullptr);
        return behaviour;
    }
    // Reaches the managed int by address: instance pointer plus the field's offset. The class must
    // declare an int field named count, as Counter does. Use the reference at once, since it
    // points into a managed object.
    static int32_t& Count(MonoBehaviour& behaviour)
    {
        ManagedObjectPtr instance = behaviour.GetInstance();
        ManagedFieldPtr field = scripting::GetClassField(scripting::GetObjectClass(instance), "count");
        return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(instance) + scripting::GetFieldOffset(field));
    }

    GameObject* gameObject = nullptr;
    std::vector<MonoScript*> scripts;
};

TEST_F(CopyObjectDataTest, ScriptComponentsCopyOnlyBetweenEqualLayouts)
{
    CapturedLog log;
    MonoBehaviour* source = Add("Counter");
    MonoBehaviour* destination = Add("Counter");
    MonoBehaviour* other = Add("LifecycleProbe");
    ASSERT_NE(source->GetInstance(), nullptr);
    ASSERT_NE(destination->GetInstance(), nullptr);
    Count(*source) = 42;
    // Confirms that the 42 made the two differ; otherwise the copy would prove nothing.
    EXPECT_FALSE(IsSerializedDataEqual(*source, *destination));
    CopyObjectData(*source, *destination);
    EXPECT_EQ(Count(*destination), 42);
    // The data was copied, but the destination still belongs to its own GameObject.
    EXPECT_EQ(destination->GetGameObjectPtr(), gameObject);
    EXPECT_TRUE(IsSerializedDataEqual(*source, *destination));
    EXPECT_FALSE(log.Contains("Source and Destination Types do not match"));

    // LifecycleProbe has other fields than Counter, so this copy is refused with one message.
    CopyObjectData(*source, *other);
    EXPECT_EQ(log.Count("Source and Destination Types do not match"), 1u);
}
}
