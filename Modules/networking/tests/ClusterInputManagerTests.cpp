#include "Modules/networking/cluster/ClusterInputManager.h"

#include "Modules/RegisterCoreModuleTypes.h"
#include "Modules/networking/cluster/ClusterInputDeviceRegistry.h"
#include "Modules/networking/cluster/ClusterInputModule.h"
#include "Modules/networking/cluster/ClusterNode.h"
#include "Modules/networking/cluster/ClusterRendererModule.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/networking/tests/VrpnDeviceServer.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/CachedReader.h"
#include "Runtime/serialization/core/CachedWriter.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/math/Random.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace networking;

namespace
{
class ClusterInputEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (GetTypeRegistry() != nullptr && FindTypeByClassID(ClusterInputManager::kClassID) != nullptr)
            return;
        GetMemoryManager().InitializeMainThread();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        RegisterCoreModuleTypes();
        GetTypeRegistry()->InitializeAllTypes();
        GetManagerContext().InitializeTypes();
    }
};
::testing::Environment* const s_ClusterInputEnvironment = ::testing::AddGlobalTestEnvironment(new ClusterInputEnvironment);

// A manager in slot 17 for the test's life.
struct ManagerInSlot
{
    ClusterInputManager* manager = static_cast<ClusterInputManager*>(Object::Produce(
        &ClusterInputManager::s_TypeRecord, &ClusterInputManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ManagerInSlot()
    {
        manager->Reset();
        GetManagerContext().SetManager(kManagerClusterInputManager, manager);
    }
    ~ManagerInSlot()
    {
        GetManagerContext().SetManager(kManagerClusterInputManager, nullptr);
        DeleteObject(manager);
    }
    ManagerInSlot(const ManagerInSlot&) = delete;
    ClusterInputManager* operator->() { return manager; }
};

ClusterInput Stored(const char* name, int32_t type, int32_t index = 0, const char* device = "", const char* url = "")
{
    ClusterInput input;
    input.m_Name = name;
    input.m_DeviceName = device;
    input.m_ServerUrl = url;
    input.m_Type = type;
    input.m_Index = index;
    return input;
}

// A cluster-rendering module whose role the test sets.
class Role : public ClusterRendererModuleInterface
{
public:
    explicit Role(bool master) : m_Master(master) { SetClusterRendererModule(this); }
    ~Role() override { SetClusterRendererModule(nullptr); }
    bool IsReadyAsServer() override { return m_Master; }
    bool IsReadyAsClient() override { return false; }
    bool IsMaster() override { return m_Master; }
    bool IsDisconnected() override { return false; }

private:
    bool m_Master;
};

void PutInt32(std::vector<uint8_t>& out, int32_t value)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + 4);
}

void PutStoredText(std::vector<uint8_t>& out, const std::string& text)
{
    PutInt32(out, int32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    while (out.size() % 4 != 0)
        out.push_back(0);
}
} // namespace

TEST(ClusterInputManager, TheClassBelongsInSlot17UnderItsModule)
{
    const TypeRecord* type = FindTypeByClassID(236);
    ASSERT_EQ(&ClusterInputManager::s_TypeRecord, type);
    EXPECT_STREQ("ClusterInputManager", type->className);
    EXPECT_STREQ("ClusterInput", type->module);
    EXPECT_EQ(type, GetManagerContext().GetManagerType(kManagerClusterInputManager));
}

