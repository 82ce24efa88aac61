/*
 * Checks the container that maps asset paths to ids and ids to their dependencies, first as a live
 * object and then in its stored form. Tests build a fresh manager with MakeManager, fill it
 * through AddEntry and AddDependency, and hand it to DeleteObject at the end. The stored form is
 * checked from three sides: bytes against a reference stream, a read back into a second manager,
 * and the generated type tree. One test writes a real file to see the order in which dependencies
 * come into memory, and the last one counts allocations per memory label.
 */
#include "Runtime/serialization/ResourceManager.h"

#include "Runtime/serialization/LoadProgress.h"

#include "Runtime/Mono/MonoScript.h"
#include "Runtime/memory/MemoryManager.h"

#include "Runtime/serialization/tests/StandInClasses.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"
#include "Runtime/serialization/tests/ObjectStreamSupport.h"

#include <gtest/gtest.h>

#include <functional>


namespace
{
// The caller owns the manager and ends its life with DeleteObject.
ResourceManager* MakeManager()
{
    return static_cast<ResourceManager*>(
        Object::Produce(&ResourceManager::s_TypeRecord, &ResourceManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// Keeps the order of the range, so comparing the result checks order as well as content. An empty
// range gives an empty vector.
std::vector<int32_t> IdsOf(ResourceManager::Range range)
{
    std::vector<int32_t> ids;
    for (auto it = range.first; it != range.second; ++it)
        ids.push_back(it->second);
    return ids;
}

// Lets a dependency list be written inline; Ids({}) stands for a record that depends on nothing.
dynamic_array<int32_t> Ids(std::initializer_list<int32_t> ids)
{
    dynamic_array<int32_t> out;
    for (int32_t id : ids)
        out.push_back(id);
    return out;
}

TEST(ResourceManager, PathLookupsLowerCaseTheQueryOnlyAndKeepEqualKeysInOrder)
{
    ResourceManager* manager = MakeManager();
    manager->AddEntry("textures/wall", 10);
    manager->AddEntry("Textures/Upper", 12);
    manager->AddEntry("textures/wall", 14);
    // Both entries under the same key come back, in the order they were added: 10, then 14.
    EXPECT_EQ(IdsOf(manager->GetPathRange("Textures/Wall")), (std::vector<int32_t>{10, 14}));
    EXPECT_EQ(IdsOf(manager->GetPathRange("TEXTURES/WALL")), (std::vector<int32_t>{10, 14}));
    // The query becomes "textures/upper" while the stored key keeps its capitals, so even the
    // identical spelling finds nothing.
    EXPECT_TRUE(IdsOf(manager->GetPathRange("Textures/Upper")).empty());
    // Folder matching, unlike the lookup above, ignores the case of the key.
    EXPECT_TRUE(ResourcePathMatchesFolder("Textures/Upper", "textures"));
    DeleteObject(manager);
}

TEST(ResourceManager, FolderMatchesOfLoadAll)
{
    struct Case
    {
        const char* key;
        const char* path;
        bool taken;
    };
    // A key is taken when it equals the folder or goes on with a slash after it: "uikit/panel"
    // starts with "ui" but continues with 'k', so it stays out. A slash at the end of the folder
    // changes nothing, and an empty folder takes every key.
    const Case cases[] = {
        {"ui", "ui", true},
        {"ui/button", "ui", true},
        {"ui/icons/close", "ui", true},
        {"uikit/panel", "ui", false},
        {"UI/Button", "ui", true},
        {"ui/button", "ui/", true},
        {"ui/x", "ui/", true},
        {"uix", "ui/", false},
        {"u", "ui", false},
        {"anything", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResourcePathMatchesFolder(c.key, c.path), c.taken) << c.key << " for " << c.path;
}

TEST(ResourceManager, DependenciesOncePerIdDepthFirstAndCyclesEnd)
{
    ResourceManager* manager = MakeManager();
    // The lists form a loop, 40 to 12 and back to 40. The objects are added as 40, 12, 26, which
    // is not sorted order, so the index checks below do test the sorting.
    manager->AddDependency(40, Ids({12}));
    manager->AddDependency(12, Ids({40, 26}));
    manager->AddDependency(26, Ids({}));
    // Records are kept sorted by object for the binary search.
    ASSERT_EQ(manager->GetDependentAssets().size(), 3u);
    EXPECT_EQ(manager->GetDependentAssets()[0].object, 12);
    EXPECT_EQ(manager->GetDependentAssets()[2].object, 40);
    dynamic_array<int32_t> ids;
    // The walk puts 40 itself first, goes on to 12, skips the 40 it finds in that list because it
    // is already present, and ends with 26.
    manager->GetDependencies(40, ids);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{40, 12, 26}));
    dynamic_array<int32_t> alone;
    manager->GetDependencies(99, alone);
    // An id without a record still yields itself.
    EXPECT_EQ(alone.size(), 1u);
    DeleteObject(manager);
}

// A fixture class of its own is needed because googletest does not allow TEST and TEST_F in one
// suite name.
class ResourceManagerLoadTest : public StoredObjectTest
{
};

TEST_F(ResourceManagerLoadTest, PreloadingLoadsEveryScriptFirst)
{
    const std::string path = Path("resources.assets");
    // A needs [M, S]; M needs [T, U]. M and A are materials, T a texture, S and U scripts.
    ASSERT_TRUE(WriteStandInFile(path, {},
        {{1, &MaterialStandIn::s_TypeRecord, 1, {}}, {2, &MaterialStandIn::s_TypeRecord, 2, {}}, {3, &MonoScript::s_TypeRecord, 3, {}},
            {4, &Texture2DStandIn::s_TypeRecord, 4, {}}, {5, &MonoScript::s_TypeRecord, 5, {}}}));
    const EngineString file(path.c_str());
    const int32_t a = IDOf(file, 1), m = IDOf(file, 2), s = IDOf(file, 3), t = IDOf(file, 4), u = IDOf(file, 5);
    ResourceManager* manager = MakeManager();
    // U is reachable only through M, so loading scripts first means searching the whole dependency
    // tree, not just A's own list.
    manager->AddDependency(a, Ids({m, s}));
    manager->AddDependency(m, Ids({t, u}));
    // Drops loads recorded so far, so the list taken after the preload holds only its own.
    TakeStandInLoads();
    WatchWhileStandInLoads({s, u});
    // Had a script been in memory already, the watch would report true whatever the load order
    // was.
    ASSERT_EQ(FindInstanceIDInTable(s), nullptr);
    ASSERT_EQ(FindInstanceIDInTable(u), nullptr);
    manager->PreloadDependencies(a);
    EXPECT_EQ(TakeStandInLoads(), (std::vector<int32_t>{m, t}));
    // Both scripts were in memory before the first of the other assets was woken.
    EXPECT_EQ(TakeWatchedLoadedAt(m), (std::vector<bool>{true, true}));
    EXPECT_EQ(TakeWatchedLoadedAt(t), (std::vector<bool>{true, true}));
    for (int32_t script : {s, u})
    {
        const Object* loaded = FindInstanceIDInTable(script);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetType(), &MonoScript::s_TypeRecord);
    }
    // An empty list ends the watch, so it does not reach into later tests.
    WatchWhileStandInLoads({});
    DeleteObject(manager);
}

TEST(ResourceManager, StoredFormMatchesTheReferenceStreamAndReadsBack)
{
    ResourceManager* manager = MakeManager();
    manager->AddEntry("ui/button", 1236);
    manager->AddEntry("textures/wall", 1234);
    manager->AddDependency(1234, Ids({1236, 1238}));
    ObjectData data{*manager};
    const std::vector<uint8_t> written = WriteDirect(data);
    // Without the serialized-file flag an id is stored as m_FileID with m_PathID 0.
    ASSERT_GE(written.size(), 4u + 4 + 16 + 12);
    int32_t fileID;
    // Offset 24 skips the entry count (4), the key length (4) and the key, whose 13 characters in
    // "textures/wall" are padded to 16. That this key comes first, though it was added second,
    // shows that entries are written in key order.
    memcpy(&fileID, written.data() + 4 + 4 + 16, 4);
    EXPECT_EQ(fileID, 1234);
    ExpectReferenceStream("ResourceManager.bytes", written);

    ResourceManager* read = MakeManager();
    ObjectData readData{*read};
    // The result is the number of bytes consumed, so equality means that nothing was left unread.
    EXPECT_EQ(ReadDirect(readData, written), written.size());
    EXPECT_EQ(IdsOf(read->GetAllEntries()), (std::vector<int32_t>{1234, 1236}));
    dynamic_array<int32_t> ids;
    read->GetDependencies(1234, ids);
    // The id itself and its two dependencies.
    EXPECT_EQ(ids.size(), 3u);
    DeleteObject(read);
    DeleteObject(manager);
}

TEST(ResourceManager, CountsPastTheDataAreRefusedWithoutAllocating)
{
    for (int field = 0; field < 2; ++field)
    {
        // A huge entry count, or an empty container followed by a huge record count.
        std::vector<uint8_t> stream = {0xFF, 0xFF, 0xFF, 0x7F};
        // The bytes FF FF FF 7F are a little-endian 0x7FFFFFFF, the largest positive int32, so the
        // count cannot be turned down for being negative. The stream ends right after it, so not
        // even one element is there to read.
        if (field == 1)
            stream = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
        SerializationLogCapture log;
        ResourceManager* read = MakeManager();
        ObjectData readData{*read};
        bool outOfBounds = false;
        ReadDirect(readData, stream, 0, false, &outOfBounds);
        EXPECT_TRUE(outOfBounds);
        EXPECT_GE(log.Count("[Position out of bounds!]"), 1);
        EXPECT_EQ(read->GetAllEntries().first, read->GetAllEntries().second);
        EXPECT_TRUE(read->GetDependentAssets().empty());
        DeleteObject(read);
    }
}
}

namespace
{
// "name:type" of every node in order, one level of indentation per depth.
std::string Outline(const TypeTree& tree)
{
    EngineString dump;
    tree.Root().DebugDump(dump, 0);
    std::string out;
    std::string text = dump.c_str();
    size_t start = 0;
    while (start < text.size())
    {
        // Each dumped line must end in a newline, because the next start is taken from one past
        // it.
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const size_t tabs = line.find_first_not_of('\t');
        const size_t space = line.find(' ', tabs);
        const size_t type = line.find("Type:", space) + 5;
        // The number of leading tabs is the depth. A line with two tabs, the name "size" and
        // "Type:int" becomes two spaces and "size:int".
        out += std::string(tabs, ' ') + line.substr(tabs, space - tabs) + ":" + line.substr(type, line.find(' ', type) - type) + "\n";
        start = end + 1;
    }
    return out;
}

TEST(ResourceManager, GeneratedTypeTreeHasTheStoredLayout)
{
    ResourceManager* manager = MakeManager();
    TypeTree tree;
    // This transfer records the fields it is shown rather than their values, so a manager without
    // entries still yields the nodes of the array elements.
    TypeTreeGenerateTransfer transfer(tree, 0, manager, int32_t(sizeof(ResourceManager)));
    manager->VirtualTransfer(transfer);
    EXPECT_EQ(Outline(tree),
        "Base:ResourceManager\n"
        " m_Container:map\n"
        "  Array:Array\n"
        "   size:int\n"
        "   data:pair\n"
        "    first:string\n"
        "     Array:Array\n"
        "      size:int\n"
        "      data:char\n"
        "    second:PPtr<Object>\n"
        "     m_FileID:int\n"
        "     m_PathID:SInt64\n"
        " m_DependentAssets:vector\n"
        "  Array:Array\n"
        "   size:int\n"
        "   data:ResourceManager_Dependency\n"
        "    m_Object:PPtr<Object>\n"
        "     m_FileID:int\n"
        "     m_PathID:SInt64\n"
        "    m_Dependencies:vector\n"
        "     Array:Array\n"
        "      size:int\n"
        "      data:PPtr<Object>\n"
        "       m_FileID:int\n"
        "       m_PathID:SInt64\n");
    // Aligned after the records' dependency lists and after the whole record array:
    // the align flag is on the two Array nodes, their vectors only note it below.
    const TypeTreeIterator dependentAssets = tree.Root().FirstChild().NextSibling();
    // In both structures the wanted field is the second child: m_DependentAssets follows
    // m_Container, and m_Dependencies follows m_Object.
    const TypeTreeIterator dependencies = dependentAssets.ArrayElement().FirstChild().NextSibling();
    const struct
    {
        const char* what;
        TypeTreeIterator node;
        uint32_t metaFlags;
    } cases[] = {
        {"m_DependentAssets", dependentAssets, kAnyChildUsesAlignBytesFlag},
        {"m_DependentAssets Array", dependentAssets.FirstChild(), kAlignBytesFlag | kAnyChildUsesAlignBytesFlag},
        {"m_Dependencies", dependencies, kAnyChildUsesAlignBytesFlag},
        {"m_Dependencies Array", dependencies.FirstChild(), kAlignBytesFlag},
    };
    for (const auto& c : cases)
    {
        // The iterator must point at a node before the next line dereferences it.
        ASSERT_TRUE(c.node) << c.what;
        EXPECT_EQ(c.metaFlags, c.node->m_MetaFlag) << c.what;
    }
    DeleteObject(manager);
}
}

TEST(SerializationLabels, EachRecordsBlocksCarryTheirLabel)
{
    // The resource container's path nodes and dependency records are made under
    // "Resource", a load progress's per-object callbacks under "Serialization";
    // none comes from the plain heap or the containers' default label.
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    ResourceManager* manager = MakeManager();
    LoadProgress progress;
    const struct
    {
        const char* what;
        MemoryLabel label;
        std::function<void()> operation;
    } cases[] = {
        {"a path entry", kMemResource, [manager] { manager->AddEntry(EngineString("textures/a"), 5); }},
        {"a dependency record", kMemResource,
            [manager] {
                // The argument list has a label of its own, so that filling it does not count
                // under the default container label, which must stay at zero.
                dynamic_array<int32_t> dependencies(kMemTempAlloc);
                dependencies.push_back(7);
                manager->AddDependency(5, dependencies);
            }},
        {"a per-object load callback", kMemSerialization, [&progress] { progress.callbacks.push_back(LoadProgress::Callback{nullptr, nullptr}); }},
    };
    for (const auto& c : cases)
    {
        memory.ResetLabelAllocationCounts();
        // Counting only this thread keeps allocations of other threads out of the result.
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        c.operation();
        // Counting stops before the expectations, which may allocate themselves.
        memory.SetLabelCounting(false);
        EXPECT_LT(0u, memory.GetLabelAllocationCount(c.label)) << c.what;
        EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete)) << c.what;
        EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemDynamicArray)) << c.what;
    }
    DeleteObject(manager);
}
