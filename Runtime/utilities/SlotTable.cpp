/*
 * Hands out slot numbers and keeps the per-slot arrays that owners read through their own
 * pointers. The table stores the addresses of those pointers, so Grow can move an array and the
 * owner finds the new one; a pointer value copied out earlier may go stale. Allocate takes a freed
 * slot or the next new one, then writes the starting values into each channel. Free writes the
 * freed values and queues the slot for reuse. SlotTableFlagChannel ties a channel's registration
 * to its own lifetime.
 */
#include "Runtime/utilities/SlotTable.h"

#include "Runtime/memory/Allocation.h"

#include <cstring>

namespace
{
constexpr size_t kChannelAlignment = 16;

int32_t FlagWordCount(int32_t capacity)
{
    // Rounds up to whole words: 32 slots need 1 word, 33 need 2.
    return capacity > 0 ? (capacity + 31) / 32 : 0;
}
}

SlotTable::SlotTable()
    : m_Capacity(0)
    , m_Count(0)
    , m_SpareCounter(0)
    , m_FreeSlots(kMemDynamicArray)
    , m_FlagChannels(kMemDynamicArray)
    , m_ValueChannels(kMemDynamicArray)
{
}

SlotTable::~SlotTable() = default;

void SlotTable::AddFlagChannel(uint32_t** words, int32_t* counter, bool startingValue)
{
    FlagChannel channel;
    channel.words = words;
    // Uncounted channels share the spare counter, so Allocate and Free can count without testing
    // for null.
    channel.counter = counter != nullptr ? counter : &m_SpareCounter;
    channel.startingValue = startingValue;
    m_FlagChannels.push_back(channel);
    *words = nullptr;
    *channel.counter = 0;
}

void SlotTable::AddValueChannel(int32_t elementSize, void** array, const void* allocationValue, const void* releaseValue)
{
    ValueChannel channel;
    channel.elementSize = elementSize;
    channel.array = array;
    channel.allocationValue = allocationValue;
    channel.releaseValue = releaseValue;
    m_ValueChannels.push_back(channel);
    *array = nullptr;
}

void SlotTable::RemoveFlagChannel(uint32_t** words)
{
    for (size_t i = 0; i < m_FlagChannels.size(); ++i)
    {
        if (m_FlagChannels[i].words != words)
            continue;
        FreeWithLabel(*words, kMemDefault);
        *words = nullptr;
        // The last channel fills the gap, so registration order is not kept; channels do not
        // depend on each other.
        m_FlagChannels[i] = m_FlagChannels.back();
        m_FlagChannels.pop_back();
        return;
    }
}

void SlotTable::RemoveValueChannel(void** array)
{
    for (size_t i = 0; i < m_ValueChannels.size(); ++i)
    {
        if (m_ValueChannels[i].array != array)
            continue;
        FreeWithLabel(*array, kMemDefault);
        *array = nullptr;
        m_ValueChannels[i] = m_ValueChannels.back();
        m_ValueChannels.pop_back();
        return;
    }
}

void SlotTable::Grow()
{
    const int32_t oldWords = FlagWordCount(m_Capacity);
    const int32_t newCapacity = m_Capacity <= 0 ? 1 : m_Capacity * 2;
    const int32_t newWords = FlagWordCount(newCapacity);

    // Capacity doubles from 1, but the flag arrays change size only with the word count:
    // capacities 1 to 32 take 1 word, 64 takes 2.
    if (newWords != oldWords)
    {
        for (FlagChannel& channel : m_FlagChannels)
            *channel.words = static_cast<uint32_t*>(ReallocWithLabel(*channel.words, size_t(newWords) * sizeof(uint32_t), kChannelAlignment, kMemDefault, 0, "", __LINE__));
    }
    for (ValueChannel& channel : m_ValueChannels)
        *channel.array = ReallocWithLabel(*channel.array, size_t(newCapacity) * size_t(channel.elementSize), kChannelAlignment, kMemDefault, 0, "", __LINE__);

    m_Capacity = newCapacity;
}

int32_t SlotTable::Allocate()
{
    int32_t slot;
    if (!m_FreeSlots.empty())
    {
        // A freed slot lies below m_Count, so its storage already exists and no growth is needed.
        slot = m_FreeSlots.back();
        m_FreeSlots.pop_back();
    }
    else
    {
        slot = m_Count;
        if (slot >= m_Capacity)
            Grow();
        ++m_Count;
    }

    // Slot 37 is bit 5 of word 1: 37 % 32 = 5 and 37 / 32 = 1.
    const uint32_t mask = 1u << (slot % 32);
    for (FlagChannel& channel : m_FlagChannels)
    {
        uint32_t& word = (*channel.words)[slot / 32];
        // Both branches write the bit, because a word fresh from Grow has no defined contents.
        if (channel.startingValue)
        {
            ++*channel.counter;
            word |= mask;
        }
        else
        {
            word &= ~mask;
        }
    }
    for (ValueChannel& channel : m_ValueChannels)
    {
        char* values = static_cast<char*>(*channel.array);
        memcpy(values + size_t(slot) * size_t(channel.elementSize), channel.allocationValue, size_t(channel.elementSize));
    }
    return slot;
}

void SlotTable::Free(int32_t slot)
{
    const uint32_t mask = 1u << (slot % 32);
    for (FlagChannel& channel : m_FlagChannels)
    {
        uint32_t& word = (*channel.words)[slot / 32];
        // Goes by the bit's present state, not by startingValue, since the owner may have changed
        // it after Allocate.
        if ((word & mask) != 0)
            --*channel.counter;
        word &= ~mask;
    }
    for (ValueChannel& channel : m_ValueChannels)
    {
        char* values = static_cast<char*>(*channel.array);
        memcpy(values + size_t(slot) * size_t(channel.elementSize), channel.releaseValue, size_t(channel.elementSize));
    }
    // The slot must be allocated at this point: the list is not searched, and each entry in it is
    // handed out once.
    m_FreeSlots.push_back(slot);
}

void SlotTable::FillWithMinusOne(int32_t* values, int32_t length)
{
    // Filling bytes works because -1 has all bits set: four 0xFF bytes make one int32_t of -1.
    if (length > 0)
        memset(values, 0xFF, size_t(length) * sizeof(int32_t));
}

SlotTableFlagChannel::SlotTableFlagChannel(SlotTable& table, bool startingValue, bool counted)
    : m_Table(table)
    , m_Words(nullptr)
    , m_SetCount(0)
    , m_Counted(counted)
{
    if (counted)
        m_Table.AddFlagChannel(&m_Words, &m_SetCount, startingValue);
    else
        m_Table.AddFlagChannel(&m_Words, startingValue);
}

SlotTableFlagChannel::~SlotTableFlagChannel()
{
    if (m_Counted)
        m_Table.RemoveFlagChannel(&m_Words);
    else
        m_Table.RemoveFlagChannel(&m_Words);
}

void SlotTableFlagChannel::Set(int32_t slot, bool value)
{
    const uint32_t mask = 1u << (slot % 32);
    uint32_t& word = m_Words[slot / 32];
    const bool wasSet = (word & mask) != 0;
    // Leaving early when the bit already has the value keeps m_SetCount equal to the number of set
    // bits.
    if (value == wasSet)
        return;
    if (value)
        word |= mask;
    else
        word &= ~mask;
    if (m_Counted)
        m_SetCount += value ? 1 : -1;
}
