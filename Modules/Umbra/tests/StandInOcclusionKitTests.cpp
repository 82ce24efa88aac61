#include "Modules/ModuleRegistration.h"
#include "Modules/Umbra/StandInOcclusionKit.h"
#include "Modules/Umbra/tests/OcclusionTestSupport.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/occlusion/OcclusionCullingSettings.h"
#include "Runtime/cameras/occlusion/UmbraModuleInterface.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/threads/JobRanges.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Compared with the captured log, so it has to follow the wording that LoadTome reports.
const char kDeprecatedTome[] = "Loading deprecated Occlusion Culling is not supported. Please rebake the occlusion culling data.";

// Copies only the first count entries; whatever lies between count and the list's capacity is
// ignored.
std::vector<int32_t> ListOf(const IndexList& list)
{
    return std::vector<int32_t>(list.indices, list.indices + list.count);
}
} // namespace

TEST(UmbraModuleRegistration, NamesItsClassAndMakesAndFreesTheInterface)
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    const uint32_t bindings = callbacks.registerBindings.GetCount();
    const uint32_t initialize = callbacks.initialize.GetCount();
    const uint32_t cleanup = callbacks.cleanup.GetCount();
    // The counts are read before this call and compared as differences, so callbacks registered
    // earlier by others do not disturb the test.
    RegisterModule_Umbra();
    EXPECT_EQ(bindings + 1, callbacks.registerBindings.GetCount());
    EXPECT_EQ(initialize + 1, callbacks.initialize.GetCount());
    EXPECT_EQ(cleanup + 1, callbacks.cleanup.GetCount());
    const TypeRecord* type = FindTypeByClassID(OcclusionCullingSettings::kClassID);
    ASSERT_NE(nullptr, type);
    EXPECT_STREQ("OcclusionCullingSettings", type->className);
    EXPECT_STREQ("Umbra", type->module);

    UmbraModuleInterface* previous = GetUmbraModule();
    // Cleared first, so that a module found after initialize can only have come from the
    // callbacks, not from what was installed before. The previous module is put back at the end
    // for later tests.
    SetUmbraModule(nullptr);
    callbacks.initialize.Invoke();
    EXPECT_NE(nullptr, GetUmbraModule());
    callbacks.cleanup.Invoke();
    EXPECT_EQ(nullptr, GetUmbraModule());
    SetUmbraModule(previous);
}

