/*
 * Imitates a slow, lossy link by parking copies of packets on timer wheels. SimulatePacket draws
 * loss and delay, copies the packet into a pool element and links it into a slot of the chosen
 * wheel. TakeDueSlot and TakeDuePackets later unlink whole slots as the clock passes them, and the
 * caller holds that list until ReleaseParkedPackets returns it to the pool. The wheels share one
 * pool, slot count and resolution, but each has its own clock, which only the take calls advance.
 */
#include "Modules/transport/NetworkSimulator.h"

#include "Modules/transport/TransportClock.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>
#include <cstring>

namespace qnet
{
namespace
{
// The longest packet behind the head, rounded up to 16 bytes: the pool aligns only
// the first element of a chunk, the others lie whole element sizes after it.
int PoolElementSize(size_t maxPacketLength)
{
    // Adding 15 and clearing the low four bits rounds up: 1500 + 160 + 15 = 1675 becomes 1664.
    return static_cast<int>((maxPacketLength + ParkedPacket::kParkedHeadLength + 15) & ~static_cast<size_t>(15));
}

// Whole pages that hold 'poolCount' elements. A count of 0 would give a page smaller
// than a long packet's element: one element at least.
int PoolChunkSize(size_t maxPacketLength, uint32_t poolCount)
{
    size_t count = poolCount > 0 ? poolCount : 1;
    // The added page covers the remainder of the division: 10 elements of 1664 bytes are 16640,
    // which gives 4 + 1 pages, or 20480 bytes.
    return static_cast<int>((count * static_cast<size_t>(PoolElementSize(maxPacketLength)) / 4096 + 1) * 4096);
}
} // namespace

NetworkSimulator::NetworkSimulator(size_t maxPacketLength, uint32_t poolCount, uint32_t resolution, uint32_t maxDelay,
    uint32_t now)
    : m_MaxPacketLength(maxPacketLength),
      m_Pool(kMemQnet, false, "SimPacketPool", PoolElementSize(maxPacketLength), PoolChunkSize(maxPacketLength, poolCount), 16),
      m_Resolution(resolution > 0 ? resolution : 1),
      m_MaxDelay(maxDelay)
{
    // A maximum delay of 200 at resolution 10 gives 21 slots: the current one and 20 ahead. The
    // initializer list has already raised a resolution of 0 to 1, so the division is valid.
    m_SlotCount = m_MaxDelay / m_Resolution + 1;
    for (Wheel& wheel : m_Wheels)
    {
        wheel.heads.resize_initialized(m_SlotCount, true);
        wheel.tails.resize_initialized(m_SlotCount, true);
        wheel.nextSlotTime = now;
    }
}

// The pool frees every element, parked or not.
NetworkSimulator::~NetworkSimulator() = default;

bool NetworkSimulator::SimulatePacket(SimulatedConnection* connection, uint32_t connectionId, const uint8_t* address,
    uint32_t addressLength, const uint8_t* packet, size_t length, uint32_t wheelIndex, uint32_t now)
{
    if (length > m_MaxPacketLength)
    {
        LogMessage(FormatString("packet length too big; packet length {%d}, max length {%zu}", static_cast<int32_t>(length),
                       m_MaxPacketLength)
                       .c_str(),
            0, "", 0, 1);
        return false;
    }
    if (connection == nullptr || wheelIndex >= kWheelCount)
        return false;
    const ConnectionSimulatorConfig& config = connection->config;
    // Scaled to a percentage to match the setting; the strict comparison below keeps a loss of 0
    // from dropping a packet even on a draw of 0.
    float draw = static_cast<float>(TransportRandom()) * 2.3283064e-10f * 100.0f;
    if (config.packetLossPercentage > draw)
        return true;
    bool first = wheelIndex == 0;
    uint32_t minimum = first ? config.outMinDelay : config.inMinDelay;
    uint32_t average = first ? config.outAverageDelay : config.inAverageDelay;
    double u = static_cast<double>(TransportRandom()) / 4294967295.0;
    double spread = static_cast<double>(static_cast<uint32_t>(average - minimum));
    // Turns a uniform draw into an exponential one with mean 1. For a minimum of 20, an average of
    // 50 and u = 0.5 it is about 0.693, so the delay is 20 + 30 * 0.693, cut to 40.
    double exponential = u >= 1.0 ? HUGE_VAL : -std::log(1.0 - u);
    double delayValue = static_cast<double>(minimum) + spread * exponential;
    uint32_t delay = delayValue >= static_cast<double>(m_MaxDelay) ? m_MaxDelay : static_cast<uint32_t>(delayValue);
    m_LastDelay = delay;
    // Less than one slot of delay cannot be represented, so at resolution 10 a delay of 9 leaves
    // the packet to the caller.
    if (delay / m_Resolution == 0)
        return false;
    uint32_t& lastDue = connection->lastDue[first ? 0 : 1];
    uint32_t due = now + delay;
    if (lastDue != 0 && IsTimeAfter(lastDue, due))
        due = lastDue;
    // 0 is reserved for "no packet yet", so a due time that wraps to exactly 0 is remembered as 1.
    lastDue = due != 0 ? due : 1;

    ParkedPacket* parked = static_cast<ParkedPacket*>(m_Pool.Allocate());
    if (parked == nullptr)
        return false;
    // Clears the head only; 'next' must be null because TakeDuePackets walks the list until it
    // finds a null.
    memset(static_cast<void*>(parked), 0, ParkedPacket::kParkedHeadLength);
    uint32_t copied = addressLength < sizeof(parked->address) ? addressLength : static_cast<uint32_t>(sizeof(parked->address));
    memcpy(parked->address, address, copied);
    parked->addressLength = copied;
    parked->connectionId = connectionId;
    parked->length = static_cast<uint32_t>(length);
    if (length > 0)
        memcpy(parked->Bytes(), packet, length);

    // The slot is chosen by the due time against the wheel's own clock, so that a
    // packet held back to an earlier packet's due time lands in that packet's slot
    // (behind it) rather than in an earlier one.
    Wheel& wheel = m_Wheels[wheelIndex];
    // At least one slot ahead, never the current one. Rounding up keeps a packet from leaving
    // early: with nextSlotTime 1000, resolution 10 and due 1025, k is (25 + 9) / 10 = 3, and that
    // slot opens once the clock is past 1030.
    uint32_t k = 1;
    if (IsTimeAfter(due, wheel.nextSlotTime))
        k = (due - wheel.nextSlotTime + m_Resolution - 1) / m_Resolution;
    if (k == 0)
        k = 1;
    // A distance beyond the wheel goes into the farthest slot, just behind the current one in the
    // ring.
    uint32_t slot = k < m_SlotCount ? (wheel.current + k) % m_SlotCount : (wheel.current + m_SlotCount - 1) % m_SlotCount;
    m_LastSlotOffset = (slot + m_SlotCount - wheel.current) % m_SlotCount;
    // An empty slot is recognised by its tail, so head and tail must be cleared together, as
    // TakeDueSlot does.
    if (wheel.tails[slot] == nullptr)
        wheel.heads[slot] = parked;
    else
        wheel.tails[slot]->next = parked;
    wheel.tails[slot] = parked;
    return true;
}

ParkedPacket* NetworkSimulator::TakeDueSlot(uint32_t wheelIndex, uint32_t now)
{
    Wheel& wheel = m_Wheels[wheelIndex];
    if (!IsTimeAfter(now, wheel.nextSlotTime))
        return nullptr;
    ParkedPacket* list = wheel.heads[wheel.current];
    wheel.heads[wheel.current] = nullptr;
    wheel.tails[wheel.current] = nullptr;
    wheel.current = (wheel.current + 1) % m_SlotCount;
    // Moves by one slot rather than to 'now', so a late caller catches up slot by slot and no slot
    // is skipped.
    wheel.nextSlotTime += m_Resolution;
    return list;
}

ParkedPacket* NetworkSimulator::TakeDuePackets(uint32_t wheelIndex, uint32_t now)
{
    ParkedPacket* head = nullptr;
    ParkedPacket* tail = nullptr;
    // One call goes round the wheel at most once, however far the clock has run ahead.
    for (uint32_t step = 0; step < m_SlotCount && IsTimeAfter(now, m_Wheels[wheelIndex].nextSlotTime); ++step)
    {
        ParkedPacket* list = TakeDueSlot(wheelIndex, now);
        if (list == nullptr)
            continue;
        if (tail == nullptr)
            head = list;
        else
            tail->next = list;
        tail = list;
        while (tail->next != nullptr)
            tail = tail->next;
    }
    return head;
}

void NetworkSimulator::ReleaseParkedPackets(ParkedPacket* list)
{
    while (list != nullptr)
    {
        // Read before the element goes back to the pool, after which its memory must not be
        // touched.
        ParkedPacket* next = list->next;
        m_Pool.Deallocate(list);
        list = next;
    }
}
} // namespace qnet
