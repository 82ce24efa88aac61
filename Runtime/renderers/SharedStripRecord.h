#pragma once

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryLabel.h"

#include <atomic>
#include <cstdint>
#include <new>

// The counting and copy-on-write of a record the strip renderers share with the frame's
// geometry jobs (the line parameters, a line's positions, a trail's points): the
// renderer holds one reference, every job in flight one more, and a writer first calls
// MakeUnique. Only the count is touched by several threads; the last Release destroys
// the record, from any thread. T derives from SharedStripRecord<T> and has a
// constructor from its label and a copy constructor, each giving one reference, that
// this class may reach.
template<class T>
struct SharedStripRecord
{
    MemoryLabel memoryLabel;
    std::atomic<int32_t> refCount;

    // A new record (label `label`, 16-byte aligned) with one reference.
    static T* Create(MemoryLabel label) { return new (MallocWithLabel(sizeof(T), 16, label)) T(label); }
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last destroys the record.
    void Release()
    {
        if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        const MemoryLabel label = memoryLabel;
        T* record = static_cast<T*>(this);
        record->~T();
        FreeWithLabel(record, label);
    }
    // After the call `record` names a record with one reference and the same contents;
    // the old record is never modified (a job may still read it).
    static void MakeUnique(T*& record)
    {
        if (record->refCount.load(std::memory_order_acquire) == 1)
            return;
        T* copy = new (MallocWithLabel(sizeof(T), 16, record->memoryLabel)) T(*record);
        record->Release();
        record = copy;
    }

protected:
    explicit SharedStripRecord(MemoryLabel label) : memoryLabel(label), refCount(1) {}
    SharedStripRecord(const SharedStripRecord& other) : memoryLabel(other.memoryLabel), refCount(1) {}
    SharedStripRecord& operator=(const SharedStripRecord&) = delete;
};
