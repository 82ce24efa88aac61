// The light probes asset: its stored form, setters and change notices, lookups by hash,
// the lightmap settings' reference to it, and the probe context reading it.

#include "Runtime/renderers/tests/RendererTestSupport.h"

#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <cstring>

namespace
{
// Tests the light probes asset from building it, through writing, reading and lookups, to sampling
// it. MakeProbes builds one known asset of five probes, and most tests compare against its
// numbers. A callback counts change notices in a file-level counter, which tests set back to 0
// right before the step they measure. The second fixture also installs its own lightmap settings
// as the active manager, so that scene-wide lookups and the probe context reach the asset under
// test.
int s_ProbeNotices = 0;
void CountProbeNotice()
{
    ++s_ProbeNotices;
}

// Gives each of the 27 coefficients its own value, so a swapped or shifted coefficient shows in a
// comparison. Coefficient 0 is the base itself; ProbeSH(2)[5] is 2.05.
SphericalHarmonicsL2 ProbeSH(float base)
{
    SphericalHarmonicsL2 sh;
    for (int i = 0; i < 27; ++i)
        sh[i] = base + float(i) * 0.01f;
    return sh;
}

// Registers the notice counter around each test and destroys the objects listed in made. A test
// must not destroy such an object itself, or TearDown would destroy it a second time.
class LightProbesTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        GetGlobalCallbacks().lightProbesChanged.Register(CountProbeNotice);
        s_ProbeNotices = 0;
    }
    void TearDown() override
    {
        // Unregistered before the objects go, so destroying them cannot reach the counter.
        GetGlobalCallbacks().lightProbesChanged.Unregister(CountProbeNotice);
        for (Object* object : made)
            DestroyObjectImmediate(object);
        RendererTest::TearDown();
    }

    // Five probes: a unit tetrahedron (0-3) and a fifth probe past its face 1-2-3;
    // cell 0 inner, cell 1 an outer cell of three probes.
    LightProbes* MakeProbes()
    {
        // The setters used below send notices, so a test that counts them resets the counter after
        // this call.
        LightProbes* probes = NewTestObject<LightProbes>();
        made.push_back(probes);
        LightProbeData& data = probes->GetWritableData();
        const Vector3f positions[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
        data.m_Positions.assign(positions, positions + 5);
        data.m_Tetrahedralization.m_HullRays.resize_initialized(5);
        for (int i = 0; i < 5; ++i)
            data.m_Tetrahedralization.m_HullRays[size_t(i)] = Vector3f(0.0f, 0.0f, -1.0f);
        // The corner order is 1, 2, 3, 0: the fourth weight belongs to probe 0 at the origin and
        // is 1 - x - y - z. Position (0.1, 0.2, 0.3) gives the weights 0.1, 0.2, 0.3 and 0.4.
        LightProbeTetrahedron inner;
        inner.indices[0] = 1;
        inner.indices[1] = 2;
        inner.indices[2] = 3;
        inner.indices[3] = 0;
        inner.neighbors[0] = 1;
        inner.neighbors[1] = inner.neighbors[2] = inner.neighbors[3] = -1;
        // (position - corner 3 = origin) to the weights of corners 0, 1, 2: x, y, z.
        inner.matrix.Set(0, 0, 1.0f);
        inner.matrix.Set(1, 1, 1.0f);
        inner.matrix.Set(2, 2, 1.0f);
        LightProbeTetrahedron outer;
        outer.indices[0] = 1;
        outer.indices[1] = 2;
        outer.indices[2] = 4;
        // A negative last index marks an outer cell, which has three probes and no fourth corner.
        outer.indices[3] = -2;
        outer.neighbors[3] = 0;
        // Every element gets a different value, so a transposed matrix cannot pass: (0, 1) holds 1
        // and (1, 0) holds 10.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                outer.matrix.Set(row, column, float(row * 10 + column));
        data.m_Tetrahedralization.m_Tetrahedra.push_back(inner);
        data.m_Tetrahedralization.m_Tetrahedra.push_back(outer);
        // Each set is a hash, the offset of its first probe and its probe count: probes 0 to 3
        // here, probe 4 in the next.
        data.m_ProbeSets.push_back(ProbeSetIndex{Hash128(9, 1), 0, 4});
        data.m_ProbeSets.push_back(ProbeSetIndex{Hash128(2, 7), 4, 1});
        // Sorted by the first half, then the second.
        data.m_NonTetrahedralizedProbeSetIndexMap.push_back({Hash128(2, 7), 1});
        // The value is an index into m_ProbeSets, not a probe offset. The map's order is by hash
        // and so the reverse of the order of the sets, which tells the two apart.
        data.m_NonTetrahedralizedProbeSetIndexMap.push_back({Hash128(9, 1), 0});
        SphericalHarmonicsL2 coefficients[5];
        // Coefficient 0 of probe i is i, which keeps interpolated results easy to work out by
        // hand.
        for (int i = 0; i < 5; ++i)
            coefficients[i] = ProbeSH(float(i));
        probes->SetBakedCoefficients(coefficients, 5);
        LightProbeOcclusion occlusion[5];
        // Only probe 3 gets a record for a light (index 2); the other four keep the default
        // record.
        occlusion[3].m_ProbeOcclusionLightIndex[0] = 2;
        occlusion[3].m_Occlusion[0] = 0.25f;
        occlusion[3].m_OcclusionMaskChannel[0] = 1;
        probes->SetBakedLightOcclusion(occlusion, 5);
        return probes;
    }

    LightProbes* Fresh()
    {
        LightProbes* probes = NewTestObject<LightProbes>();
        made.push_back(probes);
        return probes;
    }

    // Compares floats bit for bit through memcmp, since a round trip must not change them. A
    // failed ASSERT leaves only this function, and the calling test goes on.
    static void ExpectSameProbes(const LightProbes& a, const LightProbes& b)
    {
        const LightProbeData& x = a.GetData();
        const LightProbeData& y = b.GetData();
        ASSERT_EQ(x.m_Positions.size(), y.m_Positions.size());
        ASSERT_EQ(x.m_Tetrahedralization.m_Tetrahedra.size(), y.m_Tetrahedralization.m_Tetrahedra.size());
        EXPECT_EQ(0, std::memcmp(x.m_Positions.data(), y.m_Positions.data(), x.m_Positions.size() * sizeof(Vector3f)));
        EXPECT_EQ(0, std::memcmp(x.m_Tetrahedralization.m_HullRays.data(), y.m_Tetrahedralization.m_HullRays.data(),
                         x.m_Tetrahedralization.m_HullRays.size() * sizeof(Vector3f)));
        EXPECT_EQ(0, std::memcmp(x.m_Tetrahedralization.m_Tetrahedra.data(), y.m_Tetrahedralization.m_Tetrahedra.data(),
                         x.m_Tetrahedralization.m_Tetrahedra.size() * sizeof(LightProbeTetrahedron)));
        // The sizes must match before the loop, which indexes both arrays with the same counter.
        ASSERT_EQ(x.m_ProbeSets.size(), y.m_ProbeSets.size());
        for (size_t i = 0; i < x.m_ProbeSets.size(); ++i)
        {
            EXPECT_EQ(x.m_ProbeSets[i].m_Hash, y.m_ProbeSets[i].m_Hash);
            EXPECT_EQ(x.m_ProbeSets[i].m_Offset, y.m_ProbeSets[i].m_Offset);
            EXPECT_EQ(x.m_ProbeSets[i].m_Size, y.m_ProbeSets[i].m_Size);
        }
        ASSERT_EQ(x.m_NonTetrahedralizedProbeSetIndexMap.size(), y.m_NonTetrahedralizedProbeSetIndexMap.size());
        for (size_t i = 0; i < x.m_NonTetrahedralizedProbeSetIndexMap.size(); ++i)
            EXPECT_TRUE(x.m_NonTetrahedralizedProbeSetIndexMap[i] == y.m_NonTetrahedralizedProbeSetIndexMap[i]) << i;
        ASSERT_EQ(a.GetBakedCoefficients().size(), b.GetBakedCoefficients().size());
        EXPECT_EQ(0, std::memcmp(a.GetBakedCoefficients().data(), b.GetBakedCoefficients().data(),
                         a.GetBakedCoefficients().size() * sizeof(SphericalHarmonicsL2)));
        ASSERT_EQ(a.GetBakedLightOcclusion().size(), b.GetBakedLightOcclusion().size());
        EXPECT_EQ(0, std::memcmp(a.GetBakedLightOcclusion().data(), b.GetBakedLightOcclusion().data(),
                         a.GetBakedLightOcclusion().size() * sizeof(LightProbeOcclusion)));
    }

    // Objects to destroy in TearDown, in the order they were added.
    std::vector<Object*> made;
};

