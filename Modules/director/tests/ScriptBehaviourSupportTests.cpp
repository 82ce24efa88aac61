/*
 * Checks the two helpers that tie native playables to managed behaviours. The method cache turns a
 * class into an id and, given that id together with the class, hands back ten method slots, or an
 * empty entry when the id is stale or belongs to another class. The field binding turns a dotted
 * path into a kind and an offset from the start of the object, through which floats are then
 * written and read. One test goes through the playable manager's own cache; the other cache tests
 * use a new cache each.
 */
#include "Modules/director/Playable.h"
#include "Modules/director/ScriptFieldBinding.h"
#include "Modules/director/ScriptMethodCache.h"
#include "Modules/director/tests/DirectorScriptRuntime.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
class ScriptBehaviourSupport : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!EnsureDirectorScriptRuntime())
            GTEST_SKIP() << "no scripting runtime";
    }
    static ManagedClassPtr Probe(const char* name) { return scripting::FindClass(kDirectorProbeAssembly, "QuarnTests", name); }
    // One character per position, so a whole entry compares as a string: "0010000000" has only
    // position 2, ProcessFrame.
    static std::string MethodsOf(const ScriptMethodCacheEntry& entry)
    {
        std::string set;
        for (int i = 0; i < kScriptMethodCachePositionCount; ++i)
            set += entry.methods[i] != nullptr ? '1' : '0';
        return set;
    }

    // googletest makes a new fixture for each test, so each starts with an empty cache at
    // generation 0; the exact ids expected in the tests depend on that.
    ScriptMethodCache m_Cache;
};

// Which of the ten positions each class fills (PrepareData, PrepareFrame, ProcessFrame,
// OnPlayableDestroy, OnPlayableCreate, OnBehaviourDelay, OnBehaviourPlay,
// OnBehaviourPause, OnGraphStart, OnGraphStop).
TEST_F(ScriptBehaviourSupport, EachClassGetsTheMethodsItOverrides)
{
    struct Case
    {
        const char* className;
        const char* methods; // null: the class overrides nothing (-1)
    };
    // OnlyProcess has to stay the first row that fills an entry: the id 1 << 2 expected after the
    // loop is the first index handed out. "0000100010" fills positions 4 and 8, OnPlayableCreate
    // and OnGraphStart.
    const Case cases[] = {
        {"OnlyProcess", "0010000000"},
        {"TwinA", "0000100010"},
        {"TwinB", "0000100010"},
        {"DerivedTwin", "0000100010"},
        {"ClosedGeneric", "0000000001"},
        {"OverridesNothing", nullptr},
        {"FieldHolder", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.className);
        ManagedClassPtr klass = Probe(c.className);
        ASSERT_NE(klass, nullptr);
        const int16_t id = m_Cache.GetIndex(klass);
        if (c.methods == nullptr)
        {
            EXPECT_EQ(id, -1);
            continue;
        }
        ASSERT_GT(id, 0);
        // An id is the entry's index shifted left by two, with the generation in the low two bits,
        // which are zero until the first clear.
        EXPECT_EQ(id & 3, 0);
        EXPECT_EQ(MethodsOf(m_Cache.GetEntry(id, klass)), c.methods);
        if (c.methods[2] == '1')
        {
            EXPECT_STREQ(scripting::GetMethodName(m_Cache.GetEntry(id, klass).methods[kScriptMethodProcessFrame]), "ProcessFrame");
        }
    }
    // Identical overrides, two entries; the same class asked again, the same id and no
    // new look-ups; a class overriding nothing answers -1 from the map.
    EXPECT_NE(m_Cache.GetIndex(Probe("TwinA")), m_Cache.GetIndex(Probe("TwinB")));
    const int32_t lookups = m_Cache.GetLookupCount();
    EXPECT_EQ(m_Cache.GetIndex(Probe("OnlyProcess")), int16_t(1 << 2));
    EXPECT_EQ(m_Cache.GetIndex(Probe("OverridesNothing")), -1);
    EXPECT_EQ(m_Cache.GetLookupCount(), lookups);
}

