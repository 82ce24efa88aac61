/*
 * Hands out view numbers from a list of free ranges and works out which player a number belongs
 * to. Multiplying a batch's index by the batch size gives its first number, and dividing by the
 * same size in FindOwner leads back to the batch. The tables therefore have a meaning only for the
 * size they were filled under, and Reset replaces the size and clears them together.
 */
#include "Modules/networking/NetworkViewIDAllocator.h"

#include <algorithm>

namespace networking
{
bool NetworkViewIDAllocator::Reset(int32_t batchSize, int32_t minimumFree, int32_t serverPlayer, int32_t ownPlayer)
{
    if (batchSize <= 0)
        return false;
    m_BatchSize = batchSize;
    m_MinimumFree = minimumFree;
    m_ServerPlayer = serverPlayer;
    m_OwnPlayer = ownPlayer;
    m_RequestedBatches = 0;
    m_BatchOwners.clear();
    m_OwnBatches.clear();
    m_FreeRanges.clear();
    return true;
}

uint32_t NetworkViewIDAllocator::AllocateBatch(int32_t owner)
{
    // The index in the table is the batch's number, so entries must keep their places; the first
    // batch after a Reset is 0.
    m_BatchOwners.push_back(owner);
    return uint32_t(m_BatchOwners.size() - 1);
}

void NetworkViewIDAllocator::AddAvailableBatch(uint32_t batch)
{
    // With a size of 50, batch 0 gives 49 numbers, 1 to 49, and batch 1 gives 50 to 99.
    if (batch == 0)
        m_FreeRanges.push_back({1, m_BatchSize - 1});
    else
        m_FreeRanges.push_back({int32_t(batch * uint32_t(m_BatchSize)), m_BatchSize});
}

void NetworkViewIDAllocator::AddOwnBatch(uint32_t batch)
{
    m_OwnBatches.push_back(int32_t(batch));
    m_FreeRanges.push_back({int32_t(batch * uint32_t(m_BatchSize)), m_BatchSize});
}

NetworkViewID NetworkViewIDAllocator::AllocateViewID()
{
    // Ranges that hold nothing (a batch of size 1 given as batch 0) are passed over.
    while (!m_FreeRanges.empty() && m_FreeRanges.front().count <= 0)
        m_FreeRanges.erase(m_FreeRanges.begin());
    if (m_FreeRanges.empty())
        return NetworkViewID();
    Range& range = m_FreeRanges.front();
    NetworkViewID viewID;
    viewID.id = uint32_t(range.first);
    ++range.first;
    // The erase invalidates 'range', which must not be used after it.
    if (--range.count == 0)
        m_FreeRanges.erase(m_FreeRanges.begin());
    return viewID;
}

int64_t NetworkViewIDAllocator::GetFreeCount() const
{
    int64_t free = 0;
    for (const Range& range : m_FreeRanges)
        free += std::max(range.count, 0);
    return free;
}

int32_t NetworkViewIDAllocator::GetNeededBatchCount() const
{
    const int64_t minimum = m_MinimumFree;
    const int64_t free = GetFreeCount() + int64_t(m_RequestedBatches) * m_BatchSize;
    if (free >= minimum)
        return 0;
    // Division rounded up: with a minimum of 100, 30 free and a size of 50, 69 / 50 + 1 gives 2
    // batches.
    return int32_t((minimum - free - 1) / m_BatchSize + 1);
}

int32_t NetworkViewIDAllocator::FindOwner(const NetworkViewID& viewID) const
{
    if (viewID.kind == 1)
        return m_ServerPlayer;
    const uint32_t batch = viewID.id / uint32_t(m_BatchSize);
    if (!m_OwnBatches.empty())
        return std::find(m_OwnBatches.begin(), m_OwnBatches.end(), int32_t(batch)) != m_OwnBatches.end() ? m_OwnPlayer
                                                                                                         : m_ServerPlayer;
    return batch < m_BatchOwners.size() ? m_BatchOwners[batch] : -1;
}

int32_t NetworkViewIDAllocator::InitialBatchCount(int32_t minimumFree, int32_t batchSize)
{
    // The divisor is at least 1, so a zero size cannot divide by zero. A minimum of -100 with size
    // 50 gives -2 + 1 = -1, raised to 0.
    const int64_t batches = (int64_t(minimumFree) - 1) / std::max(batchSize, 1) + 1;
    return int32_t(std::max<int64_t>(batches, 0));
}
} // namespace networking