TEST_F(LightProbesTest, AFreshAssetHasNoProbesAndFindsNoSet)
{
    LightProbes* probes = Fresh();
    EXPECT_EQ(probes->GetProbeDataSize(), 0);
    EXPECT_EQ(probes->GetTetrahedronCount(), 0);
    EXPECT_EQ(probes->GetRealtimeCoefficients(), nullptr);
    // A set that is not found is reported as offset -1 and size 0.
    EXPECT_EQ(probes->FindNonTetrahedralizedProbeSet(Hash128(2, 7)), std::make_pair(-1, 0));
    EXPECT_FALSE(probes->GetArrays().valid);
    Vector3f position;
    EXPECT_FALSE(probes->GetData().GetPosition(0, &position));
    // Building the lookup from an asset without sets must work and give one that finds nothing.
    ProbeSetLookup lookup;
    probes->GetData().BuildProbeSetLookup(lookup);
    EXPECT_EQ(lookup.FindOffset(Hash128(2, 7)), -1);
}

TEST_F(LightProbesTest, StoredFormRoundTripsAndNotifiesOncePerTransfer)
{
    LightProbes* probes = MakeProbes();
    // Drops the notices MakeProbes caused, so the count covers the write alone.
    s_ProbeNotices = 0;
    const std::vector<uint8_t> bytes = WriteObject(*probes);
    // Writing counts as a transfer too and sends its notice, although the asset's contents stay
    // the same.
    EXPECT_EQ(s_ProbeNotices, 1);

    // Name (empty: 4 bytes), the cell count, then the first cell's eight indices and its
    // matrix row by row: the second float is e01, stored in memory at m[3].
    float e01 = 0.0f;
    LightProbeTetrahedron outer = probes->GetData().m_Tetrahedralization.m_Tetrahedra[1];
    // Reads from the second cell: 8 bytes of name length and cell count, 80 for the first cell (32
    // of indices, 48 of matrix), 32 for the second cell's indices and 4 for its first matrix
    // float, so byte 124. Stored column by column, this place would hold 10 instead of 1.
    std::memcpy(&e01, bytes.data() + 8 + 80 + 32 + 4, 4);
    EXPECT_EQ(e01, outer.matrix.Get(0, 1));
    EXPECT_EQ(e01, 1.0f);

    LightProbes* loaded = Fresh();
    s_ProbeNotices = 0;
    // The read must consume exactly the bytes written; a smaller or larger count means the two
    // directions disagree about the layout.
    EXPECT_EQ(ReadObject(*loaded, bytes), bytes.size());
    EXPECT_EQ(s_ProbeNotices, 1);
    ExpectSameProbes(*probes, *loaded);

    s_ProbeNotices = 0;
    // Generating the type tree runs the same transfer, so it sends one notice as well.
    TypeTree tree = GenerateObjectTree(*probes);
    EXPECT_EQ(s_ProbeNotices, 1);
    LightProbes* converted = Fresh();
    s_ProbeNotices = 0;
    // The same bytes now go through the converting reader, which finds the fields by the tree and
    // must end with the same asset as the direct read.
    ReadObjectThroughTree(*converted, tree, bytes);
    EXPECT_EQ(s_ProbeNotices, 1);
    ExpectSameProbes(*probes, *converted);
}

