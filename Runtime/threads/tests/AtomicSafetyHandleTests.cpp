/*
 * Tests the version scheme behind AtomicSafetyHandle: a handle holds a pointer to a version word
 * and the version it expects there, and a release moves the stored word on so that older copies
 * stop matching. The fixture gives each of its tests a new pool and routes failed checks into
 * g_Raised, while misuse of Release is read from ReportCapture. RunChecks puts one handle through
 * the read, write and deallocate checks, and several tests compare its results around a release, a
 * permission change or a secondary version bump. The last test does without the fixture, and so
 * without a pool.
 */
#include "Runtime/threads/AtomicSafetyHandle.h"

#include "Runtime/threads/tests/ThreadLayerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Checks can fail on several threads at once, so RecordRaise appends under this lock. The tests
// read g_Raised without it, which holds because they do so only while no worker thread is running.
std::mutex g_RaisedMutex;
std::vector<std::string> g_Raised;

// Returns normally instead of throwing, so the failed check carries on and returns false, and a
// test can look at both the result and the message.
void RecordRaise(const char* message)
{
    std::lock_guard<std::mutex> lock(g_RaisedMutex);
    g_Raised.push_back(message);
}

class AtomicSafetyHandleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A record keeps its advanced version after a release. Records left over from an earlier
        // test would break EmptiedPoolAllocatesNewRecords, which expects version 0 throughout.
        InitializeAtomicSafetyHandlePool(nullptr);
        SetAtomicSafetyExceptionRaiser(RecordRaise);
        g_Raised.clear();
    }
    void TearDown() override
    {
        // The raiser is process-wide; left in place, it would go on recording for tests outside
        // this fixture.
        SetAtomicSafetyExceptionRaiser(nullptr);
        CleanupAtomicSafetyHandlePool(nullptr);
    }

    // Runs every check on the handle; true for each that passed.
    struct Checks
    {
        bool read;
        bool write;
        bool deallocate;
    };
    // All three checks run even when an earlier one fails, and a braced list is evaluated left to
    // right, so a fully stale handle raises three messages in the order read, write, deallocate.
    static Checks RunChecks(const AtomicSafetyHandle& handle)
    {
        return {AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut(handle), AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut(handle),
            AtomicSafetyHandle::CheckDeallocateAndThrow(handle)};
    }
};

TEST_F(AtomicSafetyHandleTest, SecondReleaseLogsOnceAndChangesNothing)
{
    AtomicSafetyHandle handle = AtomicSafetyHandle::Create();
    ASSERT_NE(handle.m_VersionNode, nullptr);
    // The alignment lets the address tell the two version words of a record apart: remainder 0 is
    // the primary one, remainder 4 the secondary one.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(handle.m_VersionNode) % 8, 0u);
    ReportCapture reports;
    AtomicSafetyHandle::Release(handle);
    EXPECT_TRUE(reports.Reports().empty());
    // Reading through the node after the release is fine because the record stays with the pool.
    // The value is kept to show that the second release does not move the version again.
    const uint32_t released = *handle.m_VersionNode;
    AtomicSafetyHandle::Release(handle);
    AtomicSafetyHandle::EnforceAllBufferJobsHaveCompletedAndRelease(AtomicSafetyHandle{nullptr, 0});
    const std::vector<ReportCapture::Report> logged = reports.Reports();
    // One report comes from the second release of the handle, the other from releasing the empty
    // handle.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].message, "The Handle has already been released.");
    EXPECT_EQ(logged[0].line, 66);
    EXPECT_EQ(logged[0].type, LogType_Error);
    EXPECT_EQ(*handle.m_VersionNode, released);
}

