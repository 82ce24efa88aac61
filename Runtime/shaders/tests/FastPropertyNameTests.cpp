/*
 * Checks how shader property names turn into integer ids and back: names interned before the
 * registry exists, builtin and plain names, hashing, storing by text, and interning from several
 * threads. The registry is shared by the whole process, so ids depend on what was interned
 * earlier; tests that need a fresh name take one from a counter. Checks for consecutive ids hold
 * only while nothing else interns between the calls they compare.
 */
#include "Runtime/GfxDevice/FastPropertyName.h"

#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Interned during static initialisation, before the registry exists: they wait in
// the pending list. More of them than the list's first block holds, so that the
// list has to grow.
constexpr int kEarlyNameCount = 600;
std::vector<std::string>& EarlyNameTexts()
{
    // Built on the first call, which comes during static initialisation, and not changed
    // afterwards, so the character pointers handed to Init remain valid for the later comparisons.
    static std::vector<std::string> s_Texts = [] {
        std::vector<std::string> texts;
        for (int i = 0; i < kEarlyNameCount; ++i)
            texts.push_back("_EarlyName" + std::to_string(i));
        return texts;
    }();
    return s_Texts;
}

struct EarlyNames
{
    FastPropertyName names[kEarlyNameCount];
    // Copied right after Init, because start-up later writes the real id into the same name object
    // and the earlier value would be lost.
    int32_t idsBeforeStartUp[kEarlyNameCount];
    FastPropertyName builtin;
    int32_t builtinBeforeStartUp;

    EarlyNames()
    {
        for (int i = 0; i < kEarlyNameCount; ++i)
        {
            names[i].Init(EarlyNameTexts()[i].c_str());
            idsBeforeStartUp[i] = names[i].index;
        }
        builtin.Init("_Time");
        builtinBeforeStartUp = builtin.index;
    }
};
// These objects must stay where they are: their index fields change at start-up without any
// further call from here.
EarlyNames s_EarlyNames;

// The runtime's start-up (the binary's environment, ShaderTestSupport.cpp) builds
// the registry.

int s_UniqueCounter = 0;
// The counter is a plain int, so names are made on the test's own thread, before any workers that
// use them start.
std::string UniqueName(const char* prefix)
{
    return std::string(prefix) + std::to_string(++s_UniqueCounter);
}
}

TEST(FastPropertyNameTest, NamesInternedBeforeStartUpGetTheirIdsThen)
{
    ASSERT_TRUE(IsPropertyNameRegistryCreated());
    // -1 marks a name still without an id. The first and last entries are checked so that names
    // before and after the list grows are both covered.
    EXPECT_EQ(s_EarlyNames.idsBeforeStartUp[0], -1);
    EXPECT_EQ(s_EarlyNames.idsBeforeStartUp[kEarlyNameCount - 1], -1);
    EXPECT_EQ(s_EarlyNames.builtinBeforeStartUp, -1);
    // The registry gives "" id 0, then the pending names in their order.
    for (int i = 0; i < kEarlyNameCount; ++i)
    {
        EXPECT_EQ(s_EarlyNames.names[i].index, PropertyNameToID(EarlyNameTexts()[i].c_str())) << i;
        EXPECT_STREQ(s_EarlyNames.names[i].GetName(), EarlyNameTexts()[i].c_str());
    }
    EXPECT_EQ(s_EarlyNames.names[1].index, s_EarlyNames.names[0].index + 1);
    // With 600 names, if the first has id n, the last has n + 599: growth of the list neither
    // dropped nor reordered an entry.
    EXPECT_EQ(s_EarlyNames.names[kEarlyNameCount - 1].index, s_EarlyNames.names[0].index + kEarlyNameCount - 1);
    // A builtin name gets its fixed id even when it waited in the list, here entry 74 of the
    // vector table.
    EXPECT_EQ(s_EarlyNames.builtin.index, int32_t(0x40000000 + 74));
}

