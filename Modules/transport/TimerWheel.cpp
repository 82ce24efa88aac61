/*
 * Keeps pending timers in a ring of buckets and finds a new timer's bucket by division rather than
 * by sorting. The Add calls differ in their list, messages and extra checks, and all end in
 * Insert, which links the caller's node into a bucket counted from m_Current. AdvanceOneTick later
 * empties that bucket, so both sides depend on m_Current and hasEntries. Nodes belong to their
 * callers; the wheel only links them.
 */
#include "Modules/transport/TimerWheel.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

namespace qnet
{
// Clearing next is what makes IsLinked false, so a second call does nothing. The wheel pointer
// keeps its value.
void TimerNode::Unlink()
{
    if (next == nullptr)
        return;
    next->previous = previous;
    previous->next = next;
    next = nullptr;
    previous = nullptr;
}

TimerWheel::TimerWheel(uint32_t resolution, uint32_t maxTimeout, uint32_t now)
    : m_Resolution(resolution > 0 ? resolution : 1), m_NextTick(now)
{
    // Set in the body because m_BucketCount is declared before m_Resolution, which an initializer
    // would read too early. A maximum of 100 at resolution 10 gives 11 buckets.
    m_BucketCount = maxTimeout / m_Resolution + 1;
    m_Buckets.resize_initialized(m_BucketCount, true);
    for (Bucket& bucket : m_Buckets)
    {
        for (TimerNode& head : bucket.heads)
        {
            head.next = &head;
            head.previous = &head;
        }
    }
}

TimerWheel::~TimerWheel()
{
    for (Bucket& bucket : m_Buckets)
    {
        for (TimerNode& head : bucket.heads)
        {
            // Nodes may outlive the wheel, so none may keep links into its heads or a pointer to
            // it.
            while (head.next != &head)
            {
                TimerNode* node = head.next;
                node->Unlink();
                node->wheel = nullptr;
            }
        }
        bucket.hasEntries = false;
    }
}

bool TimerWheel::Insert(TimerList list, TimerNode& node, uint32_t timeoutMs, const char* busyMessage, const char* longMessage)
{
    if (node.IsLinked())
    {
        if (busyMessage != nullptr)
            LogMessage(FormatString(busyMessage, static_cast<int32_t>(node.owner)).c_str(), 0, "", 0, 1);
        return false;
    }
    uint32_t ticks = timeoutMs / m_Resolution;
    if (ticks == 0)
        ticks = 1;
    bool fits = ticks < m_BucketCount;
    // With resolution 10 and 11 buckets, 35 ms is 3 ticks and lands at offset 3; 110 ms is 11
    // ticks, does not fit and lands at offset 10.
    uint32_t index = fits ? (m_Current + ticks) % m_BucketCount : (m_Current + m_BucketCount - 1) % m_BucketCount;
    if (!fits && longMessage != nullptr)
        LogMessage(FormatString(longMessage, static_cast<int32_t>(timeoutMs)).c_str(), 0, "", 0, 1);
    Bucket& bucket = m_Buckets[index];
    TimerNode& head = bucket.heads[list];
    node.wheel = this;
    // Linked in right behind the head, so the newest node of a list runs first.
    node.next = head.next;
    node.previous = &head;
    head.next->previous = &node;
    head.next = &node;
    bucket.hasEntries = true;
    return fits;
}

bool TimerWheel::AddPing(TimerNode& node, uint32_t timeoutMs)
{
    return Insert(kTimerPing, node, timeoutMs, "AddPing: Connection {%d} has already in the list",
        "Requested timeout for ping is to big: {%d}");
}

bool TimerWheel::AddConnection(TimerNode& node, uint32_t timeoutMs)
{
    return Insert(kTimerConnect, node, timeoutMs, "AddConnection: Connection {%d} has already in the list",
        "Requested timeout for connecting request is to big: {%d}");
}

bool TimerWheel::AddResendTimer(TimerNode& node, uint32_t timeoutMs)
{
    if (node.IsLinked())
    {
        LogMessage("Event has already in the list", 0, "", 0, 1);
        return false;
    }
    return Insert(kTimerResend, node, timeoutMs, nullptr, "Requested timeout for RTO timer is too big: {%d}");
}

bool TimerWheel::AddAckTimer(TimerNode& node, uint32_t timeoutMs)
{
    return Insert(kTimerAck, node, timeoutMs, nullptr, "Requested timeout for ping is to big: {%d}");
}

bool TimerWheel::AddSendTimer(TimerNode& node, uint32_t timeoutMs, uint32_t now, uint32_t& deadline)
{
    // Refused before deadline is written; a too-long timeout still stores the full deadline.
    if (node.IsLinked())
        return false;
    bool fits = Insert(kTimerSend, node, timeoutMs, nullptr, nullptr);
    deadline = now + timeoutMs;
    return fits;
}

int32_t TimerWheel::FindBucketOffset(const TimerNode& node) const
{
    for (uint32_t offset = 0; offset < m_BucketCount; ++offset)
    {
        const Bucket& bucket = m_Buckets[(m_Current + offset) % m_BucketCount];
        for (const TimerNode& head : bucket.heads)
        {
            for (const TimerNode* walk = head.next; walk != &head; walk = walk->next)
            {
                if (walk == &node)
                    return static_cast<int32_t>(offset);
            }
        }
    }
    return -1;
}
} // namespace qnet