TEST(StandInUmbraModule, LoadTomeAcceptsOnlyAWholeTomeOfItsFormat)
{
    StandInUmbraModule kit;
    // Three objects and two gates: the later checks read the last of each, object 2 with user
    // index 7 and gate 1 with user index 10.
    const dynamic_array<uint8_t> good = MakeTomeBytes({5, 6, 7}, {9, 10});
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
        bool warns;
    };
    std::vector<uint8_t> whole(good.begin(), good.end());
    // Each damaged copy differs from the good bytes in one respect, so a rejection can be traced
    // to a single check. One byte short and four bytes long must both fail, which means the size
    // has to match exactly.
    std::vector<uint8_t> truncated(whole.begin(), whole.end() - 1);
    std::vector<uint8_t> oversized = whole;
    oversized.insert(oversized.end(), 4, 0);
    std::vector<uint8_t> oldVersion = whole;
    oldVersion[0] ^= 1;
    std::vector<uint8_t> hugeCount = whole;
    // As a count this is 201326592, far more than a tome of three objects can hold. It is written
    // once at byte 4 and once at byte 12, in separate copies, to reach two different checks.
    const uint32_t huge = 0x0C000000u;
    std::memcpy(hugeCount.data() + 4, &huge, 4);
    std::vector<uint8_t> manyClusters = whole;
    std::memcpy(manyClusters.data() + 12, &huge, 4);
    const Case cases[] = {
        {"whole", whole, true, false},
        {"truncated", truncated, false, true},
        {"oversized", oversized, false, true},
        {"other version", oldVersion, false, true},
        {"count beyond the bytes", hugeCount, false, true},
        {"more clusters than objects", manyClusters, false, true},
        {"header only cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 15), false, true},
    };
    for (const Case& c : cases)
    {
        // A fresh capture per case keeps the expected count at exactly 0 or 1 instead of adding up
        // over the table.
        LogCapture log;
        OcclusionTome* tome = kit.LoadTome(c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_EQ(tome != nullptr, c.loads) << c.name;
        EXPECT_EQ(log.Count(kDeprecatedTome), c.warns ? 1 : 0) << c.name;
        if (tome != nullptr)
        {
            EXPECT_EQ(kit.GetTomeSize(tome), int32_t(c.bytes.size()));
            EXPECT_EQ(std::memcmp(tome, c.bytes.data(), c.bytes.size()), 0) << "the tome's memory is the bytes written back";
            EXPECT_EQ(kit.GetObjectCount(tome), 3);
            EXPECT_EQ(kit.GetObjectUserIndex(tome, 2), 7);
            EXPECT_EQ(StandInUmbraModule::GetGateUserIndex(tome, 1), 10);
        }
        // The rejected cases pass null here, so UnloadTome has to accept it.
        kit.UnloadTome(tome);
    }
    LogCapture log;
    // A null pointer or a zero size means there is no data: the result is null as for damaged
    // bytes, but without the warning.
    EXPECT_EQ(kit.LoadTome(nullptr, 16), nullptr);
    EXPECT_EQ(kit.LoadTome(good.data(), 0), nullptr);
    EXPECT_TRUE(log.Messages().empty()) << "no data is no message";
}

TEST(StandInUmbraModule, SetGateStateChangesOnlyGatesOfTheTome)
{
    StandInUmbraModule kit;
    const dynamic_array<uint8_t> bytes = MakeTomeBytes({}, {0, 1, 2, 3});
    OcclusionTome* tome = kit.LoadTome(bytes.data(), int32_t(bytes.size()));
    ASSERT_NE(tome, nullptr);
    // One bit per gate: the four gates of the tome fill the low bits of the first word. The second
    // word holds a pattern no call may touch.
    uint32_t states[2] = {0xFu, 0xABCDu};
    LogCapture log;
    // Closing gate 3 clears bit 3, so 0xF becomes 0x7; opening it again restores 0xF.
    kit.SetGateState(tome, states, 3, false);
    EXPECT_EQ(states[0], 0x7u);
    kit.SetGateState(tome, states, 3, true);
    EXPECT_EQ(states[0], 0xFu);
    EXPECT_TRUE(log.Messages().empty());
    // Gate 4 is the first index past the four gates. It would still fit in the word, so the limit
    // tested is the tome's gate count and not the size of the array.
    kit.SetGateState(tome, states, 4, false);
    EXPECT_EQ(log.Count("Invalid portal index"), 1);
    EXPECT_EQ(states[0], 0xFu);
    EXPECT_EQ(states[1], 0xABCDu);
    kit.SetGateState(nullptr, states, 4, false);
    EXPECT_EQ(log.Count("Invalid portal index"), 1) << "without a tome nothing happens";
    kit.UnloadTome(tome);
}

TEST(StandInUmbraModule, MergeVisibilitiesAppendsWhatEarlierRecordsMissed)
{
    StandInUmbraModule kit;
    const dynamic_array<uint8_t> bytes = MakeTomeBytes(std::vector<int32_t>(10, 0), {});
    OcclusionTome* tome = kit.LoadTome(bytes.data(), int32_t(bytes.size()));
    ASSERT_NE(tome, nullptr);
    OcclusionVisibility* records[2] = {kit.CreateVisibility(tome, nullptr, kMemTempJobAlloc), kit.CreateVisibility(tome, nullptr, kMemTempJobAlloc)};
    // The lists are filled by hand in place of a query, to control the overlap: object 4 is in
    // both records and 9 only in the second, so the merge keeps 1, 4, 7 and appends 9.
    const int32_t first[] = {1, 4, 7};
    const int32_t second[] = {4, 9};
    std::memcpy(records[0]->objects->indices, first, sizeof(first));
    records[0]->objects->count = 3;
    std::memcpy(records[1]->objects->indices, second, sizeof(second));
    records[1]->objects->count = 2;
    // The output points at the first record's own index array, so the merged list grows in place
    // there.
    OcclusionCullOutput output{records[0]->objects->indices, 0, 10, records[0]};
    EXPECT_EQ(kit.MergeVisibilities(output, tome, records, 2), 0);
    EXPECT_EQ(ListOf(*records[0]->objects), (std::vector<int32_t>{1, 4, 7, 9}));
    EXPECT_EQ(output.count, 4);
    // Reset so that the 4 expected below must come from the second merge, which finds the four
    // entries already merged into the first record.
    output.count = 0;
    kit.MergeVisibilities(output, tome, records, 1);
    EXPECT_EQ(output.count, 4) << "one record publishes its own list";
    for (OcclusionVisibility* record : records)
        kit.DestroyVisibility(record, true, kMemTempJobAlloc);
    kit.UnloadTome(tome);
}

TEST(StandInUmbraModule, SplitPortalQueriesCoverEveryObjectOnceAndNeverReportStatus5)
{
    StandInUmbraModule kit;
    const dynamic_array<uint8_t> bytes = MakeTomeBytes(std::vector<int32_t>(13, 0), {});
    OcclusionTome* tome = kit.LoadTome(bytes.data(), int32_t(bytes.size()));
    SceneCullingParameters parameters;
    std::vector<OcclusionVisibility*> records;
    // Thirteen objects do not divide evenly by six jobs, so the shares differ in size. Each job
    // fills a record of its own, and merging them in job order must give 0 to 12 ascending, with
    // no gap or repeat.
    for (int32_t j = 0; j < 6; ++j)
    {
        records.push_back(kit.CreateVisibility(tome, nullptr, kMemTempJobAlloc));
        EXPECT_FALSE(kit.QueryPortalVisibility(records.back(), parameters, 0, j, 6));
    }
    OcclusionCullOutput output{records[0]->objects->indices, 0, 13, records[0]};
    kit.MergeVisibilities(output, tome, records.data(), 6);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 13; ++i)
        expected.push_back(i);
    EXPECT_EQ(ListOf(*records[0]->objects), expected);
    for (OcclusionVisibility* record : records)
        kit.DestroyVisibility(record, true, kMemTempJobAlloc);
    kit.UnloadTome(tome);
}

