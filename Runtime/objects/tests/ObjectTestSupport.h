#pragma once

// Shared set-up of the object tests: one engine start for the whole binary (memory,
// run-time initialisation, job system, the core module's types plus the test
// classes, messages and class initialisers), test classes, and a log capture.

#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

// Collects every report the log receives while it lives, from any thread.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Messages();
    // The context object's instance id of each report, in the order of Messages().
    std::vector<int32_t> ContextIDs();
    // Reports whose text contains the fragment.
    int Count(const std::string& fragment);

private:
    static void Receive(void* self, const LogMessageData& record, LogType type, bool);
    std::mutex m_Mutex;
    std::vector<std::string> m_Messages;
    std::vector<int32_t> m_ContextIDs;
};

// What the log received while the engine was set up (message numbering, support
// table, class initialisers).
const std::vector<std::string>& GetStartupLog();

// Test classes register here from static initialisers; the environment runs them
// after the core module's types and before the type tree is numbered.
typedef void (*TestTypeRegistration)();
struct TestTypeRegistrar
{
    explicit TestTypeRegistrar(TestTypeRegistration registration);
};

// The first two run-time ids the counter gave out.
int32_t GetFirstGeneratedInstanceID(int index);

// A concrete object class for tests: a component.
class TestComponent : public Component
{
public:
    static TypeRecord s_TypeRecord;
    TestComponent(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override { ++resetCount; }
    void CleanupOnMainThread() override { ++s_CleanupCount; }
    int resetCount = 0;
    static int s_CleanupCount;
};

// A second component class below TestComponent.
class TestDerivedComponent : public TestComponent
{
public:
    static TypeRecord s_TypeRecord;
    TestDerivedComponent(MemoryLabel label, CreationMode mode) : TestComponent(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
};

// A component too large for the small-block allocator: the threaded tests use it so
// that they exercise the object core, not the small-block free lists.
class TestLargeComponent : public TestComponent
{
public:
    static TypeRecord s_TypeRecord;
    TestLargeComponent(MemoryLabel label, CreationMode mode) : TestComponent(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    char payload[256] = {};
};

// A concrete asset class.
class TestAsset : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    TestAsset(MemoryLabel label, CreationMode mode) : NamedObject(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
};

// A concrete project-wide manager, registered under the name of slot 20's class.
class TestAnalyticsManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    TestAnalyticsManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
};

// Makes a registered object of a test class.
template<typename T>
T* NewTestObject()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// A new awake transform (a root with its own hierarchy) with the given local pose.
Transform* NewTransform(const Vector3f& position = Vector3f::zero, const Quaternionf& rotation = Quaternionf::identity,
    const Vector3f& scale = Vector3f::one);
// A new transform made a child of parent (keeping its local pose).
Transform* NewChild(Transform* parent, const Vector3f& position = Vector3f::zero, const Quaternionf& rotation = Quaternionf::identity,
    const Vector3f& scale = Vector3f::one);
// Destroys the transform with its subtree as destruction does: leaves the parent,
// then deletes every transform.
void DestroyTransformTree(Transform* transform);
// The transforms of the subtree in depth-first order over the object links.
std::vector<Transform*> CollectSubtree(Transform* transform);
