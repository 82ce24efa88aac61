/*
 * Checks the tick clock, the marker objects and the marker registry, from hand-built markers up to
 * the single global registry. Markers built at namespace scope link themselves into one static
 * list, and a registry walks that list from its head to give out ids and fill its name map. Those
 * markers are shared by the whole process, so an id or flag set through one registry is still
 * there for the next test. Fixture tests each get a fresh registry with the static markers
 * registered; the map test leaves them out to keep its bucket counts exact.
 */
#include "Runtime/profiler/ProfilerMarker.h"

#include "Runtime/profiler/ProfilerMarkerRegistry.h"
#include "Runtime/profiler/ProfilerRecorder.h"
#include "Runtime/profiler/tests/ProfilerTestSupport.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

// Two static markers of one name, constructed in this order.
ProfilerMarker g_TestDuplicateFirst("Test.Duplicate", 3);
// Defined after its twin, so it sits nearer the head of the list and is met first at registration.
// That is why a lookup by name returns this object while the twin only shares its id.
ProfilerMarker g_TestDuplicateSecond("Test.Duplicate", 3);

namespace
{
TEST(ProfilerTimeTest, TicksAreMicrosecondsAndConvertToNanoseconds)
{
    EXPECT_EQ(TicksToNanoseconds(1), 1000u);
    // The multiplication wraps modulo 2^64 instead of saturating: (2^64 - 1) * 1000 comes out as
    // 2^64 - 1000.
    EXPECT_EQ(TicksToNanoseconds(0xFFFFFFFFFFFFFFFFull), 0xFFFFFFFFFFFFFFFFull * 1000u);
    EXPECT_EQ(GetTicksToNanosecondsConversion().numerator, 1000u);
    EXPECT_EQ(GetTicksToNanosecondsConversion().denominator, 1u);
    timeval before;
    // The wall clock is read before the ticks, so it gives a lower bound that needs no tolerance.
    gettimeofday(&before, nullptr);
    const uint64_t ticks = GetProfilerTicks();
    EXPECT_GE(ticks, uint64_t(before.tv_sec) * 1000000u + uint64_t(before.tv_usec));
    // Must follow the real-time check, because from here on the ticks are whatever Set was given.
    ManualProfilerClock clock;
    ManualProfilerClock::Set(77);
    EXPECT_EQ(GetProfilerTicks(), 77u);
}

TEST(ProfilerMarkerTest, StaticMarkersAreReferencesPushedAtTheHeadOfTheList)
{
    EXPECT_EQ(g_ProfilerMarkerFrameTime.GetName(), "FrameTime");
    EXPECT_TRUE(g_ProfilerMarkerFrameTime.GetName().is_reference());
    EXPECT_EQ(g_ProfilerMarkerFrameTime.GetName().get_memory_label(), kMemProfiler);
    EXPECT_EQ(g_ProfilerMarkerFrameTime.GetCategory(), 20);
    EXPECT_EQ(g_ProfilerMarkerGCAlloc.GetCategory(), 19);
    EXPECT_EQ(g_ProfilerMarkerCollectGPUSamples.GetCategory(), 15);
    EXPECT_EQ(g_ProfilerMarkerGCCollect.GetCategory(), 13);
    // Each built-in marker links to the one constructed before it.
    EXPECT_EQ(g_ProfilerMarkerGCCollect.GetNextStatic(), &g_ProfilerMarkerCollectGPUSamples);
    EXPECT_EQ(g_ProfilerMarkerCollectGPUSamples.GetNextStatic(), &g_ProfilerMarkerCollectAudioStats);
    EXPECT_EQ(g_ProfilerMarkerCollectAudioStats.GetNextStatic(), &g_ProfilerMarkerCollectGlobalStats);
    EXPECT_EQ(g_ProfilerMarkerCollectGlobalStats.GetNextStatic(), &g_ProfilerMarkerGCAlloc);
    EXPECT_EQ(g_ProfilerMarkerGCAlloc.GetNextStatic(), &g_ProfilerMarkerFrameTime);
    // These two are neighbours only because they are defined one after the other in the same
    // source file.
    EXPECT_EQ(g_TestDuplicateSecond.GetNextStatic(), &g_TestDuplicateFirst);
    // Only a non-null head can be expected. Which marker is the head depends on the initialization
    // order across source files, which C++ leaves open.
    EXPECT_NE(GetStaticProfilerMarkerList(), nullptr);
}

TEST(ProfilerMarkerTest, MetadataDescriptionsFillTheFirstFreeSlot)
{
    ProfilerMarker marker(kMemProfiler, EngineString("Meta"), 1, 1, 0);
    // With no slots reserved the description is dropped, and no block is allocated on demand.
    marker.AddMetadataDesc(EngineString("none yet"), 3);
    EXPECT_EQ(marker.GetMetadataDescs(), nullptr);
    marker.ReserveMetadataDescs(2);
    ASSERT_NE(marker.GetMetadataDescs(), nullptr);
    // Type 12 is refused and the slot keeps type 0, which marks it as free, so the next accepted
    // description still lands in the first slot.
    marker.AddMetadataDesc(EngineString("ignored"), 12);
    EXPECT_EQ(marker.GetMetadataDescs()->type, 0);
    marker.AddMetadataDesc(EngineString("count"), 3);
    EXPECT_EQ(marker.GetMetadataDescs()->type, 3);
    EXPECT_EQ(marker.GetMetadataDescs()->name, "count");
    EXPECT_EQ(marker.GetMetadataDescs()->next->type, 0);
    marker.AddMetadataDesc(EngineString("size"), 5);
    // Both slots are taken by now, so this third description is dropped: the second slot keeps
    // type 5 and the chain still ends there.
    marker.AddMetadataDesc(EngineString("full"), 2);
    EXPECT_EQ(marker.GetMetadataDescs()->next->type, 5);
    EXPECT_EQ(marker.GetMetadataDescs()->next->name, "size");
    EXPECT_EQ(marker.GetMetadataDescs()->next->next, nullptr);
    // The block is the owner's to free (the marker does not).
    ProfilerMarkerMetadataDesc* descs = const_cast<ProfilerMarkerMetadataDesc*>(marker.GetMetadataDescs());
    // The block goes back as raw memory, so its elements are destroyed by hand first. The two
    // calls must match the count given to ReserveMetadataDescs, and the descriptions must not be
    // read through the marker afterwards.
    descs[0].~ProfilerMarkerMetadataDesc();
    descs[1].~ProfilerMarkerMetadataDesc();
    FreeWithLabel(descs, kMemProfiler);
}

class ProfilerMarkerRegistryTest : public ::testing::Test
{
protected:
    // Registration is a separate step from construction. Doing it here means each test starts with
    // the static markers already holding ids.
    ProfilerMarkerRegistryTest() : m_Registry(kMemProfiler) { m_Registry.RegisterStaticMarkers(); }