TEST(StandInUmbraModule, BoxAndSphereTestsSeeTheQueriedViewOnly)
{
    StandInUmbraModule kit;
    const dynamic_array<uint8_t> bytes = MakeTomeBytes({0}, {});
    OcclusionTome* tome = kit.LoadTome(bytes.data(), int32_t(bytes.size()));
    OcclusionVisibility* visibility = kit.CreateVisibility(tome, nullptr, kMemTempJobAlloc);
    SceneCullingParameters parameters;
    // A single plane through the origin facing +z. A box centred at z = 2 with extent 1 spans 1 to
    // 3 and is kept; one at z = -2 spans -3 to -1 and is hidden.
    parameters.cullingPlanes[0] = Plane{0, 0, 1, 0};
    parameters.cullingPlaneCount = 1;
    kit.QueryPortalVisibility(visibility, parameters, 0, 0, 1);
    const OcclusionBuffer* buffer = kit.GetVisibilityOcclusionBuffer(visibility);

    // Seven bounds, because the list below holds indices up to 6. Only number 5 lies behind the
    // plane, so 2, 5, 6 is compacted to 2, 6.
    std::vector<AABB> bounds(7, AABB(Vector3f(0, 0, 2), Vector3f(1, 1, 1)));
    bounds[5] = AABB(Vector3f(0, 0, -2), Vector3f(1, 1, 1));
    int32_t boxes[] = {2, 5, 6};
    IndexList list{boxes, 3, 3};
    kit.CullBoxIndices(bounds.data(), buffer, list);
    EXPECT_EQ(ListOf(list), (std::vector<int32_t>{2, 6}));
    // The count is unsigned, so -1 arrives as 4294967295. The call must turn it into an empty list
    // instead of walking that many entries.
    IndexList negative{boxes, uint32_t(-1), 3};
    kit.CullBoxIndices(bounds.data(), buffer, negative);
    EXPECT_EQ(negative.count, 0u);

    // Four floats per sphere: centre, then radius. The first is in front of the plane, the other
    // two are behind it.
    const float spheres[] = {0, 0, 2, 1, 0, 0, -2, 1, 0, 0, -2, 1};
    uint8_t flags[3] = {0, 0x10, 0x10};
    kit.SetSphereVisibilityBits(spheres, buffer, 0, 2, flags, 0x10, false);
    EXPECT_EQ(flags[0], 0x10);
    EXPECT_EQ(flags[1], 0x10) << "not cleared without clearWhenHidden";
    // The two numbers are a begin and an exclusive end: 1 and 3 cover spheres 1 and 2, the last
    // ones in the array.
    kit.SetSphereVisibilityBits(spheres, buffer, 1, 3, flags, 0x10, true);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 0);

    // The light culling's spheres: the hidden ones leave the range, flagged ones lead.
    const float lights[] = {0, 0, 2, 1, 0, 0, -2, 1, 0, 0, 3, 1, 0, 0, -3, 1};
    const uint8_t shadowed[4] = {0, 1, 1, 0};
    int32_t indices[] = {7, 0, 1, 2, 3};
    OcclusionSphereJob job;
    job.mainVisibility = visibility;
    job.occlusionActive = true;
    job.spheres = lights;
    job.flags = shadowed;
    job.indices = indices;
    // Start 1, count 4, one job: the 7 in slot 0 is outside the range and must survive. Lights 1
    // and 3 are behind the plane; of the visible 0 and 2, only 2 is flagged, so the range begins
    // 2, 0 and its count drops to 2.
    OcclusionRange range{1, 4, 1};
    kit.CullSphereIndices(job, range);
    EXPECT_EQ(range.count, 2);
    EXPECT_EQ(std::vector<int32_t>(indices, indices + 3), (std::vector<int32_t>{7, 2, 0}));
    kit.DestroyVisibility(visibility, true, kMemTempJobAlloc);
    kit.UnloadTome(tome);
}