// The type tree's names, types and the Vector3f arrays' element flags.
TEST_F(LightProbesTest, TypeTreeNamesTheStoredFields)
{
    LightProbes* probes = MakeProbes();
    TypeTree tree = GenerateObjectTree(*probes);
    // Searches direct children only and returns an unset iterator when no name matches, which is
    // what the bool checks below test.
    auto child = [](TypeTreeIterator node, const char* name) {
        for (TypeTreeIterator c = node.FirstChild(); c; c = c.NextSibling())
            if (std::strcmp(c.GetName(), name) == 0)
                return c;
        return TypeTreeIterator();
    };
    TypeTreeIterator data = child(tree.Root(), "m_Data");
    ASSERT_TRUE(bool(data));
    EXPECT_STREQ(data.GetTypeName(), "LightProbeData");
    TypeTreeIterator positions = child(data, "m_Positions");
    ASSERT_TRUE(bool(positions));
    // An array's elements sit two levels below its field: the field, then "Array", then "data" for
    // the element type.
    TypeTreeIterator element = child(child(positions, "Array"), "data");
    ASSERT_TRUE(bool(element));
    EXPECT_STREQ(element.GetTypeName(), "Vector3f");
    EXPECT_EQ(element->m_MetaFlag & 0x200000u, 0x200000u);
    TypeTreeIterator cells = child(child(child(data, "m_Tetrahedralization"), "m_Tetrahedra"), "Array");
    TypeTreeIterator cell = child(cells, "data");
    EXPECT_STREQ(cell.GetTypeName(), "Tetrahedron");
    EXPECT_STREQ(child(cell, "matrix").GetTypeName(), "Matrix3x4f");
    EXPECT_STREQ(child(data, "m_NonTetrahedralizedProbeSetIndexMap").GetTypeName(), "map");
    TypeTreeIterator sh = child(child(child(tree.Root(), "m_BakedCoefficients"), "Array"), "data");
    EXPECT_STREQ(sh.GetTypeName(), "SphericalHarmonicsL2");
    // The index in the name is padded to two characters, so 0 has a leading space and 26 has none.
    EXPECT_TRUE(bool(child(sh, "sh[ 0]")));
    EXPECT_TRUE(bool(child(sh, "sh[26]")));
    TypeTreeIterator occlusion = child(child(child(tree.Root(), "m_BakedLightOcclusion"), "Array"), "data");
    EXPECT_STREQ(child(occlusion, "m_OcclusionMaskChannel").GetTypeName(), "staticvector");
}

