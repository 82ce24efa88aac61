/*
 * Checks how a callback list registers, runs, finds and removes its entries, including changes
 * made by a callback while the list is running. The test callbacks append one number per call to a
 * shared vector, combining the entry's identity with the event argument, so comparing vectors
 * checks order, count and arguments together. Two more globals serve single tests: the captured
 * log text for refused registrations, and a pointer through which callbacks reach the list that is
 * running them.
 */
#include "Runtime/utilities/CallbackArray.h"

#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/threads/Log.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

// Every list of the registry has the same size, so the record's size counts them.
static_assert(sizeof(CallbackRegistry) == 62 * sizeof(CallbackArray<>));

namespace
{
    std::vector<intptr_t> g_Runs;

    // Records its user data (the entry's identity in these tests) and the event argument.
    void RecordWithUserData(void* userData, int argument)
    {
        // User data 3 with argument 42 records 3042. Arguments must stay below 1000, or two
        // different calls could record the same number.
        g_Runs.push_back(reinterpret_cast<intptr_t>(userData) * 1000 + argument);
    }

    // Each N is a separate function with its own address, which gives entries without user data
    // distinct identities.
    template<int N>
    void RecordPlain(int argument)
    {
        g_Runs.push_back(N * 1000 + argument);
    }

    // The pointer only carries a number and must never be dereferenced.
    void* Id(intptr_t id) { return reinterpret_cast<void*>(id); }

    std::vector<intptr_t> InvokeAndRecord(CallbackArray<int>& list, int argument = 0)
    {
        // Clearing first drops leftovers of an earlier run; the swap below hands the records over
        // and leaves the global empty.
        g_Runs.clear();
        list.Invoke(argument);
        std::vector<intptr_t> runs;
        runs.swap(g_Runs);
        return runs;
    }

    std::vector<intptr_t> Ids(std::initializer_list<intptr_t> ids, int argument = 0)
    {
        std::vector<intptr_t> runs;
        for (intptr_t id : ids)
            runs.push_back(id * 1000 + argument);
        return runs;
    }

    std::string g_LogText;

    bool CaptureLog(LogOutputKind, const char* format, va_list args)
    {
        // Text beyond 1023 characters is cut off, and messages are appended so that several
        // reports can be counted.
        char buffer[1024];
        vsnprintf(buffer, sizeof(buffer), format, args);
        g_LogText += buffer;
        return false;
    }
}

TEST(CallbackArrayTest, RunsEntriesInRegistrationOrderWithTheirArguments)
{
    CallbackArray<int> list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(InvokeAndRecord(list).empty());

    list.Register(RecordPlain<7>);
    list.Register(RecordWithUserData, Id(3));
    EXPECT_EQ(2u, list.GetCount());
    EXPECT_FALSE(list.IsEmpty());
    EXPECT_EQ((std::vector<intptr_t>{ 7042, 3042 }), InvokeAndRecord(list, 42));
}

TEST(CallbackArrayTest, FullListRefusesAndKeepsItsEntries)
{
    CallbackArray<int> list;
    // 65 entries fill the list exactly, so the next two registrations, one with user data and one
    // without, must both be refused.
    for (intptr_t i = 0; i < 65; i++)
        list.Register(RecordWithUserData, Id(i));

    g_LogText.clear();
    SetLogOutputHook(CaptureLog);
    list.Register(RecordWithUserData, Id(65));
    list.Register(RecordPlain<1>);
    // The hook is removed before the checks, so it captures only what is logged during the two
    // refused calls.
    SetLogOutputHook(nullptr);

    EXPECT_EQ(65u, list.GetCount());
    const std::string message = "Callback registration failed. Increase kMaxCallback.";
    const size_t first = g_LogText.find(message);
    ASSERT_NE(std::string::npos, first) << g_LogText;
    EXPECT_NE(std::string::npos, g_LogText.find(message, first + message.size())) << "one report per refusal";

    const std::vector<intptr_t> runs = InvokeAndRecord(list);
    ASSERT_EQ(65u, runs.size());
    for (intptr_t i = 0; i < 65; i++)
        EXPECT_EQ(i * 1000, runs[i]);
}