TEST(StandInUmbraModule, CullSphereIndicesKeepsFlaggedSpheresInFront)
{
    StandInUmbraModule kit;
    int32_t spheres[] = {9, 0, 1, 2, 3};
    const uint8_t flags[4] = {0, 1, 0, 1};
    // No visibility or spheres are set, so nothing can be hidden and only the ordering by flag is
    // tested.
    OcclusionSphereJob job;
    job.flags = flags;
    job.indices = spheres;
    OcclusionRange range{1, 4, 1};
    kit.CullSphereIndices(job, range);
    EXPECT_EQ(std::vector<int32_t>(spheres, spheres + 5), (std::vector<int32_t>{9, 0, 1, 2, 3})) << "the occlusion flag is clear";
    // With the flag set, 1 and 3 move ahead of 0 and 2. Both groups keep their earlier order and
    // the count stays 4.
    job.occlusionActive = true;
    kit.CullSphereIndices(job, range);
    EXPECT_EQ(range.count, 4);
    EXPECT_EQ(std::vector<int32_t>(spheres, spheres + 5), (std::vector<int32_t>{9, 1, 3, 0, 2}));
}

// The static caster query writes each job's share into that job's own range of the
// output: with an uneven split every object is still written once, and nothing lands
// past a range's end.
TEST(StandInUmbraModule, StaticCasterQueryCoversEveryObjectOfAnUnevenSplit)
{
    StandInUmbraModule kit;
    SceneCullingParameters parameters;
    struct Case
    {
        uint64_t objects;
        size_t jobs;
    };
    for (const Case c : {Case{10, 3}, Case{7, 4}, Case{10000, 3}, Case{5, 1}})
    {
        // Only the count is filled in; the span's two pointers stay null.
        parameters.sources[kCullSourceOcclusionStatic] = SceneNodeSpan{nullptr, nullptr, c.objects};
        std::vector<JobRange> ranges(c.jobs);
        // The returned number of ranges, not the number asked for, drives the loop and is what
        // each job is told.
        const size_t jobCount = SplitIntoJobRangesByCount(ranges.data(), size_t(c.objects), c.jobs);
        // The extra last element is a guard: it must still be -7 once all jobs have run.
        std::vector<int32_t> output(size_t(c.objects) + 1, -7);
        OcclusionShadowCasterJob job;
        job.parameters = &parameters;
        job.listSelector = 0;
        job.output = output.data();
        std::vector<int32_t> written;
        for (size_t j = 0; j < jobCount; ++j)
        {
            const OcclusionRange range{int64_t(ranges[j].startIndex), int64_t(ranges[j].count), int64_t(jobCount)};
            const int32_t count = kit.CullShadowCasterRange(job, range, int32_t(j));
            // An assertion that stops the test, because the next line reads count entries from the
            // range's start and too large a count could run past the vector.
            ASSERT_LE(int64_t(count), range.count) << c.objects << " objects, job " << j;
            written.insert(written.end(), output.begin() + range.start, output.begin() + range.start + count);
        }
        std::vector<int32_t> expected(size_t(c.objects));
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = int32_t(i);
        // Joined in job order, the shares must read 0 to n - 1, so a skipped, repeated or
        // misplaced object shows up.
        EXPECT_EQ(written, expected) << c.objects << " objects in " << c.jobs << " jobs";
        EXPECT_EQ(output.back(), -7) << "written past the last range";
    }
}