// Ids of an earlier generation resolve to the empty entry, also when a new entry has
// the same index; an id kept across four clears names an entry of another class and
// resolves to the empty entry too.
TEST_F(ScriptBehaviourSupport, IdsOfAnotherGenerationOrAnotherClassResolveToTheEmptyEntry)
{
    ManagedClassPtr onlyProcess = Probe("OnlyProcess");
    ManagedClassPtr twin = Probe("TwinA");
    const int16_t old = m_Cache.GetIndex(onlyProcess);
    ASSERT_GT(old, 0);
    m_Cache.Clear();
    EXPECT_EQ(m_Cache.GetGeneration(), 1);
    // The old id is 1 << 2 = 4. After one clear the same index comes back with generation 1,
    // giving 5, and 4 no longer matches.
    const int16_t fresh = m_Cache.GetIndex(twin);
    EXPECT_EQ(fresh >> 2, old >> 2) << "the same index";
    EXPECT_EQ(MethodsOf(m_Cache.GetEntry(old, onlyProcess)), "0000000000");
    EXPECT_EQ(MethodsOf(m_Cache.GetEntry(fresh, twin)), "0000100010");

    // With the clear above these make four, and two bits of generation run 1, 2, 3, 0.
    for (int i = 0; i < 3; ++i)
        m_Cache.Clear();
    ASSERT_EQ(m_Cache.GetGeneration(), 0);
    const int16_t reissued = m_Cache.GetIndex(twin);
    ASSERT_EQ(reissued, old) << "four clears bring the generation round";
    // Index and generation both match here, so only the class passed along tells that the entry is
    // not the caller's.
    EXPECT_EQ(MethodsOf(m_Cache.GetEntry(old, onlyProcess)), "0000000000");
    EXPECT_EQ(MethodsOf(m_Cache.GetEntry(reissued, twin)), "0000100010");
    // 0 and 400 carry the current generation 0, so it is their index that is turned down: 0 names
    // no class's entry and 100 lies past the last one.
    for (int16_t bad : {int16_t(0), int16_t(-1), int16_t(100 << 2)})
        EXPECT_EQ(MethodsOf(m_Cache.GetEntry(bad, twin)), "0000000000") << bad;
}

// The class map's nodes are the director's memory, the entries a growable array's.
TEST_F(ScriptBehaviourSupport, TheCacheKeepsItsMapAndEntriesUnderTheirLabels)
{
    ManagedClassPtr nothing = Probe("OverridesNothing");
    ManagedClassPtr onlyProcess = Probe("OnlyProcess");
    ASSERT_NE(nothing, nullptr);
    ASSERT_NE(onlyProcess, nullptr);
    // The look-ups' own first-use allocations out of the way.
    {
        // A separate cache takes the warm-up, which leaves m_Cache empty for the counted calls.
        ScriptMethodCache warm;
        warm.GetIndex(nothing);
        warm.GetIndex(onlyProcess);
    }
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    // The class without overrides goes first: it adds a map node but no entry, so the array count
    // taken after it is the base for the second class.
    m_Cache.GetIndex(nothing);
    const uint64_t mapOnly = memory.GetLabelAllocationCount(kMemDirector);
    const uint64_t arraysBefore = memory.GetLabelAllocationCount(kMemDynamicArray);
    m_Cache.GetIndex(onlyProcess);
    const uint64_t arraysAfter = memory.GetLabelAllocationCount(kMemDynamicArray);
    memory.SetLabelCounting(false);
    EXPECT_EQ(mapOnly, 1u) << "one map node for a class without overrides";
    EXPECT_GE(arraysAfter, arraysBefore + 1) << "the first entry";
}

TEST_F(ScriptBehaviourSupport, TheManagerKeepsOneCacheThatCleanUpClears)
{
    PlayableManager& manager = GetPlayableManager();
    const int16_t id = manager.GetScriptMethodCacheIndex(Probe("TwinB"));
    ASSERT_GT(id, 0);
    GetGlobalCallbacks().engineCleanupFinished.Invoke();
    EXPECT_EQ(MethodsOf(manager.GetScriptMethodCacheEntry(id, Probe("TwinB"))), "0000000000");
}