TEST_F(AtomicSafetyHandleTest, StaleCopyFailsEveryCheckWhileTheRecordsNextHandlePasses)
{
    const AtomicSafetyHandle original = AtomicSafetyHandle::Create();
    // The copy shares the version word but has its own m_Version, so a release through the
    // original reaches it without touching it.
    const AtomicSafetyHandle copy = original;
    const Checks before = RunChecks(copy);
    EXPECT_TRUE(before.read && before.write && before.deallocate);
    EXPECT_TRUE(g_Raised.empty());

    AtomicSafetyHandle::Release(original);
    const Checks after = RunChecks(copy);
    EXPECT_FALSE(after.read);
    EXPECT_FALSE(after.write);
    EXPECT_FALSE(after.deallocate);
    ASSERT_EQ(g_Raised.size(), 3u);
    for (const std::string& message : g_Raised)
        EXPECT_EQ(message, "The Buffer has been deallocated.");

    // The pool hands the same record out again, 8 versions further.
    const AtomicSafetyHandle next = AtomicSafetyHandle::Create();
    EXPECT_EQ(next.m_VersionNode, original.m_VersionNode);
    // The low three bits of a version are kept for permissions, so versions advance in steps of 8:
    // after a handle at version 0 the record's next one is at 8.
    EXPECT_EQ(next.m_Version, original.m_Version + 8);
    const Checks fresh = RunChecks(next);
    EXPECT_TRUE(fresh.read && fresh.write && fresh.deallocate);
    AtomicSafetyHandle::Release(next);
}

// The table follows one rule: a read or write check passes if the handle carries that permission
// bit or if its version equals the stored one exactly. Any bit set breaks the equality: a handle
// at version 8 with R holds 9 while the record holds 8, so read passes by its bit and write fails.
// The dispose bit has the opposite sense and never lets its check pass.
TEST_F(AtomicSafetyHandleTest, PermissionBitsDecideTheChecks)
{
    struct Case
    {
        uint32_t permissions;
        bool released;
        Checks expected;
    };
    const uint32_t R = AtomicSafetyHandle::kReadCheck;
    const uint32_t W = AtomicSafetyHandle::kWriteCheck;
    const uint32_t D = AtomicSafetyHandle::kDisposeCheck;
    const Case cases[] = {
        {0, false, {true, true, true}},
        {R, false, {true, false, false}},     // stored version differs in bit 0 for write and dispose
        {W, false, {false, true, false}},
        {D, false, {false, false, false}},    // bit 2 makes the dispose check fail
        {R, true, {true, false, false}},      // read permission passes even after release
        {W, true, {false, true, false}},
        {R | W, true, {true, true, false}},
        {R | W | D, false, {true, true, false}},
        {0, true, {false, false, false}},
    };
    for (const Case& c : cases)
    {
        AtomicSafetyHandle handle = AtomicSafetyHandle::Create();
        // The bits go into this handle's own version; the version stored in the record stays
        // without them.
        handle.m_Version |= c.permissions;
        if (c.released)
            AtomicSafetyHandle::Release(handle);
        const Checks result = RunChecks(handle);
        EXPECT_EQ(result.read, c.expected.read) << c.permissions << " released " << c.released;
        EXPECT_EQ(result.write, c.expected.write) << c.permissions << " released " << c.released;
        EXPECT_EQ(result.deallocate, c.expected.deallocate) << c.permissions << " released " << c.released;
        // Each case releases its handle exactly once, since a second release would be reported as
        // an error.
        if (!c.released)
            AtomicSafetyHandle::Release(handle);
    }
}

