/*
 * Tests the settings object that carries a debug level, a send rate and a GUID-to-prefab table
 * into a live network manager. An environment registers the engine's types before the tests run,
 * and a holder produces, resets and deletes one settings object per test. Byte streams built by
 * hand go in through ReadDirect and are compared with what WriteDirect returns. The last test sets
 * a target and calls Awake, which installs that manager for the loop until the holder deletes the
 * object.
 */
#include "Modules/networking/StoredNetworkManager.h"

#include "Modules/RegisterCoreModuleTypes.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/tests/LogLines.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// The core classes, the stored manager among them, and the slots' classes.
class StoredManagerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // If this class can already be found by its ID, the types were set up earlier in the same
        // process and are not registered a second time.
        if (GetTypeRegistry() != nullptr && FindTypeByClassID(networking::StoredNetworkManager::kClassID) != nullptr)
            return;
        GetMemoryManager().InitializeMainThread();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        RegisterCoreModuleTypes();
        // Types are initialized only once the core classes are registered, and the manager slots
        // come last because they refer to those types.
        GetTypeRegistry()->InitializeAllTypes();
        GetManagerContext().InitializeTypes();
    }
};
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new StoredManagerEnvironment);

// Owns one settings object for a scope. Its destructor deletes the object, which the Awake test
// uses to see the manager leave the loop.
struct StoredManagerHolder
{
    networking::StoredNetworkManager* stored = static_cast<networking::StoredNetworkManager*>(Object::Produce(
        &networking::StoredNetworkManager::s_TypeRecord, &networking::StoredNetworkManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    StoredManagerHolder() { stored->Reset(); }
    // A copy would delete the same object twice.
    StoredManagerHolder(const StoredManagerHolder&) = delete;
    ~StoredManagerHolder() { DeleteObject(stored); }
    networking::StoredNetworkManager* operator->() { return stored; }
};

void PutInt(std::vector<uint8_t>& out, int32_t value)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + 4);
}

// The stored form: level, rate, then (GUID words, file index, 64-bit object id) rows.
std::vector<uint8_t> StoredForm(int32_t level, float rate, const std::vector<GUID>& guids)
{
    std::vector<uint8_t> out;
    PutInt(out, level);
    // The float's bits are copied unchanged, so 30.0f is stored as 0x41F00000 and not as the
    // integer 30.
    int32_t rateBits = 0;
    std::memcpy(&rateBits, &rate, 4);
    PutInt(out, rateBits);
    PutInt(out, int32_t(guids.size()));
    for (const GUID& guid : guids)
    {
        for (uint32_t word : guid.data)
            PutInt(out, int32_t(word));
        // A null prefab reference: one zero for the file index, two for the halves of the object
        // ID. A row takes 16 + 4 + 8 = 28 bytes, so four rows after the 12-byte head make 124.
        PutInt(out, 0);
        PutInt(out, 0);
        PutInt(out, 0);
    }
    return out;
}

// Searches direct children only, so deeper nodes need nested calls; with no match it returns an
// empty iterator, which tests false.
TypeTreeIterator Child(TypeTreeIterator node, const char* name)
{
    for (TypeTreeIterator c = node.FirstChild(); c; c = c.NextSibling())
        if (std::strcmp(c.GetName(), name) == 0)
            return c;
    return TypeTreeIterator();
}
} // namespace

TEST(StoredNetworkManager, TheClassBelongsInItsSlotAndResetsToItsDefaults)
{
    EXPECT_EQ(&networking::StoredNetworkManager::s_TypeRecord, GetManagerContext().GetManagerType(kManagerNetworkManager));
    EXPECT_EQ(&networking::StoredNetworkManager::s_TypeRecord, FindTypeByClassID(149));
    StoredManagerHolder holder;
    EXPECT_EQ(0, holder->GetDebugLevel());
    EXPECT_EQ(15.0f, holder->GetSendRate());
    EXPECT_TRUE(holder->GetAssetToPrefab().empty());
    EXPECT_TRUE(holder->SkipInDependencyScan());
}

