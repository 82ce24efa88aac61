#pragma once

#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// A worker's timers: one bucket per resolution step up to the longest timeout, each
// bucket holding five intrusive lists (resends, pings, connect attempts, delayed
// acknowledgements, paced sends). Insertion is constant time and allocates nothing;
// advancing touches only the buckets whose time has come and skips empty ones by
// their flag. The buckets are allocated once, at construction.
//
// One worker thread owns a wheel and alone advances it. The calls themselves lock
// nothing: whoever else puts a connection's entry on the wheel or takes it off (the
// script thread, or the reactor accepting a connection, under the host's lock) holds
// GetLock(), and the owner holds it while it takes a due bucket's entries off.
namespace qnet
{
enum TimerList : uint32_t
{
    kTimerResend = 0,
    kTimerPing = 1,
    kTimerConnect = 2,
    kTimerAck = 3,
    kTimerSend = 4,
    kTimerListCount = 5,
};

class TimerWheel;

// A link pair embedded in what it schedules; a null first link means "in no list".
struct TimerNode
{
    TimerNode* next = nullptr;
    TimerNode* previous = nullptr;
    // What the node stands for (a connection id, a resend entry), for the caller.
    uint32_t owner = 0;
    // The wheel the node was last put on (null before the first time): its lock
    // guards the links.
    TimerWheel* wheel = nullptr;

    bool IsLinked() const { return next != nullptr; }
    void Unlink();
};

class TimerWheel
{
public:
    // Buckets: maxTimeout / resolution + 1. Resolution 0 is taken as 1.
    TimerWheel(uint32_t resolution, uint32_t maxTimeout, uint32_t now);
    ~TimerWheel();
    TimerWheel(const TimerWheel&) = delete;
    TimerWheel& operator=(const TimerWheel&) = delete;

    // Each returns false, changing nothing, for a node already in a list (with the
    // list's message for pings, connects and resends), and false after placing a
    // too-long timeout in the farthest bucket (with its message, except for sends).
    bool AddPing(TimerNode& node, uint32_t timeoutMs);
    bool AddConnection(TimerNode& node, uint32_t timeoutMs);
    bool AddResendTimer(TimerNode& node, uint32_t timeoutMs);
    bool AddAckTimer(TimerNode& node, uint32_t timeoutMs);
    // Also stores now + timeout in 'deadline'.
    bool AddSendTimer(TimerNode& node, uint32_t timeoutMs, uint32_t now, uint32_t& deadline);

    // Runs every bucket whose time has come: 'run' is called with the list and the
    // node, each node unlinked before its call (so the call may schedule it again).
    // A bucket's lists run connect attempts first, then pings, resends, paced sends
    // and delayed acknowledgements last.
    template<typename Run>
    void Advance(uint32_t now, Run run);
    // The same for one tick: false, running nothing, while no tick is due.
    template<typename Run>
    bool AdvanceOneTick(uint32_t now, Run run);

    // Guards the links of every node on the wheel (recursive).
    Mutex& GetLock() { return m_Lock; }

    uint32_t GetBucketCount() const { return m_BucketCount; }
    uint32_t GetCurrentBucket() const { return m_Current; }
    // The time of the current bucket: a timeout counts from here, and the current
    // bucket runs at the first Advance after it.
    uint32_t GetNextTick() const { return m_NextTick; }
    uint32_t GetResolution() const { return m_Resolution; }
    // The bucket offset from the current one at which a node sits, or -1.
    int32_t FindBucketOffset(const TimerNode& node) const;

private:
    struct Bucket
    {
        TimerNode heads[kTimerListCount];
        bool hasEntries = false;
    };

    bool Insert(TimerList list, TimerNode& node, uint32_t timeoutMs, const char* busyMessage, const char* longMessage);

    // Sized once by the constructor and never grown: the list heads point at
    // themselves, so the buckets must not move.
    dynamic_array<Bucket> m_Buckets{kMemQnet};
    uint32_t m_BucketCount;
    uint32_t m_Resolution;
    uint32_t m_Current = 0;
    uint32_t m_NextTick;
    Mutex m_Lock;
};

template<typename Run>
void TimerWheel::Advance(uint32_t now, Run run)
{
    while (AdvanceOneTick(now, run))
    {
    }
}

template<typename Run>
bool TimerWheel::AdvanceOneTick(uint32_t now, Run run)
{
    if (static_cast<int32_t>(now - m_NextTick) <= 0 || m_BucketCount == 0)
        return false;
    Bucket& bucket = m_Buckets[m_Current];
    m_NextTick += m_Resolution;
    m_Current = (m_Current + 1) % m_BucketCount;
    if (!bucket.hasEntries)
        return true;
    bucket.hasEntries = false;
    static constexpr TimerList kRunOrder[kTimerListCount] = {kTimerConnect, kTimerPing, kTimerResend, kTimerSend,
        kTimerAck};
    for (TimerList list : kRunOrder)
    {
        // The list's nodes move to a head of their own first: a node scheduled
        // again into this bucket (a wheel of one bucket) waits for its next turn.
        TimerNode& head = bucket.heads[list];
        if (head.next == &head)
            continue;
        TimerNode due;
        due.next = head.next;
        due.previous = head.previous;
        due.next->previous = &due;
        due.previous->next = &due;
        head.next = &head;
        head.previous = &head;
        while (due.next != &due)
        {
            TimerNode* node = due.next;
            node->Unlink();
            run(list, *node);
        }
    }
    return true;
}
} // namespace qnet