// Adding and editing: stored names are refused for both, a run-time name once added is
// refused again and edited in place (values kept, key made again), unknown names are
// refused by edit. Each refusal prints its own line and changes nothing.
TEST(ClusterInputManager, AddAndEditRefuseWithTheirMessages)
{
    ManagerInSlot manager;
    manager->GetInputs().push_back(Stored("stick", kClusterInputAxis));
    LogLines log;
    struct Case
    {
        const char* what;
        bool add;
        const char* name;
        bool result;
        const char* message;
    };
    const Case cases[] = {
        {"add a stored name", true, "stick", false,
         "Cluster Input : Cannot add input stick. It existed in serialized Cluster Input. Check Project Settings > "
         "Cluster Input.\n"},
        {"add a new name", true, "wand", true, nullptr},
        {"add it again", true, "wand", false,
         "Cluster Input : Cannot add input wand. It was added before. Use EditInput if you like to edit added input.\n"},
        {"edit a stored name", false, "stick", false,
         "Cluster Input : Cannot Edit input stick. It existed in serialized Cluster Input. Edit at Project Settings > "
         "Cluster Input.\n"},
        {"edit an unknown name", false, "Wand", false,
         "Cluster Input : Cannot find input Wand. Use AddInput if you like to add a new input entry.\n"},
        {"edit the added name", false, "wand", true, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        if (std::strcmp(c.what, "edit the added name") == 0)
        {
            ClusterInput* wand = manager->FindInput(EngineString("wand"));
            ASSERT_NE(nullptr, wand);
            wand->m_AxisValue = 0.5f;
            wand->m_DeviceKeyDirty = false;
        }
        const bool result = c.add ? manager->AddInput(c.name, "Wand0", "localhost", 2, kClusterInputButton)
                                  : manager->EditInput(c.name, "Axes0", "10.0.0.5", 7, kClusterInputAxis);
        EXPECT_EQ(c.result, result);
        const std::vector<std::string> lines = log.Lines();
        if (c.message != nullptr)
        {
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ(c.message, lines[0]);
        }
        else
        {
            EXPECT_TRUE(lines.empty());
        }
    }
    ASSERT_EQ(1u, manager->GetInputs().size());
    ASSERT_EQ(1u, manager->GetRuntimeInputs().size());
    const ClusterInput& wand = manager->GetRuntimeInputs()[0];
    EXPECT_STREQ("Axes0", wand.m_DeviceName.c_str());
    EXPECT_STREQ("10.0.0.5", wand.m_ServerUrl.c_str());
    EXPECT_EQ(7, wand.m_Index);
    EXPECT_EQ(kClusterInputAxis, wand.m_Type);
    EXPECT_EQ(0.5f, wand.m_AxisValue);
    EXPECT_TRUE(wand.m_DeviceKeyDirty);
}

// Names match by their exact bytes, stored entries first, the first of two equal names.
TEST(ClusterInputManager, FindMatchesExactBytesStoredFirst)
{
    ManagerInSlot manager;
    manager->GetInputs().push_back(Stored("Fire", kClusterInputButton, 1));
    manager->GetInputs().push_back(Stored("Fire", kClusterInputButton, 2));
    manager->GetInputs().push_back(Stored("", kClusterInputButton, 3));
    ASSERT_TRUE(manager->AddInput("fire", "", "", 4, kClusterInputCustom));
    struct Case
    {
        const char* name;
        int32_t index; // -1: none
    };
    const Case cases[] = {{"Fire", 1}, {"fire", 4}, {"", 3}, {"FIRE", -1}, {"Fire ", -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ClusterInput* input = manager->FindInput(EngineString(c.name));
        if (c.index < 0)
            EXPECT_EQ(nullptr, input);
        else
        {
            ASSERT_NE(nullptr, input);
            EXPECT_EQ(c.index, input->m_Index);
        }
    }
}

// The value block: 33 bytes an entry with no padding, stored entries first; read back
// into another manager with the same entries it gives the same values.
TEST(ClusterInputManager, ValueBlocksAre33BytesAnEntryInListOrder)
{
    ManagerInSlot manager;
    for (int entries : {0, 1, 3})
    {
        SCOPED_TRACE(entries);
        manager->Reset();
        for (int i = 0; i < entries; ++i)
        {
            if (i == 0)
                ASSERT_TRUE(manager->AddInput("runtime", "", "", 0, kClusterInputCustom));
            else
                manager->GetInputs().push_back(Stored(("stored" + std::to_string(i)).c_str(), kClusterInputTracker));
        }
        float base = 1.0f;
        for (dynamic_array<ClusterInput>* list : {&manager->GetInputs(), &manager->GetRuntimeInputs()})
            for (ClusterInput& input : *list)
            {
                input.m_ButtonValue = true;
                input.m_AxisValue = base;
                input.m_TrackerPosition = Vector3f{base + 1, base + 2, base + 3};
                input.m_TrackerRotation = Quaternionf{base + 4, base + 5, base + 6, base + 7};
                base += 10.0f;
            }
        dynamic_array<uint8_t> bytes;
        {
            ByteArrayCacheWriter cache(bytes);
            CachedWriter writer;
            writer.InitWrite(&cache);
            manager->SerializeInputValues(writer);
            writer.FinishWriting();
        }
        ASSERT_EQ(size_t(entries) * 33u, bytes.size());
        if (entries == 0)
            continue;
        // The first block is the first stored entry's: button, axis, then the tracker.
        const ClusterInput& first = manager->GetInputs().empty() ? manager->GetRuntimeInputs()[0] : manager->GetInputs()[0];
        EXPECT_EQ(1, bytes[0]);
        float axis = 0.0f, w = 0.0f;
        std::memcpy(&axis, &bytes[1], 4);
        std::memcpy(&w, &bytes[29], 4);
        EXPECT_EQ(first.m_AxisValue, axis);
        EXPECT_EQ(first.m_TrackerRotation.w, w);

        // A copy of the entries with cleared values takes them all back.
        ManagerInSlot other;
        other->GetInputs() = manager->GetInputs();
        other->GetRuntimeInputs() = manager->GetRuntimeInputs();
        for (dynamic_array<ClusterInput>* list : {&other->GetInputs(), &other->GetRuntimeInputs()})
            for (ClusterInput& input : *list)
                input = Stored(input.m_Name.c_str(), input.m_Type);
        ByteArrayCacheReader cache(bytes);
        CachedReader reader;
        reader.InitRead(&cache, 0, bytes.size());
        other->DeserializeInputValues(reader);
        EXPECT_FALSE(reader.IsOutOfBounds());
        reader.End();
        for (size_t i = 0; i < manager->GetInputs().size(); ++i)
        {
            EXPECT_EQ(manager->GetInputs()[i].m_TrackerPosition, other->GetInputs()[i].m_TrackerPosition);
            EXPECT_EQ(manager->GetInputs()[i].m_TrackerRotation.z, other->GetInputs()[i].m_TrackerRotation.z);
        }
        EXPECT_EQ(manager->GetRuntimeInputs()[0].m_AxisValue, other->GetRuntimeInputs()[0].m_AxisValue);
        EXPECT_TRUE(other->GetRuntimeInputs()[0].m_ButtonValue);
    }
}

// The stored form: a count, then per entry the three strings (padded to 4), the index
// and then the type; run-time entries are not stored. Reading keeps run-time entries
// and marks device keys for recomputing.
TEST(ClusterInputManager, TheStoredFormHoldsTheIndexBeforeTheType)
{
    ManagerInSlot manager;
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0}), WriteDirect(*manager.manager));

    std::vector<uint8_t> stream;
    PutInt32(stream, 2);
    PutStoredText(stream, "head");
    PutStoredText(stream, "Tracker0");
    PutStoredText(stream, "10.0.0.5:3883");
    PutInt32(stream, 5);
    PutInt32(stream, kClusterInputTracker);
    PutStoredText(stream, "fire");
    PutStoredText(stream, "Button0");
    PutStoredText(stream, "");
    PutInt32(stream, 31);
    PutInt32(stream, kClusterInputButton);

    ASSERT_TRUE(manager->AddInput("extra", "", "", 0, kClusterInputCustom));
    EXPECT_EQ(stream.size(), ReadDirect(*manager.manager, stream));
    ASSERT_EQ(2u, manager->GetInputs().size());
    const ClusterInput& head = manager->GetInputs()[0];
    EXPECT_STREQ("head", head.m_Name.c_str());
    EXPECT_STREQ("Tracker0", head.m_DeviceName.c_str());
    EXPECT_STREQ("10.0.0.5:3883", head.m_ServerUrl.c_str());
    EXPECT_EQ(5, head.m_Index);
    EXPECT_EQ(kClusterInputTracker, head.m_Type);
    EXPECT_TRUE(head.m_DeviceKeyDirty);
    EXPECT_EQ(31, manager->GetInputs()[1].m_Index);
    EXPECT_EQ(1u, manager->GetRuntimeInputs().size());
    EXPECT_EQ(stream, WriteDirect(*manager.manager));

    const TypeTree tree = GenerateTree(*manager.manager, "ClusterInputManager");
    std::vector<std::string> names;
    TypeTreeIterator inputs = tree.Root().FirstChild();
    ASSERT_TRUE(inputs);
    EXPECT_STREQ("m_Inputs", inputs.GetName());
    EXPECT_STREQ("vector", inputs.GetTypeName());
    const TypeTreeIterator data = inputs.FirstChild().FirstChild().NextSibling();
    ASSERT_TRUE(data);
    EXPECT_STREQ("ClusterInput", data.GetTypeName());
    for (TypeTreeIterator field = data.FirstChild(); field; field = field.NextSibling())
        names.push_back(field.GetName());
    EXPECT_EQ(std::vector<std::string>({"m_Name", "m_DeviceName", "m_ServerUrl", "m_Index", "m_Type"}), names);
}