TEST(FastPropertyNameTest, SpecialAndBuiltinNames)
{
    EXPECT_EQ(PropertyNameToID("<noninit>"), -1);
    EXPECT_STREQ(FastPropertyName().GetName(), "<noninit>");
    EXPECT_EQ(PropertyNameToID(""), 0);
    FastPropertyName empty;
    empty.index = 0;
    EXPECT_STREQ(empty.GetName(), "");

    struct Case
    {
        const char* name;
        // The top two bits select the table: 0x40000000 for vectors, 0x80000000 for matrices,
        // 0xC0000000 for texture environments. The rest is the index in that table.
        uint32_t id;
        // An alias shares its id with the table's own name, so the spelling is lost:
        // glstate_light2_position becomes vector 10, which reads back as quarn_LightPosition2.
        const char* readBack;
    };
    const Case cases[] = {
        {"_Time", 0x40000000u + 74, "_Time"},
        {"glstate_light2_position", 0x40000000u + 10, "quarn_LightPosition2"},
        {"quarn_LightColor", 0x40000000u + 0, "quarn_LightColor0"},
        {"glstate_matrix_projection", 0x80000000u + 0, "glstate_matrix_projection"},
        {"_World2Shadow", 0x80000000u + 6, "quarn_WorldToShadow0"},
        {"white", 0xC0000000u + 0, "white"},
        {"quarn_ProbeVolumeSH", 0xC0000000u + 22, "quarn_ProbeVolumeSH"},
    };
    for (const Case& c : cases)
    {
        FastPropertyName name(c.name);
        // Compared unsigned, because index is signed and matrix and texture ids have the top bit
        // set, which makes them negative there.
        EXPECT_EQ(uint32_t(name.index), c.id) << c.name;
        EXPECT_STREQ(name.GetName(), c.readBack) << c.name;
        // A second interning is answered from the map with the same id.
        EXPECT_EQ(uint32_t(PropertyNameToID(c.name)), c.id) << c.name;
    }
    FastPropertyName pastVectors;
    // The last vector is 116, so 117 is the first index past the table.
    pastVectors.index = int32_t(0x40000000 + 117);
    EXPECT_STREQ(pastVectors.GetName(), "<noninit>");
    FastPropertyName pastNames;
    // The largest id without a table bit, far beyond the plain names interned here.
    pastNames.index = 0x3FFFFFFF;
    EXPECT_STREQ(pastNames.GetName(), "<noninit>");
    // Case matters: "_time" is a plain name.
    EXPECT_EQ(uint32_t(PropertyNameToID("_time")) & kShaderPropBuiltinMask, 0u);
}

TEST(FastPropertyNameTest, PlainNamesGetConsecutiveIds)
{
    const std::string first = UniqueName("_Consecutive");
    const std::string second = UniqueName("_Consecutive");
    const int32_t a = PropertyNameToID(first.c_str());
    const int32_t b = PropertyNameToID(second.c_str());
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(PropertyNameToID(first.c_str()), a);
    FastPropertyName past;
    // Nothing was interned after second, so b is the newest id and b + 1 has no name yet.
    past.index = b + 1;
    EXPECT_STREQ(past.GetName(), "<noninit>");
}

TEST(FastPropertyNameTest, TwoThreadsInterningOneNewNameGetOneId)
{
    for (int round = 0; round < 20; ++round)
    {
        const std::string shared = UniqueName("_Shared");
        std::atomic<int> ready{0};
        int32_t ids[4] = {};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                // Each thread spins until all four have arrived, so that their first lookups of
                // the new name overlap. The rounds repeat this with fresh names, since one attempt
                // may miss the race.
                while (ready.load() < 4)
                {
                }
                ids[t] = PropertyNameToID(shared.c_str());
            });
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 1; t < 4; ++t)
            EXPECT_EQ(ids[t], ids[0]);
        // No id was skipped: the next new name gets the next id.
        EXPECT_EQ(PropertyNameToID(UniqueName("_Next").c_str()), ids[0] + 1);
    }
}

TEST(FastPropertyNameTest, HashIsZlibCrcWithTheTopFourBitsCleared)
{
    for (const char* name : {"", "_MainTex", "_Color", "a much longer property name than most"})
    {
        // The length leaves out the terminating zero. For the empty name the checksum covers no
        // bytes and is 0.
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(name), uInt(strlen(name))));
        EXPECT_EQ(HashPropertyName(name), crc & 0x0FFFFFFFu) << name;
    }
    const std::string name = UniqueName("_Hashed");
    const int32_t id = PropertyNameToID(name.c_str());
    EXPECT_EQ(FindPropertyNameByHash(HashPropertyName(name.c_str())), id);
    // A key with one of the cleared bits set is produced by no name.
    EXPECT_EQ(FindPropertyNameByHash(0xF0000000u), -1);
}