// Paths into a behaviour object: kind and offset, or failure. A path that reaches its
// last field stores that field's kind and offset even when the kind does not bind; a
// missing name leaves the binding as it was.
TEST_F(ScriptBehaviourSupport, FieldPathsResolveToTheirKindAndOffset)
{
    ManagedClassPtr holder = Probe("DerivedFieldHolder");
    ASSERT_NE(holder, nullptr);
    ManagedObjectPtr object = scripting::CreateObject(holder);
    ASSERT_NE(object, nullptr);
    ManagedClassPtr gains = Probe("Gains");
    const int64_t gainsOffset = scripting::GetFieldOffset(scripting::GetClassField(Probe("FieldHolder"), "gains"));
    // A struct's field offsets count the header of a boxed object, 16 bytes, which a struct held
    // inside another object does not have; hence the 16 taken off below. With gains at 40 and left
    // at 16, gains.left is at 40 + 16 - 16 = 40.
    const int64_t leftInGains = scripting::GetFieldOffset(scripting::GetClassField(gains, "left"));
    const int64_t countInGains = scripting::GetFieldOffset(scripting::GetClassField(gains, "count"));
    const int64_t numberOffset = scripting::GetFieldOffset(scripting::GetClassField(Probe("FieldHolder"), "number"));
    // The managed runtime's element-type code of a 32-bit integer.
    constexpr int32_t kKindInt32 = 8;
    struct Case
    {
        const char* path;
        bool resolves;
        int32_t kind; // 0 on a failure: the binding is untouched
        int64_t offset; // -1: not checked
    };
    const Case cases[] = {
        {"speed", true, ScriptFieldBinding::kKindSingle, scripting::GetFieldOffset(scripting::GetClassField(Probe("FieldHolder"), "speed"))},
        {"extra", true, ScriptFieldBinding::kKindSingle, scripting::GetFieldOffset(scripting::GetClassField(holder, "extra"))},
        {"gains.left", true, ScriptFieldBinding::kKindSingle, gainsOffset + leftInGains - 16},
        {"enabled", true, ScriptFieldBinding::kKindBoolean, -1},
        {"precise", true, ScriptFieldBinding::kKindDouble, -1},
        {"gains.missing", false, 0, -1},
        {"gains.count", false, kKindInt32, gainsOffset + countInGains - 16},
        {"number", false, kKindInt32, numberOffset},
        {"Speed", false, 0, -1},
        {"", false, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Made anew for each path, since the rows with a missing name expect the zeros it starts
        // with.
        ScriptFieldBinding binding;
        EXPECT_EQ(ResolveScriptFieldPath(c.path, object, binding), c.resolves);
        EXPECT_EQ(binding.typeKind, c.kind);
        EXPECT_EQ(binding.reserved, 0);
        if (c.offset >= 0)
        {
            EXPECT_EQ(binding.offset, c.offset);
        }
    }
}

TEST_F(ScriptBehaviourSupport, FieldsAreWrittenAsFloatsBooleansAndConvertedDoubles)
{
    ManagedObjectPtr object = scripting::CreateObject(Probe("FieldHolder"));
    ASSERT_NE(object, nullptr);
    ScriptFieldBinding flag, speed, precise, left;
    ASSERT_TRUE(ResolveScriptFieldPath("enabled", object, flag));
    ASSERT_TRUE(ResolveScriptFieldPath("speed", object, speed));
    ASSERT_TRUE(ResolveScriptFieldPath("precise", object, precise));
    ASSERT_TRUE(ResolveScriptFieldPath("gains.left", object, left));
    struct Case
    {
        float set;
        bool stored;
    };
    // The size decides, not the sign: 0.0005 stores false, while 0.002 and -0.002 store true. The
    // false rows after the true ones show that a stored true is cleared again.
    const Case cases[] = {{0.0005f, false}, {0.002f, true}, {-0.002f, true}, {0.0f, false}, {-0.0005f, false}};
    for (const Case& c : cases)
    {
        flag.SetFloatValue(object, c.set);
        EXPECT_EQ(flag.GetBool(object), c.stored) << c.set;
        EXPECT_EQ(flag.GetFloatValue(object), c.stored ? 1.0f : 0.0f) << c.set;
    }
    speed.SetFloatValue(object, 2.5f);
    EXPECT_EQ(speed.GetFloatValue(object), 2.5f);
    precise.SetFloatValue(object, 0.25f);
    double stored;
    // The bytes are read straight from the object, so the check does not lean on the getter. 0.25
    // is exact as a float and as a double, so comparing for equality holds.
    std::memcpy(&stored, reinterpret_cast<uint8_t*>(object) + precise.offset, sizeof(stored));
    EXPECT_EQ(stored, 0.25) << "a double field takes the value as a double";
    EXPECT_EQ(precise.GetFloatValue(object), 0.25f);
    left.SetFloatValue(object, -1.5f);
    float inStruct;
    std::memcpy(&inStruct, reinterpret_cast<uint8_t*>(object) + left.offset, sizeof(inStruct));
    EXPECT_EQ(inStruct, -1.5f);
    ScriptFieldBinding other;
    // The kind of a 32-bit integer is not one the getter reads, so it answers 0 whatever the
    // object holds.
    other.typeKind = 8;
    EXPECT_EQ(other.GetFloatValue(object), 0.0f);
    other.Reset();
    EXPECT_EQ(other.offset, 0);
}
}