// The settings read back, the rows in GUID order (unsigned words, first word first),
// a repeated GUID keeping its first row.
TEST(StoredNetworkManager, TheStoredFormReadsInGUIDOrderAndWritesBackTheSame)
{
    // These values expose a signed comparison: 0x80000000 would turn negative and sort first, and
    // 0xFFFFFFFF would become -1 and put low before lower. Unsigned, the order is lower, low,
    // high. Listing low twice turns four rows into three.
    const GUID high(0x80000000u, 0, 0, 0);
    const GUID low(1, 0xFFFFFFFFu, 0, 0);
    const GUID lower(1, 2, 3, 4);
    const std::vector<uint8_t> stream = StoredForm(-1, 30.0f, {high, low, lower, low});
    StoredManagerHolder holder;
    EXPECT_EQ(stream.size(), ReadDirect(*holder.stored, stream));
    EXPECT_EQ(-1, holder->GetDebugLevel());
    EXPECT_EQ(30.0f, holder->GetSendRate());
    std::vector<GUID> order;
    for (const auto& element : holder->GetAssetToPrefab())
        order.push_back(element.first);
    ASSERT_EQ(3u, order.size());
    EXPECT_EQ(lower, order[0]);
    EXPECT_EQ(low, order[1]);
    EXPECT_EQ(high, order[2]);
    EXPECT_EQ(StoredForm(-1, 30.0f, {lower, low, high}), WriteDirect(*holder.stored));
}

TEST(StoredNetworkManager, TheTypeTreeNamesTheFieldsAndTheTableIsHidden)
{
    StoredManagerHolder holder;
    const TypeTree tree = GenerateTree(*holder.stored, "NetworkManager");
    const TypeTreeIterator level = Child(tree.Root(), "m_DebugLevel");
    ASSERT_TRUE(level);
    EXPECT_STREQ("int", level.GetTypeName());
    EXPECT_STREQ("float", Child(tree.Root(), "m_Sendrate").GetTypeName());
    const TypeTreeIterator table = Child(tree.Root(), "m_AssetToPrefab");
    ASSERT_TRUE(table);
    EXPECT_STREQ("map", table.GetTypeName());
    EXPECT_EQ(1u, table->m_MetaFlag & 1u);
    const TypeTreeIterator pair = Child(Child(table, "Array"), "data");
    ASSERT_TRUE(pair);
    EXPECT_STREQ("pair", pair.GetTypeName());
    EXPECT_STREQ("GUID", Child(pair, "first").GetTypeName());
    EXPECT_STREQ("PPtr<GameObject>", Child(pair, "second").GetTypeName());
}

// Awake: the settings reach the manager, which becomes the loop's; of two GUIDs naming
// one prefab the smaller is the one sent; a level of -1 silences even errors.
TEST(StoredNetworkManager, AwakeHandsTheSettingsOverAndInstallsTheManager)
{
    networking::NetworkManager manager;
    NetworkManager* const before = GetNetworkManagerPtr();
    {
        StoredManagerHolder holder;
        holder->SetTarget(&manager);
        ReadDirect(*holder.stored, StoredForm(-1, 4.0f, {}));
        // The larger GUID for prefab -40 goes in first, so the lookup below returns 2 because it
        // is smaller and not because it was added first.
        holder->AddPrefab(GUID(9, 0, 0, 0), -40);
        holder->AddPrefab(GUID(2, 0, 0, 0), -40);
        holder->AddPrefab(GUID(5, 0, 0, 0), -42);
        holder->Awake(0);
        EXPECT_EQ(-1, manager.GetDebugLevel());
        EXPECT_EQ(4.0f, manager.GetSendRate());
        EXPECT_EQ(&manager, GetNetworkManagerPtr());
        GUID sent;
        ASSERT_TRUE(holder->GetAssetID(-40, sent));
        EXPECT_EQ(GUID(2, 0, 0, 0), sent);
        EXPECT_FALSE(holder->GetAssetID(-44, sent));
        // An unresolved prefab stays in the table and looks up as null.
        EXPECT_EQ(-42, holder->GetPrefab(GUID(5, 0, 0, 0)).GetInstanceID());
        EXPECT_EQ(nullptr, holder->GetPrefab(GUID(5, 0, 0, 0)).Get());

        LogLines lines;
        manager.LogError("silenced %d", 1);
        EXPECT_FALSE(lines.Contains("silenced 1"));
    }
    // The loop no longer calls a manager whose settings object is gone.
    EXPECT_EQ(nullptr, GetNetworkManagerPtr());
    // The loop's manager pointer is global, so the value saved at the start goes back for later
    // tests.
    SetNetworkManager(before);
}