TEST(BuiltinShaderParamNamesTest, LookupsBothWays)
{
    int index = -1;
    EXPECT_TRUE(FindBuiltinVector("quarn_LightColor", &index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(FindBuiltinVector("quarn_LightColor0", &index));
    EXPECT_EQ(index, 0);
    // The size is reported at an array's first index: index 0 gives 8, while index 1 gives 1.
    EXPECT_EQ(GetBuiltinVectorArraySize(0), 8);
    EXPECT_EQ(GetBuiltinVectorArraySize(1), 1);
    for (const char* alias : {"_World2Shadow", "quarn_World2Shadow", "quarn_WorldToShadow"})
    {
        EXPECT_TRUE(FindBuiltinMatrix(alias, &index)) << alias;
        EXPECT_EQ(index, 6) << alias;
    }
    EXPECT_EQ(GetBuiltinMatrixArraySize(6), 4);
    // The transform table numbers its entries separately: the same name is 4 here and 0 among the
    // matrices.
    EXPECT_TRUE(FindBuiltinTransformMatrix("glstate_matrix_projection", &index));
    EXPECT_EQ(index, 4);
    EXPECT_TRUE(FindBuiltinMatrix("glstate_matrix_projection", &index));
    EXPECT_EQ(index, 0);
    // The index pointer may be null when only the answer matters, for a hit as well as a miss.
    EXPECT_FALSE(FindBuiltinVector("_time", nullptr));
    EXPECT_FALSE(FindBuiltinVector("_Shadow", nullptr));
    EXPECT_FALSE(FindBuiltinMatrix("_Object2World", nullptr));
    EXPECT_TRUE(FindBuiltinTexEnv("grey", nullptr));
    EXPECT_STREQ(GetBuiltinVectorName(10), "quarn_LightPosition2");
    EXPECT_STREQ(GetBuiltinVectorName(116), "quarn_MotionVectorsParams");
    EXPECT_STREQ(GetBuiltinMatrixName(22), "<noninit>");
    EXPECT_STREQ(GetBuiltinTexEnvName(23), "<noninit>");
    EXPECT_STREQ(GetBuiltinTexEnvName(-1), "<noninit>");
}

TEST(FastPropertyNameTest, StoredAsItsNameAndInternedWhenRead)
{
    const std::string text = UniqueName("_Stored");
    FastPropertyName source(text.c_str());
    dynamic_array<uint8_t> bytes;
    {
        ByteArrayCacheWriter cache(bytes);
        DirectWriteTransfer transfer(0);
        transfer.GetCachedWriter().InitWrite(&cache);
        source.Transfer(transfer);
        transfer.GetCachedWriter().FinishWriting();
    }
    // A 32-bit length, the characters, padding to four bytes.
    ASSERT_EQ(bytes.size(), (4 + text.size() + 3) / 4 * 4);
    // The characters follow the four length bytes. A nine-character name fills bytes 4 to 12, and
    // padding brings the total to 16.
    EXPECT_EQ(memcmp(bytes.data() + 4, text.data(), text.size()), 0);

    FastPropertyName read;
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    read.Transfer(transfer);
    // Reading interns the stored text again and finds the id the source already has. Ids depend on
    // interning order, so the text is what gets stored.
    EXPECT_EQ(read.index, source.index);
    EXPECT_STREQ(FastPropertyName::GetTypeString(), "FastPropertyName");
}

TEST(FastPropertyNameTest, ReadersAndWritersOnManyThreads)
{
    constexpr int kThreads = 4;
    constexpr int kNames = 200;
    const int32_t known = PropertyNameToID("_Time");
    std::vector<std::vector<std::string>> names(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kNames; ++i)
            names[t].push_back(UniqueName("_Mixed"));
    // Sized before the threads start, so each worker appends only to its own inner vector and the
    // outer one never moves.
    std::vector<std::vector<int32_t>> ids(kThreads);
    std::atomic<int> wrongReads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNames; ++i)
            {
                ids[t].push_back(PropertyNameToID(names[t][i].c_str()));
                // Looks up an existing name while other threads add new ones, so reads run
                // alongside growth.
                if (PropertyNameToID("_Time") != known)
                    wrongReads.fetch_add(1);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrongReads.load(), 0);
    std::vector<int32_t> all;
    for (int t = 0; t < kThreads; ++t)
    {
        for (int i = 0; i < kNames; ++i)
        {
            FastPropertyName name;
            name.index = ids[t][i];
            EXPECT_STREQ(name.GetName(), names[t][i].c_str());
            all.push_back(ids[t][i]);
        }
    }
    std::sort(all.begin(), all.end());
    // Dense: the new names took exactly the next kThreads * kNames ids.
    EXPECT_EQ(all.back() - all.front(), kThreads * kNames - 1);
    // The 800 ids span 799, so without duplicates there can be no gap either.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}