// A converting read keeps the first four elements of a longer stored fixed array.
TEST_F(LightProbesTest, ALongerStoredMaskChannelArrayKeepsItsFirstFour)
{
    LightProbes* probes = Fresh();
    LightProbeOcclusion record;
    // Writes 0, 1, 2, 3, which differs from the order patched in below; values left over from this
    // record would be noticed.
    for (int k = 0; k < 4; ++k)
        record.m_OcclusionMaskChannel[k] = int8_t(k);
    probes->SetBakedLightOcclusion(&record, 1);
    const std::vector<uint8_t> bytes = WriteObject(*probes);
    TypeTree tree = GenerateObjectTree(*probes);
    // The stream ends with the record's channel array: count 4, four bytes.
    std::vector<uint8_t> patched(bytes.begin(), bytes.end() - 8);
    const int32_t six = 6;
    // Six elements followed by two bytes that fill them up to a multiple of four. The first four
    // must be kept, and the two sevens must be read past and dropped.
    const uint8_t channels[8] = {3, 2, 1, 0, 7, 7, 0, 0};
    patched.insert(patched.end(), reinterpret_cast<const uint8_t*>(&six), reinterpret_cast<const uint8_t*>(&six) + 4);
    patched.insert(patched.end(), channels, channels + 8);
    LightProbes* loaded = Fresh();
    // The tree still describes the field as before; only the count in the data says six.
    ReadObjectThroughTree(*loaded, tree, patched);
    ASSERT_EQ(loaded->GetBakedLightOcclusion().size(), 1u);
    const int8_t* kept = loaded->GetBakedLightOcclusion()[0].m_OcclusionMaskChannel;
    EXPECT_EQ(kept[0], 3);
    EXPECT_EQ(kept[1], 2);
    EXPECT_EQ(kept[2], 1);
    EXPECT_EQ(kept[3], 0);
}

