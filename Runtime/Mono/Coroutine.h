#pragma once

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/utilities/ManagedReference.h"

#include <cstdint>

class AsyncOperation;
class MonoBehaviour;
class Object;

// The links of a behaviour's coroutine list; both null while not in a list.
struct CoroutineListNode
{
    CoroutineListNode* next = nullptr;
    CoroutineListNode* prev = nullptr;

    bool IsInList() const { return next != nullptr; }
    void Unlink()
    {
        if (next == nullptr)
            return;
        prev->next = next;
        next->prev = prev;
        next = nullptr;
        prev = nullptr;
    }
};

class Coroutine;

// A behaviour's running coroutines: a ring through a sentinel, the newest right after
// it, so the oldest is the sentinel's previous. The list holds no reference.
class CoroutineList
{
public:
    CoroutineList() { m_Head.next = m_Head.prev = &m_Head; }
    CoroutineList(const CoroutineList&) = delete;
    CoroutineList& operator=(const CoroutineList&) = delete;

    bool IsEmpty() const { return m_Head.next == &m_Head; }
    void PushFront(CoroutineListNode& node)
    {
        node.Unlink();
        node.next = m_Head.next;
        node.prev = &m_Head;
        m_Head.next->prev = &node;
        m_Head.next = &node;
    }
    Coroutine* Oldest() const;
    // Walks from the oldest; null once past the newest.
    Coroutine* Newer(const Coroutine* coroutine) const;
    int32_t Count() const;

private:
    CoroutineListNode m_Head;
};

// The native record behind a script's coroutine: a managed enumerator stepped over
// several frames by its owning behaviour. Reference counted by whatever will continue
// it: the creator while it starts, a step in progress, a pending delayed call, the
// coroutine it waits for, an asynchronous operation's callback. A managed Coroutine
// object that points at the record keeps it (not its count) until it gives it up.
// Main thread only.
class Coroutine : public CoroutineListNode
{
public:
    ManagedReference enumerator;
    ManagedMethodPtr method = nullptr;
    ManagedMethodPtr moveNextMethod = nullptr;
    ManagedMethodPtr currentMethod = nullptr;
    MonoBehaviour* owner = nullptr;
    int32_t refCount = 1;
    int32_t keptByManagedObject = 0;
    bool done = false;
    Coroutine* continueWhenFinished = nullptr;
    Coroutine* waitingFor = nullptr;
    AsyncOperation* asyncOperation = nullptr;
    bool startedByYield = false;

    // Drops one reference; at zero cleans up. 1 while the record lives, 0 once freed.
    static int32_t Release(Coroutine* coroutine);
    // Ends the record; 1 when it is kept for its managed object, 0 when freed.
    static int32_t Cleanup(Coroutine* coroutine);
    // The managed object's hold given up (its ReleaseCoroutine).
    static void ReleaseManagedHold(Coroutine* coroutine);
    // The callback of delayed calls and asynchronous operations: the next step.
    // 0 when the record was freed during the step, else 1.
    static int32_t Continue(Object* owner, void* userData);
    // One step; the flag tells whether it threw.
    static void Run(Coroutine* coroutine, bool* threw);

    // The delayed-call clean-up and cancel predicates.
    static void ReleaseCallback(void* userData) { Release(static_cast<Coroutine*>(userData)); }
    static bool MatchesMethodName(void* userData, void* name);
    static bool MatchesEnumerator(void* userData, void* enumerator);
    static bool MatchesCoroutine(void* userData, void* coroutine);

    // The record behind a managed Coroutine object; null for null.
    static Coroutine* FromManagedObject(ManagedObjectPtr object);
    // A managed Coroutine object pointing at the record (its hold taken); null when the
    // class is missing.
    static ManagedObjectPtr CreateManagedObject(Coroutine* coroutine);

    // Records alive, for leak checks.
    static int32_t GetLiveCount();

    Coroutine();
    ~Coroutine();

private:
    // One step shared by Run and Continue; false when the record was freed.
    static bool Step(Coroutine* coroutine, bool* threw);
    static bool InvokeMoveNext(Coroutine* coroutine, bool* threw);
    static void ProcessCurrent(Coroutine* coroutine);
    static void HandleYieldValue(Coroutine* coroutine, ManagedObjectPtr value);
    // Hands the reference the caller took to a delayed Continue.
    static void Schedule(Coroutine* coroutine, int32_t mode, float delay);
    static void Free(Coroutine* coroutine);
};