// The script calls answer their neutral values until the cluster-rendering module
// exists, even for entries the settings hold; then getters read any entry, setters
// change only custom ones, rotations are stored as given.
TEST(ClusterInputScripts, NeutralUntilTheModuleThenCustomEntriesOnly)
{
    ManagerInSlot manager;
    ClusterInput fire = Stored("fire", kClusterInputButton);
    fire.m_ButtonValue = true;
    fire.m_AxisValue = 0.25f;
    manager->GetInputs().push_back(fire);
    manager->GetInputs().push_back(Stored("pointer", kClusterInputCustom));
    {
        LogLines log;
        EXPECT_FALSE(ClusterInputGetButton("fire"));
        EXPECT_EQ(0.0f, ClusterInputGetAxis("fire"));
        const Quaternionf identity = ClusterInputGetTrackerRotation("fire");
        EXPECT_EQ(1.0f, identity.w);
        EXPECT_FALSE(ClusterInputAddInput("fire", "", "", 0, 0));
        EXPECT_FALSE(ClusterInputAddInput("new", "", "", 0, 0));
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_TRUE(manager->GetRuntimeInputs().empty());
    }

    Role master(true);
    EXPECT_TRUE(ClusterInputGetButton("fire"));
    // The getters do not ask for the type.
    EXPECT_EQ(0.25f, ClusterInputGetAxis("fire"));
    EXPECT_EQ(0.0f, ClusterInputGetAxis("unknown"));
    EXPECT_EQ(nullptr, manager->FindInput(EngineString("unknown")));

    ClusterInputSetButton("fire", false);
    ClusterInputSetAxis("fire", 3.0f);
    EXPECT_TRUE(ClusterInputGetButton("fire"));
    EXPECT_EQ(0.25f, ClusterInputGetAxis("fire"));

    ClusterInputSetButton("pointer", true);
    ClusterInputSetAxis("pointer", -2.0f);
    ClusterInputSetTrackerPosition("pointer", Vector3f{1.0f, 2.0f, 3.0f});
    ClusterInputSetTrackerRotation("pointer", Quaternionf{2.0f, 0.0f, 0.0f, 2.0f});
    EXPECT_TRUE(ClusterInputGetButton("pointer"));
    EXPECT_EQ(-2.0f, ClusterInputGetAxis("pointer"));
    EXPECT_EQ((Vector3f{1.0f, 2.0f, 3.0f}), ClusterInputGetTrackerPosition("pointer"));
    const Quaternionf stored = ClusterInputGetTrackerRotation("pointer");
    EXPECT_EQ(2.0f, stored.x);
    EXPECT_EQ(2.0f, stored.w);
    // Not yet updated by the device layer: never connected.
    EXPECT_FALSE(ClusterInputCheckConnectionToServer("fire"));
    EXPECT_FALSE(ClusterInputCheckConnectionToServer("unknown"));
    EXPECT_TRUE(ClusterInputAddInput("new", "", "", 0, kClusterInputCustom));
}