// A converting read of a stored form without the map of probe sets keeps the map the
// asset holds, and reads the rest.
TEST_F(LightProbesTest, AConvertingReadWithoutTheSetMapKeepsTheMap)
{
    LightProbes* probes = MakeProbes();
    const std::vector<uint8_t> bytes = WriteObject(*probes);
    TypeTree tree = GenerateObjectTree(*probes);
    TypeTreeIterator data = tree.Root().FirstChild();
    while (data && std::strcmp(data.GetName(), "m_Data") != 0)
        data = data.NextSibling();
    ASSERT_TRUE(bool(data));
    TypeTreeIterator map = data.FirstChild();
    while (map && std::strcmp(map.GetName(), "m_NonTetrahedralizedProbeSetIndexMap") != 0)
        map = map.NextSibling();
    ASSERT_TRUE(bool(map));
    // The stored form names the field otherwise: the reader does not find it.
    tree.SetName(map, "m_OtherProbeSetMap");

    LightProbes* loaded = Fresh();
    // An entry the stored bytes do not contain: they hold two sets, under other hashes. Finding
    // just this one afterwards shows that the read neither cleared nor filled the map.
    loaded->GetWritableData().m_NonTetrahedralizedProbeSetIndexMap.push_back({Hash128(5, 5), 3});
    ReadObjectThroughTree(*loaded, tree, bytes);
    EXPECT_EQ(loaded->GetData().m_Positions.size(), 5u);
    EXPECT_EQ(loaded->GetData().m_ProbeSets.size(), 2u);
    ASSERT_EQ(loaded->GetData().m_NonTetrahedralizedProbeSetIndexMap.size(), 1u);
    EXPECT_TRUE(loaded->GetData().m_NonTetrahedralizedProbeSetIndexMap[0] == std::make_pair(Hash128(5, 5), int32_t(3)));
    // The coefficients lie outside m_Data, so their count shows that the reader passed over the
    // renamed map and found its place again.
    EXPECT_EQ(loaded->GetBakedCoefficients().size(), 5u);
}

TEST_F(LightProbesTest, SettersNotifyAndRealtimeArraysOfTheWrongCountAreIgnored)
{
    LightProbes* probes = MakeProbes();
    SphericalHarmonicsL2 many[9];
    probes->SetBakedCoefficients(many, 9);
    // Growing from 5 to 9 entries allocates exactly 9; growth by doubling would leave room for 10.
    EXPECT_EQ(probes->GetBakedCoefficients().capacity(), 9u);

    // The asset has five positions, so an array of six is refused and one of five accepted.
    dynamic_array<SphericalHarmonicsL2> wrong(6, ProbeSH(1.0f), kMemTempAlloc);
    dynamic_array<SphericalHarmonicsL2> right(5, ProbeSH(2.0f), kMemTempAlloc);
    s_ProbeNotices = 0;
    probes->SetRealtimeCoefficients(&wrong);
    EXPECT_EQ(probes->GetRealtimeCoefficients(), nullptr);
    // A refused array leaves the asset as it was and sends no notice.
    EXPECT_EQ(s_ProbeNotices, 0);
    probes->SetRealtimeCoefficients(&right);
    // The asset keeps the pointer itself and makes no copy, so the caller's array must outlive its
    // use here.
    EXPECT_EQ(probes->GetRealtimeCoefficients(), &right);
    EXPECT_EQ(probes->GetArrays().realtimeCount, 5);
    // Null is accepted whatever the probe count and detaches the array while it still exists.
    probes->SetRealtimeCoefficients(nullptr);
    EXPECT_EQ(probes->GetRealtimeCoefficients(), nullptr);
    // One notice for the accepted array and one for detaching it.
    EXPECT_EQ(s_ProbeNotices, 2);

    // Clearing keeps the entries and sets their values to zero, so index 3 can still be read.
    probes->ClearBakedCoefficients();
    EXPECT_EQ(probes->GetBakedCoefficients()[3][5], 0.0f);
    probes->ResetBakedLightOcclusion();
    // MakeProbes gave probe 3 an occlusion of 0.25 in channel 1; the reset brings back 1, meaning
    // unoccluded, and channel -1.
    EXPECT_EQ(probes->GetBakedLightOcclusion()[3].m_Occlusion[0], 1.0f);
    EXPECT_EQ(probes->GetBakedLightOcclusion()[3].m_OcclusionMaskChannel[0], -1);
    // The two notices from before plus one each for the clear and the reset.
    EXPECT_EQ(s_ProbeNotices, 4);
}

