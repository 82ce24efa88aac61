#pragma once

#include "Modules/networking/NetworkViewID.h"

#include <cstdint>
#include <vector>

namespace networking
{
// The bookkeeping of view numbers, handed out in batches: batch b covers the numbers
// b * size up to (b + 1) * size - 1, and batch 0 starts at 1 so that number 0 is
// never handed out. The server records which player owns each batch; a client keeps
// the batches it received. The network manager decides when to call each operation.
class NetworkViewIDAllocator
{
public:
    // Stores the four values and empties the tables. A batch size of 0 or below
    // divides nothing: it is refused, the allocator left as it was.
    bool Reset(int32_t batchSize, int32_t minimumFree, int32_t serverPlayer, int32_t ownPlayer);

    // Records the batch's owner; the new batch's number.
    uint32_t AllocateBatch(int32_t owner);
    // Makes a batch's numbers free here (the server's own batches).
    void AddAvailableBatch(uint32_t batch);
    // A batch received from the server: owned and free here.
    void AddOwnBatch(uint32_t batch);
    // The first free number as an allocated ID; the zero ID when nothing is free.
    NetworkViewID AllocateViewID();
    // The batches needed to bring the free numbers, counting those requested, up to
    // the minimum. A minimum of 0 or below asks for nothing: once the free numbers are
    // used up, allocation fails with its message telling the user to raise the minimum.
    int32_t GetNeededBatchCount() const;
    // Scene IDs belong to the server; a client owns its own batches and gives the
    // rest to the server; the server looks the batch up (-1 beyond its table).
    int32_t FindOwner(const NetworkViewID& viewID) const;

    // Batches asked for and not yet received.
    void AddRequestedBatches(int32_t count) { m_RequestedBatches += count; }
    int32_t GetRequestedBatches() const { return m_RequestedBatches; }
    int32_t GetBatchSize() const { return m_BatchSize; }
    int32_t GetMinimumFree() const { return m_MinimumFree; }
    void SetMinimumFree(int32_t minimum) { m_MinimumFree = minimum; }
    int32_t GetOwnPlayer() const { return m_OwnPlayer; }
    int32_t GetServerPlayer() const { return m_ServerPlayer; }
    // The free numbers, without those requested.
    int64_t GetFreeCount() const;

    // The batches a server hands a new client: (minimum - 1) / batch size + 1, so a
    // minimum of 0 still gives one batch. A minimum far enough below 0 gives none:
    // the count goes on the wire unsigned, so it never falls below 0.
    static int32_t InitialBatchCount(int32_t minimumFree, int32_t batchSize);

private:
    struct Range
    {
        int32_t first;
        int32_t count;
    };
    std::vector<int32_t> m_BatchOwners;
    std::vector<int32_t> m_OwnBatches;
    std::vector<Range> m_FreeRanges;
    int32_t m_BatchSize = 50;
    int32_t m_MinimumFree = 100;
    int32_t m_RequestedBatches = 0;
    int32_t m_OwnPlayer = -1;
    int32_t m_ServerPlayer = 0;
};
} // namespace networking