TEST(CallbackArrayTest, UnregisterRemovesFirstExactMatchAndKeepsOrder)
{
    struct Case
    {
        const char* name;
        std::vector<intptr_t> registered;  // user data of each entry
        intptr_t removed;
        std::vector<intptr_t> expectedRuns;
    };
    // Order tells which duplicate went: removing 1 from 1, 2, 1 must leave 2, 1, while dropping
    // the last one would leave 1, 2.
    const Case cases[] = {
        { "duplicate: only the first goes", { 1, 2, 1 }, 1, Ids({ 2, 1 }) },
        { "same function, other user data", { 1, 2 }, 2, Ids({ 1 }) },
        { "middle of five", { 0, 1, 2, 3, 4 }, 2, Ids({ 0, 1, 3, 4 }) },
        { "missing entry changes nothing", { 0, 1 }, 9, Ids({ 0, 1 }) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CallbackArray<int> list;
        for (intptr_t id : c.registered)
            list.Register(RecordWithUserData, Id(id));
        list.Unregister(RecordWithUserData, Id(c.removed));
        EXPECT_EQ(c.expectedRuns, InvokeAndRecord(list));
        EXPECT_EQ(c.expectedRuns.size(), list.GetCount());
    }
}

TEST(CallbackArrayTest, DuplicatesRunTwiceAndIsRegisteredMatchesFunctionAndUserData)
{
    CallbackArray<int> list;
    list.Register(RecordPlain<5>);
    list.Register(RecordPlain<5>);
    list.Register(RecordWithUserData, Id(1));
    EXPECT_EQ(Ids({ 5, 5, 1 }), InvokeAndRecord(list));

    EXPECT_TRUE(list.IsRegistered(RecordPlain<5>));
    EXPECT_FALSE(list.IsRegistered(RecordPlain<6>));
    EXPECT_TRUE(list.IsRegistered(RecordWithUserData, Id(1)));
    EXPECT_FALSE(list.IsRegistered(RecordWithUserData, Id(2)));

    // One call removes one of the two equal entries, so 5 still runs once.
    list.Unregister(RecordPlain<5>);
    EXPECT_EQ(Ids({ 5, 1 }), InvokeAndRecord(list));
}

namespace
{
    // Callbacks receive only their user data and the argument, so a test must point this at its
    // list before invoking it.
    CallbackArray<int>* g_ListBeingRun = nullptr;

    void UnregisterSelf(void* userData, int argument)
    {
        RecordWithUserData(userData, argument);
        g_ListBeingRun->Unregister(UnregisterSelf, userData);
    }

    void RegisterAnother(void* userData, int argument)
    {
        RecordWithUserData(userData, argument);
        // The new entry is appended before this one is removed: 4, 5, 6 becomes 4, 5, 6, 9 and
        // then 4, 6, 9. Removing itself also keeps a second pass from registering 9 again.
        g_ListBeingRun->Register(RecordPlain<9>);
        g_ListBeingRun->Unregister(RegisterAnother, userData);
    }
}

TEST(CallbackArrayTest, ChangesDuringRunFollowTheCurrentCount)
{
    CallbackArray<int> list;
    g_ListBeingRun = &list;

    // The entry that moves into the removed place is skipped this pass only.
    list.Register(RecordWithUserData, Id(0));
    // Entry 1 runs at index 1 and removes itself, which shifts 2 into index 1; the run goes on at
    // index 2, where 3 now stands.
    list.Register(UnregisterSelf, Id(1));
    list.Register(RecordWithUserData, Id(2));
    list.Register(RecordWithUserData, Id(3));
    EXPECT_EQ(Ids({ 0, 1, 3 }), InvokeAndRecord(list));
    EXPECT_EQ(Ids({ 0, 2, 3 }), InvokeAndRecord(list));

    // A function registered during the run runs in the same pass.
    CallbackArray<int> growing;
    // Without this switch the callback would change the first list instead of the one being run.
    g_ListBeingRun = &growing;
    growing.Register(RecordWithUserData, Id(4));
    growing.Register(RegisterAnother, Id(5));
    growing.Register(RecordWithUserData, Id(6));
    EXPECT_EQ(Ids({ 4, 5, 9 }), InvokeAndRecord(growing));  // 6 moved into 5's place
    EXPECT_EQ(Ids({ 4, 6, 9 }), InvokeAndRecord(growing));
    // Both lists are locals, so the global must not keep pointing at one after the test ends.
    g_ListBeingRun = nullptr;
}

TEST(CallbackRegistryTest, GlobalRegistryIsOneRecordWithTwelveRendererTypeLists)
{
    CallbackRegistry& registry = GetGlobalCallbacks();
    // Two calls must return the same address, so code that registers and code that invokes share
    // one set of lists.
    EXPECT_EQ(&registry, &GetGlobalCallbacks());
    EXPECT_EQ(12u, sizeof(registry.rendererTypeCallbacks) / sizeof(registry.rendererTypeCallbacks[0]));
}
