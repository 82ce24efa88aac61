// The configuration document's section dispatch and the remote settings store it fills.
#include "Modules/services/connect/ConfigSectionRegistry.h"
#include "Modules/services/connect/RemoteSettingsStore.h"
#include "Modules/services/tests/ServicesTestSupport.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/serialization/json/JSONTransfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The two recording callbacks append to this list and Dispatch() below clears it, so it holds the
// calls of the latest dispatch in the order they were made.
std::vector<std::string> g_Calls;

// Records "tag:section" with the tag given as user data.
void RecordWithUserData(void* tag, const EngineString& section, JSONReadTransfer&)
{
    g_Calls.push_back(std::string(static_cast<const char*>(tag)) + ":" + section.c_str());
}

// A plain callback takes the section name first and has no user data of its own. The registry is
// expected to pass null as the last argument; anything else is recorded as "bad" and fails the
// comparison with the expected calls.
void RecordPlain(const EngineString& section, JSONReadTransfer&, void* unused)
{
    g_Calls.push_back(std::string(unused == nullptr ? "plain" : "bad") + ":" + section.c_str());
}

// Owns the one reference that Create() hands out and gives it back at the end of the test. It must
// not be copied, because each copy would release that same reference again.
struct RegistryHolder
{
    ConfigSectionRegistry* registry = ConfigSectionRegistry::Create();
    ~RegistryHolder() { registry->Release(); }
    ConfigSectionRegistry* operator->() { return registry; }
};

// Unregister() identifies an entry by the callback's address together with its user data, and
// takes the address as an untyped pointer.
void* Fn(ConfigSectionCallback function) { return reinterpret_cast<void*>(function); }

// Clears the record first and returns a copy, so a result holds the calls of this one document and
// later dispatches do not change it.
std::vector<std::string> Dispatch(ConfigSectionRegistry& registry, const char* text)
{
    g_Calls.clear();
    registry.Dispatch(EngineString(text));
    return g_Calls;
}

int g_Notifications = 0;
void CountNotification(void*) { ++g_Notifications; }

// Counts the managed notifications while it lives (no scripting domain here).
struct NotificationCounter
{
    NotificationCounter()
    {
        // Notifications left over from earlier work are run before the count is zeroed and the
        // counter installed. In another order they would be counted as this test's own.
        RunMainThreadJobs();
        g_Notifications = 0;
        SetRemoteSettingsNotifier(CountNotification);
    }
    ~NotificationCounter()
    {
        // Whatever is still queued runs while the counter is installed; only then is the notifier
        // taken away.
        RunMainThreadJobs();
        SetRemoteSettingsNotifier(nullptr);
    }
    int Count()
    {
        // A notification arrives as a main-thread job, so the queue has to be emptied before the
        // number means anything.
        RunMainThreadJobs();
        return g_Notifications;
    }
};

// Keeps the order in which the store lists its keys, so comparing the result also checks the
// sorting.
std::vector<std::string> Keys(const RemoteSettingsStore& store)
{
    dynamic_array<EngineString> keys;
    store.GetKeys(keys);
    std::vector<std::string> names;
    for (const EngineString& key : keys)
        names.push_back(key.c_str());
    return names;
}
} // namespace