// The device step: on a node that is not the master nothing is read and no remote is
// made; on the master every entry with a server address gets its device, one per key,
// and an entry with no address reads its kind's default without one.
TEST(ClusterInputDevices, OnlyTheMasterReadsDevicesOnePerKey)
{
    ManagerInSlot manager;
    manager->GetInputs().push_back(Stored("a", kClusterInputButton, 0, "Pad", "127.0.0.1:1"));
    manager->GetInputs().push_back(Stored("b", kClusterInputButton, 40, "Pad", "127.0.0.1:1"));
    manager->GetInputs().push_back(Stored("c", kClusterInputAxis, 0, "Pad", "127.0.0.1:1"));
    manager->GetInputs().push_back(Stored("d", kClusterInputTracker, 0, "Head", ""));
    manager->GetInputs().push_back(Stored("e", kClusterInputCustom, 0, "Pad", "127.0.0.1:1"));
    manager->GetInputs().push_back(Stored("f", 9, 0, "Pad", "127.0.0.1:1"));
    manager->GetInputs()[3].m_TrackerRotation = Quaternionf{1.0f, 0.0f, 0.0f, 0.0f};
    ClusterInputDeviceRegistry::Create();
    ClusterInputDeviceRegistry& registry = *ClusterInputDeviceRegistry::Get();
    {
        Role slave(false);
        registry.Update();
        EXPECT_EQ(0u, registry.GetDeviceCount());
        EXPECT_TRUE(manager->GetInputs()[0].m_DeviceKeyDirty);
    }
    {
        Role master(true);
        registry.Update();
        EXPECT_EQ(2u, registry.GetDeviceCount());
        EXPECT_STREQ("buttonPad", manager->GetInputs()[0].m_DeviceKey.c_str());
        EXPECT_STREQ("axisPad", manager->GetInputs()[2].m_DeviceKey.c_str());
        EXPECT_STREQ("Head", manager->GetInputs()[3].m_DeviceKey.c_str() + 7);
        EXPECT_EQ(1.0f, manager->GetInputs()[3].m_TrackerRotation.w);
        EXPECT_STREQ("Pad", manager->GetInputs()[5].m_DeviceKey.c_str());
        EXPECT_FALSE(manager->CheckConnectionToServer("a"));
    }
    ClusterInputDeviceRegistry::Destroy();
}