TEST_F(LightProbesTest, ProbeSetsAreFoundByHash)
{
    LightProbes* probes = MakeProbes();
    // The result is the set's offset and size, reached through the map's index: hash (9, 1) leads
    // to set 0, which starts at probe 0 and has 4 probes.
    EXPECT_EQ(probes->FindNonTetrahedralizedProbeSet(Hash128(9, 1)), std::make_pair(0, 4));
    EXPECT_EQ(probes->FindNonTetrahedralizedProbeSet(Hash128(2, 7)), std::make_pair(4, 1));
    // Shares its first half with a stored hash, so the search must compare both halves.
    EXPECT_EQ(probes->FindNonTetrahedralizedProbeSet(Hash128(9, 2)), std::make_pair(-1, 0));
    ProbeSetLookup lookup;
    probes->GetData().BuildProbeSetLookup(lookup);
    ASSERT_EQ(lookup.entries.size(), 2u);
    // Entries are in hash order, as in the map, but lead straight to the probe offset: (2, 7) has
    // index 1 in the map and offset 4 here.
    EXPECT_EQ(lookup.entries[0].key, Hash128(2, 7));
    EXPECT_EQ(lookup.FindOffset(Hash128(9, 1)), 0);
    EXPECT_EQ(lookup.FindOffset(Hash128(2, 7)), 4);
    EXPECT_EQ(lookup.FindOffset(Hash128(0, 0)), -1);
}

// Puts fresh lightmap settings in the global manager table for each test and restores the former
// entry afterwards, so that other tests do not see them.
class LightProbesSettingsTest : public LightProbesTest
{
protected:
    void SetUp() override
    {
        LightProbesTest::SetUp();
        active = NewTestObject<LightmapSettings>();
        active->Reset();
        // Hands the settings over to the base fixture, whose TearDown destroys them.
        made.push_back(active);
        previous = GetManagerContext().GetManagerOrNull(kManagerLightmapSettings);
        GetManagerContext().SetManager(kManagerLightmapSettings, active);
    }
    void TearDown() override
    {
        // Must come before the base TearDown, which destroys active; the table would otherwise
        // point at a destroyed object.
        GetManagerContext().SetManager(kManagerLightmapSettings, previous);
        LightProbesTest::TearDown();
    }
    LightmapSettings* active = nullptr;
    Object* previous = nullptr;
};

TEST_F(LightProbesSettingsTest, TheSettingsResolveTheirProbes)
{
    EXPECT_EQ(active->GetLightProbes(), nullptr);
    EXPECT_FALSE(active->HasLightProbes());
    EXPECT_FALSE(active->HasLightProbeTetrahedra());
    active->SetLightProbesID(0x7FFFFFF0); // names nothing
    EXPECT_EQ(active->GetLightProbes(), nullptr);
    EXPECT_FALSE(active->HasLightProbes());

    // Positions alone count as having probes, while HasLightProbeTetrahedra also needs cells.
    LightProbes* positionsOnly = Fresh();
    positionsOnly->GetWritableData().m_Positions.push_back(Vector3f(1, 2, 3));
    active->SetLightProbes(positionsOnly);
    // Goes through the manager table, so it depends on SetUp having installed active there.
    EXPECT_EQ(GetSceneLightProbes(), positionsOnly);
    EXPECT_TRUE(active->HasLightProbes());
    EXPECT_FALSE(active->HasLightProbeTetrahedra());
    LightProbes* probes = MakeProbes();
    active->SetLightProbes(probes);
    EXPECT_TRUE(active->HasLightProbeTetrahedra());
    active->SetLightProbes(nullptr);
    // Setting null stores the ID 0.
    EXPECT_EQ(active->GetLightProbesID(), 0);
}