TEST(ConfigSectionRegistry, OnlyTheSectionsTheDocumentHoldsAreCalledInNameOrderAndRegistrationOrder)
{
    RegistryHolder registry;
    // User data is an untyped pointer to non-const memory, hence writable arrays instead of string
    // literals.
    char a[] = "A", b[] = "B", c[] = "C";
    registry->Register(EngineString("prefs"), RecordWithUserData, a);
    // Plain callbacks and those with user data share one list per section, so this one is called
    // between A and B.
    registry->RegisterPlain(EngineString("prefs"), RecordPlain);
    registry->Register(EngineString("prefs"), RecordWithUserData, b);
    registry->Register(EngineString("connect"), RecordWithUserData, c);
    registry->Register(EngineString("Zed"), RecordWithUserData, c);
    registry->Register(EngineString("absent"), RecordWithUserData, c);

    // Only direct members of an object at the root count: a nested "prefs", an array, a bare
    // string, a document that breaks off and an empty one all give no calls. The kind of the
    // member's value does not matter, since 1 and null are dispatched like {}.
    const struct
    {
        const char* document;
        std::vector<std::string> calls;
    } cases[] = {
        {R"({"prefs":{},"unknown":1})", {"A:prefs", "plain:prefs", "B:prefs"}},
        // Byte order: "Zed" before "connect" before "prefs".
        {R"({"prefs":1,"connect":{},"Zed":null})", {"C:Zed", "C:connect", "A:prefs", "plain:prefs", "B:prefs"}},
        {R"({"other":{"prefs":{}}})", {}},
        {R"([{"prefs":{}}])", {}},
        {R"("prefs")", {}},
        {R"({"prefs":)", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.calls, Dispatch(*registry.registry, c.document)) << c.document;
}

TEST(ConfigSectionRegistry, UnregisteringRemovesTheFirstMatchAndKeepsTheOrderOfTheRest)
{
    RegistryHolder registry;
    char a[] = "A", b[] = "B", c[] = "C";
    const EngineString prefs("prefs");
    // Tag b is registered twice, giving A, B, C, B. The first removal takes the earlier B and
    // leaves A, C, B; the second leaves A, C; the third finds no match and returns false.
    for (char* tag : {a, b, c, b})
        registry->Register(prefs, RecordWithUserData, tag);
    EXPECT_TRUE(registry->Unregister(prefs, Fn(RecordWithUserData), b));
    EXPECT_EQ((std::vector<std::string>{"A:prefs", "C:prefs", "B:prefs"}), Dispatch(*registry.registry, R"({"prefs":0})"));
    EXPECT_TRUE(registry->Unregister(prefs, Fn(RecordWithUserData), b));
    EXPECT_FALSE(registry->Unregister(prefs, Fn(RecordWithUserData), b));
    // A section name that was never registered also gives false.
    EXPECT_FALSE(registry->Unregister(EngineString("none"), Fn(RecordWithUserData), a));
    EXPECT_EQ((std::vector<std::string>{"A:prefs", "C:prefs"}), Dispatch(*registry.registry, R"({"prefs":0})"));
}

TEST(ConfigSectionRegistry, TheSixtySixthRegistrationIsRefusedWithAnError)
{
    RegistryHolder registry;
    const EngineString name("prefs");
    // The characters are never read, as nothing is dispatched in this test. Only the 66 different
    // addresses matter, which make each registration's user data distinct.
    char tags[66][4];
    // Indexes 0 to 64 fill the section's 65 places, so the registration with tags[65] is the first
    // one refused.
    for (int i = 0; i < 65; ++i)
        EXPECT_TRUE(registry->Register(name, RecordWithUserData, tags[i])) << i;
    ServicesLogCapture log;
    EXPECT_FALSE(registry->Register(name, RecordWithUserData, tags[65]));
    EXPECT_EQ(1, log.Count("Callback registration failed. Increase kMaxCallback."));
    // The refused registration leaves the list as it was.
    EXPECT_EQ(65u, registry->GetCallbackCount(name));
}

TEST(ConfigSectionRegistry, TheLastReleaseFreesTheRegistry)
{
    ConfigSectionRegistry* registry = ConfigSectionRegistry::Create();
    char a[] = "A";
    registry->Register(EngineString("prefs"), RecordWithUserData, a);
    // The count goes from 1 to 2 and back to 1. The registry must still dispatch then, because the
    // reference from Create() is still held.
    registry->AddRef();
    EXPECT_EQ(2, registry->GetReferenceCount());
    registry->Release();
    EXPECT_EQ(1, registry->GetReferenceCount());
    EXPECT_EQ(std::vector<std::string>{"A:prefs"}, Dispatch(*registry, R"({"prefs":0})"));
    // The sanitizers report the entries and the registry if this release leaves them.
    registry->Release();
}

// The registry itself is general memory; only what its sections hold is the cloud
// services' (a freed block must go back with the label it was taken with, which the
// debug allocator checks).
TEST(ConfigSectionRegistry, TheRegistryIsDefaultMemoryAndItsSectionsCloudServiceMemory)
{
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counting only the calling thread keeps allocations made by other threads out of the exact
    // numbers expected below.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    ConfigSectionRegistry* registry = ConfigSectionRegistry::Create();
    // Both counts are read before any section exists, so they belong to Create() alone: one
    // default block and no cloud service block. The count read after GetOrCreate() then shows what
    // a section adds.
    const uint64_t defaultForRegistry = memory.GetLabelAllocationCount(kMemDefault);
    const uint64_t cloudForRegistry = memory.GetLabelAllocationCount(kMemCloudService);
    registry->GetOrCreate(EngineString("performance"));
    const uint64_t cloudForSection = memory.GetLabelAllocationCount(kMemCloudService);
    memory.SetLabelCounting(false);
    registry->Release();
    EXPECT_EQ(1u, defaultForRegistry);
    EXPECT_EQ(0u, cloudForRegistry);
    EXPECT_LT(0u, cloudForSection);
}

namespace
{
// The registry is borrowed. The flag starts false and is set only when another thread fails to
// take the lock, so a callback that never ran also fails the test.
struct DispatchProbe
{
    ConfigSectionRegistry* registry;
    bool lockedDuringDispatch = false;
};

// From the dispatching thread: asks a second thread whether it could take the
// registry's lock, as a registration on the main thread would.
void ProbeLock(void* probe, const EngineString&, JSONReadTransfer&)
{
    DispatchProbe& state = *static_cast<DispatchProbe*>(probe);
    // The attempt has to come from another thread, since a try by the thread that already holds
    // the lock would not show whether others are kept out. The join makes the plain bool enough:
    // the write is finished before anyone reads it.
    std::thread other([&] {
        Mutex& lock = state.registry->GetLock();
        // A lock that was obtained is given back at once, so the probe never leaves the registry
        // locked.
        if (lock.TryLock())
            lock.Unlock();
        else
            state.lockedDuringDispatch = true;
    });
    other.join();
}
} // namespace

TEST(ConfigSectionRegistry, ADispatchHoldsTheLockThatRegistrationsTake)
{
    RegistryHolder registry;
    DispatchProbe probe{registry.registry};
    registry->Register(EngineString("connect"), ProbeLock, &probe);
    std::thread worker([&] { registry->Dispatch(EngineString(R"({"connect":{}})")); });
    // The probe's result may only be read after this join, which orders it behind the worker's
    // dispatch.
    worker.join();
    EXPECT_TRUE(probe.lockedDuringDispatch);
    // Free again once the dispatch is over.
    char a[] = "A";
    // A lock left held by the dispatch would stop this registration. The count of 2 is ProbeLock
    // and the callback added here.
    registry->Register(EngineString("connect"), RecordWithUserData, a);
    EXPECT_EQ(2u, registry->GetCallbackCount(EngineString("connect")));
}

TEST(RemoteSettingsStore, PrefsMembersTakeTheirKindAndOtherKindsAreLeftOut)
{
    // Declared first and so destroyed last: its final run of main-thread jobs comes after the
    // store and the registry are gone.
    NotificationCounter notifications;
    RegistryHolder registry;
    RemoteSettingsStore store;
    store.Register(registry.registry);
    registry->Dispatch(EngineString(
        R"({"prefs":{"i":5,"f":1.5,"b":true,"s":"x","n":null,"a":[1],"o":{},"big":3000000000,"neg":-7,"whole":2.0}})"));
    EXPECT_EQ(1, notifications.Count());
    // Null, array and object members are dropped, and so is 3000000000, which lies above the
    // 32-bit signed maximum of 2147483647. "whole" is kept as a float because it is written 2.0,
    // even though its value is integral.
    EXPECT_EQ((std::vector<std::string>{"b", "f", "i", "neg", "s", "whole"}), Keys(store));
    EXPECT_EQ(5, store.GetInt(EngineString("i"), -1));
    EXPECT_EQ(-7, store.GetInt(EngineString("neg"), -1));
    EXPECT_EQ(1.5f, store.GetFloat(EngineString("f"), -1.0f));
    EXPECT_EQ(2.0f, store.GetFloat(EngineString("whole"), -1.0f));
    EXPECT_TRUE(store.GetBool(EngineString("b"), false));
    EXPECT_STREQ("x", store.GetString(EngineString("s"), EngineString("d")).c_str());
    // A lookup of another kind, or of a key left out, gives the default.
    const struct
    {
        const char* key;
    } others[] = {{"f"}, {"b"}, {"s"}, {"big"}, {"n"}, {"missing"}};
    // No stored value is -1, so getting -1 back proves the default was used.
    for (const auto& other : others)
        EXPECT_EQ(-1, store.GetInt(EngineString(other.key), -1)) << other.key;
    // Kinds are not converted: the integer 5 is neither read as 5.0 nor as true nor as text.
    EXPECT_EQ(-1.0f, store.GetFloat(EngineString("i"), -1.0f));
    EXPECT_FALSE(store.GetBool(EngineString("i"), false));
    EXPECT_STREQ("d", store.GetString(EngineString("i"), EngineString("d")).c_str());
    EXPECT_FALSE(store.HasKey(EngineString("big")));
    EXPECT_TRUE(store.HasKey(EngineString("b")));
    // The registry holds the store's address as user data, so the registration is ended while both
    // objects exist; the store is destroyed first.
    store.Unregister(registry.registry);
}

TEST(RemoteSettingsStore, OnlyADocumentWithAPrefsObjectReplacesTheContentAndNotifies)
{
    NotificationCounter notifications;
    RegistryHolder registry;
    RemoteSettingsStore store;
    store.Register(registry.registry);
    store.Register(registry.registry);
    // Registering the same store twice leaves a single entry, so one document cannot notify twice.
    EXPECT_EQ(1u, registry->GetCallbackCount(EngineString("prefs")));
    // The steps build on each other and the notification numbers are running totals. A document
    // without "prefs", or with an array there, changes nothing. An empty object clears the store
    // and notifies, and repeating the same content notifies again, from 3 to 4.
    const struct
    {
        const char* document;
        std::vector<std::string> keys;
        int notifications;
    } steps[] = {
        {R"({"prefs":{"a":1,"B":2,"b":3,"a":4}})", {"B", "a", "b"}, 1},
        {R"({"connect":{}})", {"B", "a", "b"}, 1},
        {R"({"prefs":[1,2]})", {"B", "a", "b"}, 1},
        {R"({"prefs":{}})", {}, 2},
        {R"({"prefs":{"c":true}})", {"c"}, 3},
        {R"({"prefs":{"c":true}})", {"c"}, 4},
    };
    for (const auto& step : steps)
    {
        registry->Dispatch(EngineString(step.document));
        EXPECT_EQ(step.keys, Keys(store)) << step.document;
        EXPECT_EQ(step.notifications, notifications.Count()) << step.document;
    }
    // The first of two equal keys stays.
    registry->Dispatch(EngineString(R"({"prefs":{"a":1,"a":4}})"));
    EXPECT_EQ(1, store.GetInt(EngineString("a"), 0));
    EXPECT_EQ(1u, store.Count());

    store.Unregister(registry.registry);
    // Unregistering a second time is allowed and changes nothing. Registering with a null registry
    // leaves the store unregistered.
    store.Unregister(registry.registry);
    EXPECT_EQ(0u, registry->GetCallbackCount(EngineString("prefs")));
    store.Register(nullptr);
    EXPECT_FALSE(store.IsRegistered());
}

TEST(RemoteSettingsStore, TheSectionCallbackAnswersOnlyToPrefs)
{
    NotificationCounter notifications;
    RemoteSettingsStore store;
    // The reader stands at the document's root, not inside the section, so the callback finds the
    // "prefs" member itself.
    JSONReadTransfer reader(R"({"prefs":{"k":1}})", 0, kMemTempAlloc);
    // The name must match as a whole, so "prefsx" is ignored, and a null store is tolerated. The
    // third call uses the same reader, so the two ignored calls must leave it where it was.
    RemoteSettingsStore::OnPrefsSection(&store, EngineString("prefsx"), reader);
    RemoteSettingsStore::OnPrefsSection(nullptr, EngineString("prefs"), reader);
    EXPECT_EQ(0u, store.Count());
    RemoteSettingsStore::OnPrefsSection(&store, EngineString("prefs"), reader);
    EXPECT_EQ(1u, store.Count());
    EXPECT_EQ(1, notifications.Count());
}