// Through the entries: the first step makes the device and subscribes; a report sent
// after a step is taken in by the next step's remotes, after the entries have read, so
// the entry holds it one step later. Two entries of one device share its record.
TEST(ClusterInputDevices, EntriesSeeAReportOneStepAfterTheRemoteTookIt)
{
    DeviceServer server;
    ManagerInSlot manager;
    const std::string url = server.Url();
    manager->GetInputs().push_back(Stored("fire", kClusterInputButton, 3, "pad", url.c_str()));
    manager->GetInputs().push_back(Stored("jump", kClusterInputButton, 4, "pad", url.c_str()));
    ClusterInputDeviceRegistry::Create();
    ClusterInputDeviceRegistry& registry = *ClusterInputDeviceRegistry::Get();
    Role master(true);
    registry.Update();
    EXPECT_EQ(1u, registry.GetDeviceCount());
    ASSERT_GE(server.Welcome(), 1);
    server.Send("pad", WriteVrpnButtonReport("pad", 3, 1));
    registry.Update();
    EXPECT_FALSE(manager->GetInputs()[0].m_ButtonValue);
    EXPECT_TRUE(manager->CheckConnectionToServer("fire"));
    registry.Update();
    EXPECT_TRUE(manager->GetInputs()[0].m_ButtonValue);
    EXPECT_FALSE(manager->GetInputs()[1].m_ButtonValue);
    ClusterInputDeviceRegistry::Destroy();
    EXPECT_FALSE(manager->CheckConnectionToServer("fire"));
}