    ProfilerMarkerRegistry m_Registry;
};

TEST_F(ProfilerMarkerRegistryTest, BuiltInMarkersGetConsecutiveIdsFromTheLastConstructed)
{
    // The head of the static list gets id 1; the built-ins were constructed together.
    const uint32_t gcCollect = g_ProfilerMarkerGCCollect.GetId();
    // The exact value is not fixed, since markers from other source files may be nearer the head.
    // Only the distances are: if this id is 3, FrameTime, the first of the six constructed, gets
    // 8.
    EXPECT_GE(gcCollect, 1u);
    EXPECT_EQ(g_ProfilerMarkerCollectGPUSamples.GetId(), gcCollect + 1);
    EXPECT_EQ(g_ProfilerMarkerCollectAudioStats.GetId(), gcCollect + 2);
    EXPECT_EQ(g_ProfilerMarkerCollectGlobalStats.GetId(), gcCollect + 3);
    EXPECT_EQ(g_ProfilerMarkerGCAlloc.GetId(), gcCollect + 4);
    EXPECT_EQ(g_ProfilerMarkerFrameTime.GetId(), gcCollect + 5);
    EXPECT_EQ(GetStaticProfilerMarkerList()->GetId(), 1u);
    EXPECT_EQ(m_Registry.FindSampler(EngineString("FrameTime")), &g_ProfilerMarkerFrameTime);
    // A failed lookup returns null and does not create a sampler.
    EXPECT_EQ(m_Registry.FindSampler(EngineString("never registered")), nullptr);
    // Equal names share the id; the map keeps the one constructed last.
    EXPECT_EQ(g_TestDuplicateFirst.GetId(), g_TestDuplicateSecond.GetId());
    EXPECT_EQ(m_Registry.FindSampler(EngineString("Test.Duplicate")), &g_TestDuplicateSecond);
}

TEST_F(ProfilerMarkerRegistryTest, GetOrCreateReturnsOneSamplerPerNameAndReportsAnotherGroup)
{
    ProfilerLogCapture log;
    // Ids continue after those of the static markers, whose number is not fixed, so the
    // expectations below are relative to this value.
    const uint32_t lastId = m_Registry.GetLastMarkerId();
    ProfilerMarker* a = m_Registry.GetOrCreateSampler(EngineString("A"), 1, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetId(), lastId + 1);
    // The caller passed 0; the registry adds this flag itself to samplers it creates.
    EXPECT_EQ(a->GetFlags(), kProfilerMarkerCreatedByName);
    EXPECT_EQ(m_Registry.GetOrCreateSampler(EngineString("A"), 1, 0), a);
    EXPECT_TRUE(log.Entries().empty());
    // A different category does not make a second sampler. The existing one is returned with its
    // category unchanged, and the mismatch is only logged.
    EXPECT_EQ(m_Registry.GetOrCreateSampler(EngineString("A"), 2, 0), a);
    EXPECT_EQ(a->GetCategory(), 1);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Profiler sampler A exists but has a different group");
    EXPECT_EQ(log.Entries()[0].type, LogType_Error);
    EXPECT_EQ(log.Entries()[0].line, 120);

    ProfilerMarker* keep = m_Registry.GetOrCreateSampler(EngineString("a name longer than fifteen"), 4, kProfilerMarkerKeepOnRemove);
    EXPECT_EQ(keep->GetFlags(), kProfilerMarkerKeepOnRemove | kProfilerMarkerCreatedByName);
    // Two above the starting id, so neither of the repeated requests for "A" used one up.
    EXPECT_EQ(keep->GetId(), lastId + 2);
    EXPECT_FALSE(keep->GetName().is_reference());
}

TEST_F(ProfilerMarkerRegistryTest, RemovalHonoursTheKeepFlagUnlessForcedAndOnlyRemovesTheStoredMarker)
{
    ProfilerMarker* kept = m_Registry.GetOrCreateSampler(EngineString("Kept"), 1, kProfilerMarkerKeepOnRemove);
    // Without force the keep flag wins and the call changes nothing.
    m_Registry.RemoveSampler(kept, false);
    EXPECT_EQ(m_Registry.FindSampler(EngineString("Kept")), kept);
    m_Registry.RemoveSampler(kept, true);
    EXPECT_EQ(m_Registry.FindSampler(EngineString("Kept")), nullptr);

    ProfilerMarker* plain = m_Registry.GetOrCreateSampler(EngineString("Plain"), 1, 0);
    // Same name and same created-by-name flag, but a different object. Removal has to compare the
    // stored pointer and not just the name, or it would drop the real sampler and try to free this
    // stack object.
    ProfilerMarker impostor(kMemProfiler, EngineString("Plain"), 99, 1, kProfilerMarkerCreatedByName);
    m_Registry.RemoveSampler(&impostor, true);
    EXPECT_EQ(m_Registry.FindSampler(EngineString("Plain")), plain);
    m_Registry.RemoveSampler(plain, false);
    EXPECT_EQ(m_Registry.FindSampler(EngineString("Plain")), nullptr);
    // A static marker is never freed by a removal.
    m_Registry.RemoveSampler(&g_ProfilerMarkerGCAlloc, true);
    // Even a forced removal leaves the static marker in the map.
    EXPECT_EQ(m_Registry.FindSampler(EngineString("GC.Alloc")), &g_ProfilerMarkerGCAlloc);
}

TEST_F(ProfilerMarkerRegistryTest, EnableSwitchTouchesRegisteredMarkersOnly)
{
    ProfilerMarker* sampler = m_Registry.GetOrCreateSampler(EngineString("Switch"), 1, 0);
    // Constructed when control first gets here, after the fixture registered the list, so this
    // registry has not seen it and its id stays 0. Static storage keeps it valid for later walks
    // of the list.
    static ProfilerMarker s_Late("Test.ConstructedAfterTheRegistry", 1);
    m_Registry.SetAllSamplersEnabled(false);
    EXPECT_NE(sampler->GetFlags() & kProfilerMarkerDisabled, 0);
    EXPECT_NE(g_ProfilerMarkerFrameTime.GetFlags() & kProfilerMarkerDisabled, 0);
    EXPECT_EQ(s_Late.GetFlags() & kProfilerMarkerDisabled, 0);
    EXPECT_EQ(s_Late.GetId(), 0u);
    // Also undoes the change for later tests, because the disabled flag sits in the shared static
    // markers.
    m_Registry.SetAllSamplersEnabled(true);
    EXPECT_EQ(sampler->GetFlags() & kProfilerMarkerDisabled, 0);
    EXPECT_EQ(g_ProfilerMarkerFrameTime.GetFlags() & kProfilerMarkerDisabled, 0);
}

TEST_F(ProfilerMarkerRegistryTest, ListingSinceAnIdAndListingNames)
{
    m_Registry.GetOrCreateSampler(EngineString("List.One"), 1, 0);
    m_Registry.GetOrCreateSampler(EngineString("List.Two"), 1, 0);
    dynamic_array<ProfilerMarker*> all(kMemProfiler);
    // Ids start at 1, so 0 asks for everything. The returned id is the value to pass next time to
    // get only newer markers.
    const uint32_t greatest = m_Registry.GetMarkersCreatedSince(0, all);
    EXPECT_EQ(greatest, m_Registry.GetLastMarkerId());
    // A null list makes the call count without copying names.
    EXPECT_EQ(all.size(), m_Registry.GetSamplerNames(nullptr));
    dynamic_array<ProfilerMarker*> none(kMemProfiler);
    // The bound is exclusive. When there is nothing newer, the id passed in comes back, so a
    // polling caller keeps its place.
    EXPECT_EQ(m_Registry.GetMarkersCreatedSince(greatest, none), greatest);
    EXPECT_TRUE(none.empty());

    dynamic_array<EngineString> names(kMemProfiler);
    // Shows that the list is replaced and not appended to.
    names.push_back(EngineString("stale"));
    const uint32_t count = m_Registry.GetSamplerNames(&names);
    EXPECT_EQ(names.size(), count);
    std::set<std::string> set;
    for (const EngineString& name : names)
        set.insert(name.c_str());
    EXPECT_EQ(set.count("stale"), 0u);
    EXPECT_EQ(set.count("List.One"), 1u);
    EXPECT_EQ(set.count("FrameTime"), 1u);
    EXPECT_EQ(set.count("Test.Duplicate"), 1u);
}

TEST_F(ProfilerMarkerRegistryTest, ListenersHearOfEveryCreatedMarkerAndMayCallBackIn)
{
    struct Heard
    {
        ProfilerMarkerRegistry* registry;
        std::vector<ProfilerMarker*> markers;
        ProfilerMarker* foundInside = nullptr;
    } heard{&m_Registry, {}};
    // Captures nothing, so it can convert to a plain function pointer; its state arrives through
    // userData.
    auto listener = [](void* userData, ProfilerMarker* marker) {
        Heard* h = static_cast<Heard*>(userData);
        h->markers.push_back(marker);
        // Succeeds only if the marker is in the map before listeners run and the registry accepts
        // a lookup from inside the callback.
        h->foundInside = h->registry->FindSampler(marker->GetName());
    };
    m_Registry.RegisterSamplerCreatedCallback(listener, &heard);
    ProfilerMarker* created = m_Registry.GetOrCreateSampler(EngineString("Heard"), 1, 0);
    // Finds the existing sampler, so listeners are not told again.
    m_Registry.GetOrCreateSampler(EngineString("Heard"), 1, 0);
    ASSERT_EQ(heard.markers.size(), 1u);
    EXPECT_EQ(heard.markers[0], created);
    EXPECT_EQ(heard.foundInside, created);
    // Takes the same function and userData pair that was registered.
    m_Registry.UnregisterSamplerCreatedCallback(listener, &heard);
    m_Registry.GetOrCreateSampler(EngineString("Unheard"), 1, 0);
    EXPECT_EQ(heard.markers.size(), 1u);
}

TEST(ProfilerMarkerRegistryMapTest, The43rdNameGrowsTheMapAndDeletionsRebuildAtTheSameSize)
{
    // The static markers are not registered here, so the map begins without buckets and every
    // insertion below is accounted for.
    ProfilerMarkerRegistry registry(kMemProfiler);
    EXPECT_EQ(registry.GetNameMapBucketCount(), 0u);
    std::vector<ProfilerMarker*> markers;
    for (int i = 0; i < 42; ++i)
        markers.push_back(registry.GetOrCreateSampler(FormatString("Grow.%d", i), 1, 0));
    EXPECT_EQ(registry.GetNameMapBucketCount(), 64u);
    EXPECT_EQ(registry.GetNameMapInsertBudget(), 0);
    // The budget is 0 and all 42 entries are live, so a rebuild at 64 would free nothing and the
    // map doubles to 128.
    markers.push_back(registry.GetOrCreateSampler(EngineString("Grow.42"), 1, 0));
    EXPECT_EQ(registry.GetNameMapBucketCount(), 128u);
    for (int i = 0; i < 43; ++i)
        EXPECT_EQ(registry.FindSampler(FormatString("Grow.%d", i)), markers[size_t(i)]);

    // Churn: deleted buckets are reused, fresh buckets spend the budget; once it is
    // gone with few live entries, the map is rebuilt at its size.
    ProfilerMarkerRegistry churn(kMemProfiler);
    // Stops once a 64-bucket map has no budget left. The limit of 1000 makes a budget that never
    // runs out fail the check below instead of looping forever.
    for (int i = 0; i < 1000 && !(churn.GetNameMapInsertBudget() == 0 && churn.GetNameMapBucketCount() == 64 && i > 0); ++i)
    {
        ProfilerMarker* marker = churn.GetOrCreateSampler(FormatString("Churn.%d", i), 1, 0);
        churn.RemoveSampler(marker, true);
    }
    EXPECT_EQ(churn.GetNameMapInsertBudget(), 0);
    // No entry is live, so the rebuild stays at 64 buckets and restores the budget to 42; this
    // insertion takes one and leaves 41.
    churn.GetOrCreateSampler(EngineString("Churn.after"), 1, 0);
    EXPECT_EQ(churn.GetNameMapBucketCount(), 64u);
    EXPECT_EQ(churn.GetNameMapInsertBudget(), 41);
}

TEST(ProfilerMarkerRegistryGlobalTest, CreationIsOnceAndDestructionClearsThePointer)
{
    // Holds only if every earlier test that created the global registry also destroyed it.
    EXPECT_EQ(GetProfilerMarkerRegistry(), nullptr);
    CreateProfilerMarkerRegistry();
    ProfilerMarkerRegistry* registry = GetProfilerMarkerRegistry();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->GetMemoryLabel(), kMemProfiler);
    ProfilerMarker* sampler = registry->GetOrCreateSampler(EngineString("Global"), 2, 0);
    // A second creation keeps the existing registry and its samplers.
    CreateProfilerMarkerRegistry();
    EXPECT_EQ(GetProfilerMarkerRegistry(), registry);
    EXPECT_EQ(registry->FindSampler(EngineString("Global")), sampler);
    // Global creation registers the static markers itself, which the constructor alone does not.
    EXPECT_EQ(registry->FindSampler(EngineString("FrameTime")), &g_ProfilerMarkerFrameTime);
    DestroyProfilerMarkerRegistry();
    EXPECT_EQ(GetProfilerMarkerRegistry(), nullptr);
    // Ids outlive the registry that gave them, so a nonzero id does not show that a registry
    // exists.
    EXPECT_NE(g_ProfilerMarkerFrameTime.GetId(), 0u);
}
}
