#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <type_traits>

// Hands out small integer slots to the members of a manager and keeps, for every slot,
// the registered channels sized and initialised: flag channels (one bit per slot, with
// an optional count of set bits) and value channels (one fixed-size value per slot).
// Allocating a slot sets every channel to its starting value, freeing it sets every
// channel to its freed value; freed slots are reused last-in first-out.
//
// The owner keeps each channel's array pointer (and counter) and reads and writes the
// arrays directly by slot; the table allocates, grows and frees the arrays behind those
// pointers (label Default, alignment 16). Slot i of a flag channel is bit i % 32 of word
// i / 32. Register every channel before the first allocation: a channel starts without
// storage, and the table gives it storage only when it grows. Bits and values of slots
// that were never allocated are not initialised.
//
// Not thread-safe: the owner uses the table from one thread at a time.
class SlotTable
{
public:
    SlotTable();
    // Frees the table's own lists; the channel arrays are freed by removing the
    // channels, which their owners do.
    ~SlotTable();

    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(const SlotTable&) = delete;

    // Registers the flag channel whose word pointer lives at words, with counter
    // counting its set bits. The pointer is set to null and the counter to 0. A channel
    // starting set adds 1 to its counter for every allocated slot.
    void AddFlagChannel(uint32_t** words, int32_t* counter, bool startingValue);
    // The same without a count.
    void AddFlagChannel(uint32_t** words, bool startingValue) { AddFlagChannel(words, nullptr, startingValue); }
    // Registers the value channel whose array pointer lives at array, with values of
    // elementSize bytes: allocationValue is copied into a slot when it is allocated,
    // releaseValue when it is freed (both must outlive the channel). The pointer is set
    // to null.
    void AddValueChannel(int32_t elementSize, void** array, const void* allocationValue, const void* releaseValue);
    template<typename T>
    void AddValueChannel(T** array, const T* allocationValue, const T* releaseValue)
    {
        static_assert(std::is_trivially_copyable<T>::value, "channel values are copied bytewise");
        AddValueChannel(int32_t(sizeof(T)), reinterpret_cast<void**>(array), allocationValue, releaseValue);
    }

    // Frees the channel's array and sets the owner's pointer to null; nothing happens
    // for an address that names no channel.
    void RemoveFlagChannel(uint32_t** words);
    void RemoveValueChannel(void** array);
    template<typename T>
    void RemoveValueChannel(T** array) { RemoveValueChannel(reinterpret_cast<void**>(array)); }

    int32_t Allocate();
    void Free(int32_t slot);

    // 0 <= slot < the slot count; a freed slot stays a valid index.
    bool IsValidIndex(int32_t slot) const { return slot >= 0 && slot < m_Count; }

    // Slots the channel arrays hold.
    int32_t GetCapacity() const { return m_Capacity; }
    // One past the highest slot ever allocated; never lowered.
    int32_t GetCount() const { return m_Count; }

    // Sets length entries to -1.
    static void FillWithMinusOne(int32_t* values, int32_t length);

private:
    struct FlagChannel
    {
        uint32_t** words;
        int32_t* counter;
        bool startingValue;
    };

    struct ValueChannel
    {
        int32_t elementSize;
        void** array;
        const void* allocationValue;
        const void* releaseValue;
    };

    void Grow();

    int32_t m_Capacity;
    int32_t m_Count;
    // Where uncounted flag channels count; nothing reads it.
    int32_t m_SpareCounter;
    dynamic_array<int32_t> m_FreeSlots;
    dynamic_array<FlagChannel> m_FlagChannels;
    dynamic_array<ValueChannel> m_ValueChannels;
};

// A flag channel embedded in its owner: registers itself on construction and removes
// itself on destruction, so it must be destroyed before its table (declare it after
// the table). Not copyable or movable, since the table keeps its address.
class SlotTableFlagChannel
{
public:
    SlotTableFlagChannel(SlotTable& table, bool startingValue, bool counted);
    ~SlotTableFlagChannel();

    SlotTableFlagChannel(const SlotTableFlagChannel&) = delete;
    SlotTableFlagChannel& operator=(const SlotTableFlagChannel&) = delete;

    bool IsSet(int32_t slot) const { return (m_Words[slot / 32] & (1u << (slot % 32))) != 0; }
    // Changes the bit; a counted channel counts the change.
    void Set(int32_t slot, bool value);

    uint32_t* GetWords() { return m_Words; }
    const uint32_t* GetWords() const { return m_Words; }
    // Set bits of a counted channel; 0 for an uncounted one.
    int32_t GetSetCount() const { return m_SetCount; }
    bool IsCounted() const { return m_Counted; }

private:
    SlotTable& m_Table;
    uint32_t* m_Words;
    int32_t m_SetCount;
    bool m_Counted;
};

// A value channel embedded in its owner, with its allocation and release values; the
// same lifetime rules as SlotTableFlagChannel.
template<typename T>
class SlotTableValueChannel
{
public:
    SlotTableValueChannel(SlotTable& table, const T& allocationValue, const T& releaseValue)
        : m_Table(table)
        , m_Values(nullptr)
        , m_AllocationValue(allocationValue)
        , m_ReleaseValue(releaseValue)
    {
        m_Table.AddValueChannel(&m_Values, &m_AllocationValue, &m_ReleaseValue);
    }
    ~SlotTableValueChannel() { m_Table.RemoveValueChannel(&m_Values); }

    SlotTableValueChannel(const SlotTableValueChannel&) = delete;
    SlotTableValueChannel& operator=(const SlotTableValueChannel&) = delete;

    T& operator[](int32_t slot) { return m_Values[slot]; }
    const T& operator[](int32_t slot) const { return m_Values[slot]; }
    T* GetValues() { return m_Values; }
    const T* GetValues() const { return m_Values; }

private:
    SlotTable& m_Table;
    T* m_Values;
    T m_AllocationValue;
    T m_ReleaseValue;
};
