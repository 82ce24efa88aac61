/*
 * Checks the event list an object carries: the order of a walk, changes made during one, firing on
 * deletion, and the reuse of entries from a pool shared by all threads. Most callbacks append a
 * letter and the event kind to the EventLog passed as user data, so one string shows who ran and
 * in what order. An entry is found by its callback together with its user data, so removal needs
 * the same pair that was added.
 */
#include "Runtime/objects/EventManager.h"

#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
struct EventLog
{
    std::string calls;
    Object* removeTarget = nullptr;
};

// Adds for example "B0 " for callback B and kind 0. The user data is dereferenced unchecked, so a
// callback using this must not fire with a null pointer.
void Named(void* userData, Object*, int32_t kind, const char* name)
{
    static_cast<EventLog*>(userData)->calls += std::string(name) + std::to_string(kind) + " ";
}
void CallbackA(void* userData, Object* object, int32_t kind) { Named(userData, object, kind, "A"); }
void CallbackB(void* userData, Object* object, int32_t kind) { Named(userData, object, kind, "B"); }
void CallbackC(void* userData, Object* object, int32_t kind) { Named(userData, object, kind, "C"); }
// Removes another entry, an older one that the walk has not reached yet.
void RemovesA(void* userData, Object* object, int32_t kind)
{
    Named(userData, object, kind, "R");
    object->RemoveEvent(CallbackA, userData);
}
// Removes the very entry the walk is standing on; older entries must still be reached.
void RemovesItself(void* userData, Object* object, int32_t kind)
{
    Named(userData, object, kind, "S");
    object->RemoveEvent(RemovesItself, userData);
}
// The check keeps a second walk from adding C twice.
void AddsC(void* userData, Object* object, int32_t kind)
{
    Named(userData, object, kind, "D");
    if (!object->HasEvent(CallbackC, userData))
        object->AddEvent(CallbackC, userData);
}
}

TEST(ObjectEvents, WalksRunNewestFirstAndSeeRemovalsButNotAdditions)
{
    struct Case
    {
        std::vector<ObjectEventCallback*> added; // in order of adding
        const char* firstWalk;
        const char* secondWalk;
    };
    // New entries go to the front. In the second case R therefore runs before A and removes it in
    // time. In the fourth, C lands in front of D, behind the walk, and is first heard in the
    // second one.
    const Case cases[] = {
        {{CallbackA, CallbackB}, "B0 A0 ", "B0 A0 "},
        {{CallbackA, RemovesA}, "R0 ", "R0 "},
        {{CallbackA, RemovesItself, CallbackB}, "B0 S0 A0 ", "B0 A0 "},
        {{CallbackA, AddsC}, "D0 A0 ", "C0 D0 A0 "},
    };
    for (const Case& c : cases)
    {
        TestComponent* object = NewTestObject<TestComponent>();
        EventLog log;
        for (ObjectEventCallback* callback : c.added)
            object->AddEvent(callback, &log);
        object->InvokeEvent(0);
        EXPECT_EQ(c.firstWalk, log.calls);
        log.calls.clear();
        object->InvokeEvent(0);
        EXPECT_EQ(c.secondWalk, log.calls);
        log.calls.clear();
        // Deletion fires the remaining entries, so the log they point to must still exist here.
        DeleteObject(object);
    }
}

TEST(ObjectEvents, DestructionFiresEachEntryOnceAndReturnsItToThePool)
{
    TestComponent* object = NewTestObject<TestComponent>();
    EventLog log;
    object->AddEvent(CallbackA, &log);
    object->AddEvent(CallbackB, &log);
    object->AddEvent(CallbackC, &log);
    std::vector<EventEntry*> entries;
    // Keeps the entry addresses in list order, C, B, A, for comparison after the entries are
    // freed.
    for (EventEntry* entry = object->GetEventList(); entry != nullptr; entry = entry->next)
        entries.push_back(entry);
    DeleteObject(object);
    // Deletion reports kind 2, where the explicit walks above passed 0.
    EXPECT_EQ("C2 B2 A2 ", log.calls);

    // Freed entries are handed out again, last freed first.
    TestComponent* next = NewTestObject<TestComponent>();
    for (int i = 0; i < 3; ++i)
        next->AddEvent(CallbackA, &log);
    std::vector<EventEntry*> reused;
    for (EventEntry* entry = next->GetEventList(); entry != nullptr; entry = entry->next)
        reused.push_back(entry);
    // The entries were freed in the order C, B, A, so the first add gets A's and the last gets
    // C's. As each add goes to the front, the new list reads C, B, A again.
    EXPECT_EQ(entries, reused);
    EXPECT_FALSE(next->HasEvent(CallbackB, &log));
    next->RemoveEvent(CallbackB, &log);
    DeleteObject(next);
}

// Objects with event lists created and destroyed on several threads at once share
// the one entry pool.
TEST(ObjectEvents, ThreadsAddAndFireEventsConcurrently)
{
    std::vector<std::thread> threads;
    // Each thread counts in its own element and the vector is not resized, so the counters need no
    // lock.
    std::vector<int> fired(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&fired, t] {
            for (int i = 0; i < 2000; ++i)
            {
                TestLargeComponent* object = NewTestObject<TestLargeComponent>();
                // Fires only on deletion, which adds one per object and so 2000 per thread.
                object->AddEvent([](void* counter, Object*, int32_t) { ++*static_cast<int*>(counter); }, &fired[size_t(t)]);
                object->AddEvent(CallbackA, nullptr);
                // Must happen before the deletion, which would otherwise call CallbackA with null
                // user data.
                object->RemoveEvent(CallbackA, nullptr);
                DeleteObject(object);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int count : fired)
        EXPECT_EQ(2000, count);
}