TEST_F(AtomicSafetyHandleTest, BumpingTheSecondaryVersionInvalidatesSecondaryHandlesOnly)
{
    const AtomicSafetyHandle primary = AtomicSafetyHandle::Create();
    AtomicSafetyHandle secondary = primary;
    AtomicSafetyHandle::UseSecondaryVersion(secondary);
    // The secondary version is the second 4-byte word of the record: if the record starts at byte
    // 64, the switched handle points to byte 68.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(secondary.m_VersionNode) % 8, 4u);
    EXPECT_EQ(secondary.m_Version, primary.m_Version);
    // The switch keeps the handle's own permission bits.
    AtomicSafetyHandle withPermissions = primary;
    withPermissions.m_Version |= AtomicSafetyHandle::kDisposeCheck | AtomicSafetyHandle::kReadCheck;
    AtomicSafetyHandle::UseSecondaryVersion(withPermissions);
    EXPECT_EQ(withPermissions.m_Version & AtomicSafetyHandle::kPermissionBits, AtomicSafetyHandle::kDisposeCheck | AtomicSafetyHandle::kReadCheck);
    EXPECT_TRUE(AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut(secondary));
    EXPECT_TRUE(AtomicSafetyHandle::CheckGetSecondaryDataPointerAndThrow(secondary));

    // Only the secondary word moves, so handles already switched to it go stale while the primary
    // handle still matches its own word.
    EXPECT_TRUE(AtomicSafetyHandle::CheckWriteAndBumpSecondaryVersion(primary));
    EXPECT_FALSE(AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut(secondary));
    EXPECT_FALSE(AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut(secondary));
    const Checks stillValid = RunChecks(primary);
    EXPECT_TRUE(stillValid.read && stillValid.write && stillValid.deallocate);

    // A handle switched after the bump matches the new secondary version.
    AtomicSafetyHandle renewed = primary;
    // The switch loads the current secondary version. Had it kept the primary's version, the
    // handle would be stale at once, because the two words differ since the bump.
    AtomicSafetyHandle::UseSecondaryVersion(renewed);
    EXPECT_TRUE(AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut(renewed));

    // Releasing through the secondary handle finds the record from its address.
    AtomicSafetyHandle::Release(renewed);
    EXPECT_FALSE(AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut(primary));
}

// A release moves both versions past the larger one: a secondary handle taken after a
// bump fails every check once the primary handle is released, whichever of the two
// handles releases, and the record's next handle passes.
TEST_F(AtomicSafetyHandleTest, AReleaseInvalidatesSecondaryHandlesTakenAfterABump)
{
    // Several distances between the two versions are tried, because a release that advanced from
    // the primary version alone could land on the very value a secondary handle already holds.
    for (int bumps : {1, 2, 3})
    {
        for (bool releaseThroughPrimary : {true, false})
        {
            SCOPED_TRACE(testing::Message() << bumps << " bumps, released through the " << (releaseThroughPrimary ? "primary" : "secondary"));
            const AtomicSafetyHandle primary = AtomicSafetyHandle::Create();
            for (int bump = 0; bump < bumps; ++bump)
                ASSERT_TRUE(AtomicSafetyHandle::CheckWriteAndBumpSecondaryVersion(primary));
            // Copied after the bumps, so the handle picks up the bumped version and is valid until
            // the release.
            AtomicSafetyHandle secondary = primary;
            AtomicSafetyHandle::UseSecondaryVersion(secondary);
            ASSERT_TRUE(AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut(secondary));
            AtomicSafetyHandle::Release(releaseThroughPrimary ? primary : secondary);
            for (const AtomicSafetyHandle& stale : {primary, secondary})
            {
                const Checks checks = RunChecks(stale);
                EXPECT_FALSE(checks.read || checks.write || checks.deallocate);
            }
            const AtomicSafetyHandle next = AtomicSafetyHandle::Create();
            const Checks fresh = RunChecks(next);
            EXPECT_TRUE(fresh.read && fresh.write && fresh.deallocate);
            AtomicSafetyHandle::Release(next);
        }
    }
}

