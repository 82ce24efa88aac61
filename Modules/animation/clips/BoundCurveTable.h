#pragma once

// All curves of a set of clips bound once: a lookup gives every distinct CurveID a
// dense index in order of first insertion, and BuildBoundCurves binds each entry into
// the element of the same index, noting the topmost transforms the transform curves
// animate. The lookup borrows the CurveIDs' strings and objects (the clips' own).
// Main thread only.

#include "Modules/animation/clips/CurveBinding.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Transform;

class CurveIDLookup
{
public:
    explicit CurveIDLookup(MemoryLabel label);
    ~CurveIDLookup();
    CurveIDLookup(const CurveIDLookup&) = delete;
    CurveIDLookup& operator=(const CurveIDLookup&) = delete;

    // 2048 buckets unless there are as many already.
    void Reserve();
    // The index of an equal entry, or of a new one. The id's hash must be set.
    uint32_t InsertCurve(const CurveID& id);
    // -1 when absent.
    int32_t Find(const CurveID& id) const;
    uint32_t GetCount() const { return m_Count; }
    uint32_t GetBucketCount() const { return m_Mask / 8 + 1; }

    struct Bucket
    {
        uint32_t key;
        CurveID id;
        uint32_t index;
    };
    // Visits the live entries in bucket order.
    template<typename Visitor>
    void ForEach(Visitor&& visit) const
    {
        for (uint32_t i = 0; i < GetBucketCount(); ++i)
            if (m_Buckets[i].key <= kLastLiveKey)
                visit(m_Buckets[i].id, m_Buckets[i].index);
    }

private:
    static constexpr uint32_t kFreeKey = 0xFFFFFFFFu;
    static constexpr uint32_t kDeletedKey = 0xFFFFFFFEu;
    static constexpr uint32_t kLastLiveKey = 0xFFFFFFFDu;
    static bool Matches(const Bucket& bucket, uint32_t key, const CurveID& id);
    void Rebuild(uint32_t newMask);

    Bucket* m_Buckets;
    uint32_t m_Mask = 0;
    uint32_t m_Count = 0;
    uint32_t m_FreeSlots = 0;
    MemoryLabel m_Label;
};

// One element per lookup entry (kind 0 where the binding failed), and the topmost
// animated transforms in depth-first order.
void BuildBoundCurves(const CurveIDLookup& lookup, Transform& root, dynamic_array<BoundCurve>& boundCurves, dynamic_array<Transform*>& animatedTransforms);