// The engine's frame state: the scripting random generator's words and the cluster
// input values (no input or time manager in this process) go out and come back in
// that order; a state cut short changes nothing.
TEST(ClusterSyncState, TheEngineStateCarriesTheRandomWordsAndTheInputValues)
{
    ManagerInSlot manager;
    manager->GetInputs().push_back(Stored("pointer", kClusterInputCustom));
    manager->GetInputs()[0].m_AxisValue = 0.75f;
    GetScriptingRand().InitState(77);
    uint32_t sent[4];
    GetScriptingRand().GetState(sent);
    ClusterSyncState engine;
    dynamic_array<uint8_t> bytes;
    {
        ByteArrayCacheWriter cache(bytes);
        DirectWriteTransfer transfer(0);
        transfer.GetCachedWriter().InitWrite(&cache);
        engine.Write(transfer);
        transfer.GetCachedWriter().FinishWriting();
    }
    ASSERT_EQ(16u + 33u, bytes.size());

    struct Case
    {
        const char* what;
        size_t length;
        bool taken;
    };
    const Case cases[] = {{"cut inside the random words", 10, false}, {"whole", bytes.size(), true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GetScriptingRand().InitState(5);
        manager->GetInputs()[0].m_AxisValue = 0.0f;
        dynamic_array<uint8_t> part;
        part.assign(bytes.begin(), bytes.begin() + c.length);
        ByteArrayCacheReader cache(part);
        DirectReadTransfer transfer(0, kMemTempAlloc);
        transfer.GetCachedReader().InitRead(&cache, 0, part.size());
        engine.Apply(transfer);
        transfer.GetCachedReader().End();
        uint32_t now[4];
        GetScriptingRand().GetState(now);
        EXPECT_EQ(c.taken, std::equal(now, now + 4, sent));
        EXPECT_EQ(c.taken ? 0.75f : 0.0f, manager->GetInputs()[0].m_AxisValue);
    }
}

// A slave's frame state from a peer that ends after the random words (what a master
// without the input and time managers writes) leaves the slave's clocks as they were,
// and its frame's fixed steps end. The time manager took the stream's zeros past the
// end as its clocks: a fixed timestep of 0, and a fixed-step loop without end.
TEST(ClusterSyncState, AStateCutShortLeavesTheSlavesClocksAsTheyWere)
{
    TimeManager* time = static_cast<TimeManager*>(
        Object::Produce(&TimeManager::s_TypeRecord, &TimeManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    time->Reset();
    time->Awake(0);
    time->SetFixedDeltaTime(0.01f);
    const TimeManager* none = GetTimeManagerPtr();
    GetManagerContext().SetManager(kManagerTimeManager, time);
    std::vector<uint8_t> words;
    for (uint32_t word : {1u, 2u, 3u, 4u})
        PutInt32(words, int32_t(word));
    dynamic_array<uint8_t> part;
    part.assign(words.data(), words.data() + words.size());
    ByteArrayCacheReader cache(part);
    DirectReadTransfer transfer(0, kMemTempAlloc);
    transfer.GetCachedReader().InitRead(&cache, 0, part.size());
    ClusterSyncState().Apply(transfer);
    transfer.GetCachedReader().End();
    EXPECT_EQ(0.01f, time->GetFixedDeltaTime());
    int steps = 0;
    while (steps < 1000 && time->StepFixedTime())
        ++steps;
    EXPECT_EQ(1, steps); // the first step after a reset, at fixed time 0
    GetManagerContext().SetManager(kManagerTimeManager, const_cast<TimeManager*>(none));
    DeleteObject(time);
}

// The modules' life: the input module's start makes the device registry and fills the
// third stage of the frame (entry 3); the renderer module's start stores the module,
// and without cluster rendering in the build settings it starts no node and leaves its
// stage (entry 2) empty. Clean-up undoes both.
TEST(ClusterModules, StartAndCleanUp)
{
    ASSERT_EQ(nullptr, GetBuildSettingsPtr());
    StartClusterInputModule();
    EXPECT_NE(nullptr, ClusterInputDeviceRegistry::Get());
    EXPECT_NE(nullptr, PlayerLoopTable[3]);
    StartClusterRendererModule();
    ASSERT_NE(nullptr, GetClusterRendererModule());
    EXPECT_EQ(nullptr, PlayerLoopTable[2]);
    EXPECT_TRUE(GetClusterRendererModule()->IsMaster());
    EXPECT_TRUE(GetClusterRendererModule()->IsDisconnected());
    CleanupClusterRendererModule();
    CleanupClusterInputModule();
    EXPECT_EQ(nullptr, GetClusterRendererModule());
    EXPECT_EQ(nullptr, ClusterInputDeviceRegistry::Get());
    EXPECT_EQ(nullptr, PlayerLoopTable[3]);
}

// Reading, direct or through the stored type tree, resizes the stored entries to the
// stream's count and reads them in place: an entry that was there keeps its values, a
// surplus entry goes, and the run-time entries stay.
TEST(ClusterInputManager, ReadingKeepsTheValuesOfEntriesThatWereThere)
{
    ManagerInSlot source;
    source->GetInputs().push_back(Stored("fire", kClusterInputButton, 2, "Wand0", "10.0.0.5"));
    source->GetInputs().push_back(Stored("head", kClusterInputTracker, 1, "Tracker0", "10.0.0.5"));
    const std::vector<uint8_t> stream = WriteDirect(*source.manager);
    const TypeTree tree = GenerateTree(*source.manager, "ClusterInputManager");
    for (const bool throughTree : {false, true})
    {
        SCOPED_TRACE(throughTree ? "through the tree" : "direct");
        ManagerInSlot target;
        target->GetInputs().push_back(Stored("old", kClusterInputCustom));
        target->GetInputs()[0].m_AxisValue = 0.5f;
        target->GetInputs()[0].m_DeviceKeyDirty = false;
        for (int i = 0; i < 3; ++i)
            target->GetInputs().push_back(Stored("surplus", kClusterInputAxis));
        ASSERT_TRUE(target->AddInput("runtime", "", "", 0, kClusterInputCustom));
        const size_t used = throughTree ? ReadThroughTree(*target.manager, "ClusterInputManager", tree, stream)
                                        : ReadDirect(*target.manager, stream);
        EXPECT_EQ(stream.size(), used);
        ASSERT_EQ(2u, target->GetInputs().size());
        const ClusterInput& fire = target->GetInputs()[0];
        EXPECT_STREQ("fire", fire.m_Name.c_str());
        EXPECT_EQ(kClusterInputButton, fire.m_Type);
        EXPECT_EQ(2, fire.m_Index);
        EXPECT_EQ(0.5f, fire.m_AxisValue);
        EXPECT_TRUE(fire.m_DeviceKeyDirty);
        EXPECT_STREQ("Tracker0", target->GetInputs()[1].m_DeviceName.c_str());
        EXPECT_EQ(1u, target->GetRuntimeInputs().size());
    }
}