// What a released or switched handle leaves behind: the record's next handle starts with
// no permission bits (an undisposable handle's flag stays with that handle), a switched
// handle stays on its record's secondary version, and an empty handle stays empty.
TEST_F(AtomicSafetyHandleTest, ReleasingAndSwitchingLeaveTheRecordItsOwn)
{
    AtomicSafetyHandle undisposable = AtomicSafetyHandle::Create();
    undisposable.m_Version |= AtomicSafetyHandle::kDisposeCheck | AtomicSafetyHandle::kReadCheck;
    // The release is accepted although the added bits make the handle's version differ from the
    // stored one; the same record coming back from Create below shows it.
    AtomicSafetyHandle::Release(undisposable);
    const AtomicSafetyHandle next = AtomicSafetyHandle::Create();
    ASSERT_EQ(next.m_VersionNode, undisposable.m_VersionNode);
    EXPECT_EQ(next.m_Version & AtomicSafetyHandle::kPermissionBits, 0u);
    EXPECT_TRUE(AtomicSafetyHandle::CheckDeallocateAndThrow(next));

    AtomicSafetyHandle secondary = next;
    AtomicSafetyHandle::UseSecondaryVersion(secondary);
    uint32_t* const secondaryVersion = secondary.m_VersionNode;
    // A second switch must leave the pointer alone: moving on by another 4 bytes would leave the
    // record.
    AtomicSafetyHandle::UseSecondaryVersion(secondary);
    EXPECT_EQ(secondary.m_VersionNode, secondaryVersion);
    EXPECT_TRUE(AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut(secondary));
    AtomicSafetyHandle::Release(next);

    AtomicSafetyHandle empty{nullptr, 0};
    // An empty handle has no record to read a version from, so the switch has to leave it as it
    // is.
    AtomicSafetyHandle::UseSecondaryVersion(empty);
    EXPECT_EQ(empty.m_VersionNode, nullptr);
    EXPECT_TRUE(g_Raised.empty());
}

TEST_F(AtomicSafetyHandleTest, EmptiedPoolAllocatesNewRecords)
{
    std::vector<AtomicSafetyHandle> handles;
    std::set<uint32_t*> records;
    // Nothing is released inside the loop, so no record can be reused: each Create must deliver a
    // different one, and the set would shrink below 257 on a duplicate.
    for (int i = 0; i < 257; ++i)
    {
        handles.push_back(AtomicSafetyHandle::Create());
        records.insert(handles.back().m_VersionNode);
        EXPECT_EQ(handles.back().m_Version, 0u);
    }
    EXPECT_EQ(records.size(), 257u);
    for (const AtomicSafetyHandle& handle : handles)
        AtomicSafetyHandle::Release(handle);
    EXPECT_TRUE(g_Raised.empty());
}

TEST_F(AtomicSafetyHandleTest, FailedCheckWithoutAScriptRuntimeIsLogged)
{
    // Takes out the raiser that SetUp installed, so the failure has to go to the log instead.
    SetAtomicSafetyExceptionRaiser(nullptr);
    ReportCapture reports;
    EXPECT_FALSE(AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut(AtomicSafetyHandle{nullptr, 0}));
    ASSERT_EQ(reports.Reports().size(), 1u);
    EXPECT_EQ(reports.Reports()[0].message, "The Buffer has been deallocated.");
    EXPECT_EQ(reports.Reports()[0].type, LogType_Error);
}

// Runs 20,000 create, check and release rounds on four threads. If one record were handed to two
// threads at once, a release by one would make the other's check fail.
TEST_F(AtomicSafetyHandleTest, HandlesComeAndGoOnManyThreads)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&failures] {
            for (int i = 0; i < 5000; ++i)
            {
                AtomicSafetyHandle handle = AtomicSafetyHandle::Create();
                if (!AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut(handle))
                    ++failures;
                AtomicSafetyHandle::Release(handle);
            }
        });
    }
    // The joins must come before g_Raised is read, as that read takes no lock.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(g_Raised.empty());
}

TEST(AtomicSafetyHandleWithoutPoolTest, RecordsAreAllocatedAndKeptWithoutAPool)
{
    // The pool may already be gone here, since the fixture's TearDown cleans it up after each
    // test; when this test runs alone, none was set up by the fixture.
    CleanupAtomicSafetyHandlePool(nullptr);
    ReportCapture reports;
    // Kept reachable: without a pool the released record is never freed.
    static AtomicSafetyHandle handle;
    handle = AtomicSafetyHandle::Create();
    ASSERT_NE(handle.m_VersionNode, nullptr);
    AtomicSafetyHandle::Release(handle);
    // The record is still readable: the stale handle fails its check safely.
    EXPECT_NE(*handle.m_VersionNode, handle.m_Version);
    EXPECT_TRUE(reports.Reports().empty());
}
}