// The last additively loaded scene whose asset holds probes provides them.
TEST_F(LightProbesSettingsTest, AdditiveLoadsTakeTheProbesOfTheLastSceneWithProbes)
{
    LightProbes* first = MakeProbes();
    LightProbes* empty = Fresh();
    active->SetLightProbes(first);
    // Plays one additive load: new settings refer to the given asset, are queued as the loaded
    // scene's object, and OnSceneLoaded merges them into active.
    auto load = [&](int32_t scene, LightProbes* probes) {
        LightmapSettings* loaded = NewTestObject<LightmapSettings>();
        loaded->Reset();
        made.push_back(loaded);
        loaded->SetLightProbes(probes);
        LoadAwakeQueue queue(kMemTempAlloc);
        queue.Add(*loaded);
        LightmapSettings::OnSceneLoaded(active, scene, queue, 1);
    };
    // This asset exists but has no positions, so it must not replace the one in use.
    load(3, empty);
    EXPECT_EQ(active->GetLightProbes(), first);
    load(4, nullptr);
    EXPECT_EQ(active->GetLightProbes(), first);
    LightProbes* second = MakeProbes();
    // The new asset holds probes and replaces the first, although that one was still valid.
    load(5, second);
    EXPECT_EQ(active->GetLightProbes(), second);
}

TEST_F(LightProbesSettingsTest, TheProbeContextSamplesTheScenesAsset)
{
    const RenderSettings& renderSettings = GetRenderSettings();
    LightProbeContext context;
    // No asset is set yet: Init must accept this and leave a context whose lookups return false.
    context.Init(*active, renderSettings);
    EXPECT_FALSE(context.HasProbes());
    LightProbeSample sample;
    EXPECT_FALSE(context.InterpolateProbe(Vector3f(0.1f, 0.2f, 0.3f), 0, sample));

    LightProbes* probes = MakeProbes();
    active->SetLightProbes(probes);
    // The context takes its data from the settings in Init, so it is set up again after the asset
    // changes.
    context.Init(*active, renderSettings);
    EXPECT_TRUE(context.HasProbes());
    EXPECT_TRUE(context.HasTetrahedra());
    ASSERT_TRUE(context.InterpolateProbe(Vector3f(0.1f, 0.2f, 0.3f), 0, sample));
    EXPECT_EQ(sample.tetrahedron, 0);
    EXPECT_FLOAT_EQ(sample.weights[0], 0.1f);
    // The remainder, 1 - 0.1 - 0.2 - 0.3, which goes to probe 0.
    EXPECT_FLOAT_EQ(sample.weights[3], 0.4f);
    SphericalHarmonicsL2 sh;
    context.GetProbeCoefficients(sample, LightProbeContext::kBaked, sh);
    // 0.1 of probe 1, 0.2 of probe 2, 0.3 of probe 3, 0.4 of probe 0: coefficient 0.
    EXPECT_NEAR(sh[0], 0.1f * 1 + 0.2f * 2 + 0.3f * 3, 1e-5f);
    // Only probe 3 has a record for light 2, and it adds 0.3 * 0.25 = 0.075. The other probes
    // count as unoccluded with their summed weight of 0.7, which gives 0.775.
    EXPECT_NEAR(context.InterpolateOcclusionForLight(sample, 2), 0.3f * 0.25f + 0.7f, 1e-5f);

    // A cell naming a probe that does not exist: the decomposition is not used, while
    // the flags still say the scene has probes.
    probes->GetWritableData().m_Tetrahedralization.m_Tetrahedra[0].indices[2] = 17;
    // The asset has only probes 0 to 4. After this Init the same position that was found above
    // must give false, even though just one corner index changed.
    context.Init(*active, renderSettings);
    EXPECT_TRUE(context.HasTetrahedra());
    EXPECT_FALSE(context.InterpolateProbe(Vector3f(0.1f, 0.2f, 0.3f), 0, sample));
}
} // namespace
