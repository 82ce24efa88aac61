#pragma once

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// An open-addressing hash map: every slot holds the key's 32-bit hash with its two low
// bits cleared (all ones marks an empty slot, all ones minus one a deleted slot) and
// the entry; probing is triangular (1, 2, 3 ... slots further). At most two thirds of
// the slots are used or deleted: when that budget is spent the table doubles if live
// entries fill at least a third of it, else it is rebuilt at the same size (dropping the
// deleted marks). The first table has 64 slots; an empty map owns no storage.
//
// Hasher is a function object giving the 32-bit hash of a key; keys compare with ==.
// Entries are std::pair<Key, Value>; iteration runs in slot order. Not thread-safe.
template<typename Key, typename Value, typename Hasher>
class EngineHashMap
{
public:
    typedef std::pair<Key, Value> value_type;

    explicit EngineHashMap(MemoryLabel label) : m_Label(label) {}
    ~EngineHashMap() { Free(); }
    EngineHashMap(const EngineHashMap&) = delete;
    EngineHashMap& operator=(const EngineHashMap&) = delete;

    size_t size() const { return m_Count; }
    bool empty() const { return m_Count == 0; }
    size_t bucket_count() const { return m_Capacity; }
    MemoryLabel GetLabel() const { return m_Label; }

    // Releases the storage; the map owns none afterwards.
    void clear() { Free(); }

    // Inserts when the key is absent; a present key keeps its entry. True when inserted.
    bool insert(const value_type& entry)
    {
        const uint32_t hash = StoredHash(entry.first);
        if (Find(entry.first, hash) != nullptr)
            return false;
        if (m_Capacity == 0 || (m_Count + m_Deleted + 1) * 3 > m_Capacity * 2)
            Grow();
        Slot* slot = FreeSlotFor(hash);
        if (slot->hash == kDeleted)
            --m_Deleted;
        slot->hash = hash;
        new (&slot->entry) value_type(entry);
        ++m_Count;
        return true;
    }

    // The entry's value, null when the key is absent.
    const Value* find(const Key& key) const
    {
        const Slot* slot = Find(key, StoredHash(key));
        return slot != nullptr ? &slot->entry.second : nullptr;
    }
    Value* find(const Key& key)
    {
        Slot* slot = const_cast<Slot*>(Find(key, StoredHash(key)));
        return slot != nullptr ? &slot->entry.second : nullptr;
    }

    bool erase(const Key& key)
    {
        Slot* slot = const_cast<Slot*>(Find(key, StoredHash(key)));
        if (slot == nullptr)
            return false;
        slot->entry.~value_type();
        slot->hash = kDeleted;
        --m_Count;
        ++m_Deleted;
        return true;
    }

    template<typename SlotType, typename Entry>
    class Iterator
    {
    public:
        Iterator(SlotType* slot, SlotType* end) : m_Slot(slot), m_End(end) { Skip(); }
        Entry& operator*() const { return m_Slot->entry; }
        Entry* operator->() const { return &m_Slot->entry; }
        Iterator& operator++()
        {
            ++m_Slot;
            Skip();
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_Slot == other.m_Slot; }
        bool operator!=(const Iterator& other) const { return m_Slot != other.m_Slot; }

    private:
        void Skip()
        {
            while (m_Slot != m_End && m_Slot->hash >= kDeleted)
                ++m_Slot;
        }
        SlotType* m_Slot;
        SlotType* m_End;
    };

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr uint32_t kDeleted = 0xFFFFFFFEu;
    static constexpr size_t kFirstCapacity = 64;

    struct Slot
    {
        uint32_t hash;
        union
        {
            value_type entry;
        };
        Slot() : hash(kEmpty) {}
        ~Slot() {}
    };

public:
    typedef Iterator<Slot, value_type> iterator;
    typedef Iterator<const Slot, const value_type> const_iterator;
    iterator begin() { return iterator(m_Slots, m_Slots + m_Capacity); }
    iterator end() { return iterator(m_Slots + m_Capacity, m_Slots + m_Capacity); }
    const_iterator begin() const { return const_iterator(m_Slots, m_Slots + m_Capacity); }
    const_iterator end() const { return const_iterator(m_Slots + m_Capacity, m_Slots + m_Capacity); }

private:
    static uint32_t StoredHash(const Key& key) { return Hasher()(key) & ~3u; }

    const Slot* Find(const Key& key, uint32_t hash) const
    {
        if (m_Capacity == 0)
            return nullptr;
        const size_t mask = m_Capacity - 1;
        size_t index = hash & mask;
        for (size_t step = 1; step <= m_Capacity; ++step)
        {
            const Slot& slot = m_Slots[index];
            if (slot.hash == kEmpty)
                return nullptr;
            if (slot.hash == hash && slot.entry.first == key)
                return &slot;
            index = (index + step) & mask;
        }
        return nullptr;
    }

    Slot* FreeSlotFor(uint32_t hash)
    {
        const size_t mask = m_Capacity - 1;
        size_t index = hash & mask;
        for (size_t step = 1;; ++step)
        {
            Slot& slot = m_Slots[index];
            if (slot.hash >= kDeleted)
                return &slot;
            index = (index + step) & mask;
        }
    }

    void Grow()
    {
        size_t capacity = kFirstCapacity;
        if (m_Capacity != 0)
            capacity = m_Count * 3 >= m_Capacity ? m_Capacity * 2 : m_Capacity;
        Slot* old = m_Slots;
        const size_t oldCapacity = m_Capacity;
        m_Slots = static_cast<Slot*>(NewWithLabel(sizeof(Slot) * capacity, m_Label, alignof(Slot), __FILE__, __LINE__));
        for (size_t i = 0; i < capacity; ++i)
            new (&m_Slots[i]) Slot();
        m_Capacity = capacity;
        m_Deleted = 0;
        for (size_t i = 0; i < oldCapacity; ++i)
        {
            Slot& slot = old[i];
            if (slot.hash >= kDeleted)
                continue;
            Slot* target = FreeSlotFor(slot.hash);
            target->hash = slot.hash;
            new (&target->entry) value_type(std::move(slot.entry));
            slot.entry.~value_type();
        }
        if (old != nullptr)
            FreeWithLabel(old, m_Label);
    }

    void Free()
    {
        for (size_t i = 0; i < m_Capacity; ++i)
            if (m_Slots[i].hash < kDeleted)
                m_Slots[i].entry.~value_type();
        if (m_Slots != nullptr)
            FreeWithLabel(m_Slots, m_Label);
        m_Slots = nullptr;
        m_Capacity = 0;
        m_Count = 0;
        m_Deleted = 0;
    }

    Slot* m_Slots = nullptr;
    size_t m_Capacity = 0;
    size_t m_Count = 0;
    size_t m_Deleted = 0;
    MemoryLabel m_Label;
};
