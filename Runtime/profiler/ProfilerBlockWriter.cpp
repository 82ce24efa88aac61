/*
 * Turns profiler messages into bytes inside blocks and frames each block with a head and a foot. A
 * message first reserves an upper bound; if the current block lacks the room, AcquireBlock commits
 * it and starts another, then the fields are copied and the cursor moves past them. CommitBlock
 * completes the head, adds the foot and passes the block to the subclass through ReleaseBlock. A
 * message lies whole in one block, except for the byte runs of WriteMetadataBytes, which may go on
 * into following ones.
 */
#include "Runtime/profiler/ProfilerBlockWriter.h"

#include "Runtime/profiler/ProfilerMarker.h"
#include "Runtime/utilities/EngineString.h"

namespace
{
// The largest piece of a byte run asked for at once: a block never exceeds 8 MiB.
constexpr uint32_t kMaxPieceReservation = uint32_t(ProfilerBlockPool::kMaxBlockBytes) - kProfilerBlockOverhead;
}

void ProfilerBlockWriter::AcquireBlock(uint32_t bytes)
{
    if (m_Block != nullptr && m_Cursor >= m_PayloadStart && m_Cursor <= m_End)
        CommitBlock();
    ProfilerBlock* block = AcquireBlockFromSource(bytes + kProfilerBlockOverhead);
    // The cleared pointers make the next Reserve ask for a block again, so a failure here does not
    // stop later messages.
    if (block == nullptr)
    {
        m_Block = nullptr;
        m_Cursor = m_End = m_PayloadStart = nullptr;
        return;
    }
    uint8_t* data = block->GetData();
    m_Block = block;
    // Space for the foot is held back here, which is why CommitBlock can write it even when the
    // payload is full.
    m_End = data + block->GetCapacity() - kProfilerBlockFootSize;
    uint8_t* out = Put<uint32_t>(data, kProfilerBlockHead);
    out = Put<uint32_t>(out, m_BlockCounter);
    out = Put<uint64_t>(out, m_ThreadId);
    // The payload size is not known yet; CommitBlock fills it in at offset 16, after 4 + 4 + 8
    // bytes.
    out = Put<uint32_t>(out, 0);
    m_PayloadStart = m_Cursor = out;
}

void ProfilerBlockWriter::CommitBlock()
{
    if (m_Block == nullptr || m_Cursor < m_PayloadStart || m_Cursor > m_End)
        return;
    // With a single 15-byte sample the cursor is at offset 35: 15 goes into the head, the foot
    // takes offsets 35 to 42 and the used count becomes 43.
    uint8_t* data = m_Block->GetData();
    Put<uint32_t>(data + 16, uint32_t(m_Cursor - m_PayloadStart));
    ++m_BlockCounter;
    uint8_t* out = Put<uint32_t>(m_Cursor, m_BlockCounter);
    out = Put<uint32_t>(out, kProfilerBlockFoot);
    m_Block->SetUsed(uint32_t(out - data));
    ProfilerBlock* block = m_Block;
    // The writer lets go of the block before ReleaseBlock, after which another thread may own it.
    m_Block = nullptr;
    m_Cursor = m_End = m_PayloadStart = nullptr;
    ReleaseBlock(block);
}

void ProfilerBlockWriter::CommitBlockIfHoldsData()
{
    // The test needs the lock as well, because another thread may commit a shared writer's block
    // in between.
    LockScope lock(*this);
    if (HoldsData())
        CommitBlock();
}

void ProfilerBlockWriter::WriteFrameBoundaryLocked(uint64_t time, uint32_t frameIndex)
{
    // An empty current block is not committed and takes the boundary itself.
    if (HoldsData())
        CommitBlock();
    WriteFields(20, kProfilerMessageFrameBoundary, frameIndex, time);
    CommitBlock();
}

void ProfilerBlockWriter::WriteFrameBoundary(uint64_t time, uint32_t frameIndex)
{
    LockScope lock(*this);
    WriteFrameBoundaryLocked(time, frameIndex);
}

void ProfilerBlockWriter::WriteThreadInfo(const EngineString& groupName, const EngineString& threadName, uint32_t shared)
{
    WriteThreadInfoFor(m_ThreadId, groupName, threadName, shared);
}

void ProfilerBlockWriter::WriteThreadInfoFor(uint64_t threadId, const EngineString& groupName, const EngineString& threadName, uint32_t shared)
{
    LockScope lock(*this);
    const uint32_t g = uint32_t(groupName.size());
    const uint32_t t = uint32_t(threadName.size());
    // The thread named here may differ from the one in the block's head. The 24 bytes cover the
    // id, the shared value and two lengths, 20 in all, plus 4 for the kind.
    WriteFields(24 + g + t, kProfilerMessageThreadInfo, threadId, shared, g, Bytes{groupName.c_str(), g}, t, Bytes{threadName.c_str(), t});
}

void ProfilerBlockWriter::WriteIntArray(const dynamic_array<int32_t>& values)
{
    LockScope lock(*this);
    const uint32_t count = uint32_t(values.size());
    WriteFields(8 + 4 * count, kProfilerMessageIntArray, count, Bytes{values.data(), 4 * size_t(count)});
}

void ProfilerBlockWriter::WriteRecordArrays5(const dynamic_array<uint32_t>& first, const dynamic_array<uint32_t>& second,
    const dynamic_array<uint32_t>& third, const dynamic_array<uint8_t>& bytes)
{
    LockScope lock(*this);
    const uint32_t w1 = uint32_t(first.size()), w2 = uint32_t(second.size()), w3 = uint32_t(third.size());
    const uint32_t n = uint32_t(bytes.size());
    // Each word array is preceded by its element count, not its size in bytes. Arrays of 2, 1 and
    // 0 words with 5 bytes reserve 20 + 12 + 5 = 37.
    WriteFields(20 + 4 * (w1 + w2 + w3) + n, kProfilerMessageRecordArrays5, w1, Bytes{first.data(), 4 * size_t(w1)}, w2,
        Bytes{second.data(), 4 * size_t(w2)}, w3, Bytes{third.data(), 4 * size_t(w3)}, n, Bytes{bytes.data(), n});
}

void ProfilerBlockWriter::WriteRecordArrays6(const dynamic_array<uint8_t>& records, const dynamic_array<uint8_t>& bytes)
{
    LockScope lock(*this);
    const uint32_t n1 = uint32_t(records.size()), n2 = uint32_t(bytes.size());
    WriteFields(12 + n1 + n2, kProfilerMessageRecordArrays6, n1, Bytes{records.data(), n1}, n2, Bytes{bytes.data(), n2});
}

void ProfilerBlockWriter::WriteRecordArrays7(const dynamic_array<uint8_t>& records, const dynamic_array<uint8_t>& bytes, const dynamic_array<uint8_t>& values)
{
    LockScope lock(*this);
    const uint32_t n1 = uint32_t(records.size()), n2 = uint32_t(bytes.size()), n3 = uint32_t(values.size());
    WriteFields(16 + n1 + n2 + n3, kProfilerMessageRecordArrays7, n1, Bytes{records.data(), n1}, n2, Bytes{bytes.data(), n2}, n3,
        Bytes{values.data(), n3});
}

void ProfilerBlockWriter::WriteSampleWithByte(uint16_t kind, uint8_t flags, uint32_t markerId, uint64_t time, uint8_t value)
{
    LockScope lock(*this);
    // The 24 is a bound on a 16-byte message, so a block with 20 bytes left is still replaced.
    WriteFields(24, kind, flags, markerId, time, value);
}

void ProfilerBlockWriter::WriteSampleWithWord(uint16_t kind, uint8_t flags, uint32_t markerId, uint64_t time, uint32_t value)
{
    LockScope lock(*this);
    WriteFields(24, kind, flags, markerId, time, value);
}

void ProfilerBlockWriter::WriteGCAllocation(uint32_t size)
{
    LockScope lock(*this);
    WriteFields(8, kProfilerMessageGCAllocation, size);
}

void ProfilerBlockWriter::WriteGPUSampleBeginLocked(uint32_t sampleId)
{
    WriteFields(8, kProfilerMessageGPUSampleBegin, sampleId);
}

void ProfilerBlockWriter::WriteGPUSampleResult(uint32_t sampleId, uint32_t microseconds, uint8_t kind)
{
    // Only the buffer's own thread collects GPU results: no lock.
    WriteFields(16, kProfilerMessageGPUSampleResult, sampleId, microseconds, kind);
}

void ProfilerBlockWriter::WriteCallstack(uint32_t value, const uint64_t* addresses, uint8_t count)
{
    LockScope lock(*this);
    // The 8-bit count caps the reservation at 12 + 8 * 255 = 2052 bytes.
    WriteFields(12 + 8 * uint32_t(count), kProfilerMessageCallstack, value, count, Bytes{addresses, 8 * size_t(count)});
}

void ProfilerBlockWriter::WriteProfilerState(uint32_t state, uint64_t time, uint32_t frameIndex)
{
    LockScope lock(*this);
    WriteFields(28, kProfilerMessageState, state, time, frameIndex);
}

void ProfilerBlockWriter::WriteMarkerInfo(const ProfilerMarker& marker)
{
    LockScope lock(*this);
    const EngineString& name = marker.GetName();
    const uint32_t n = uint32_t(name.size());
    // The first walk measures and the second writes, so the list must be the same in both or the
    // writes could pass the reserved space. A 6-byte marker name and one description with a 4-byte
    // name reserve 26 + 12 = 38 and write 21 + 10 = 31.
    uint32_t reservation = 20 + n;
    uint32_t descCount = 0;
    for (const ProfilerMarkerMetadataDesc* desc = marker.GetMetadataDescs(); desc != nullptr; desc = desc->next)
    {
        reservation += 8 + uint32_t(desc->name.size());
        ++descCount;
    }
    uint8_t* out = Reserve(reservation);
    if (out == nullptr)
        return;
    out = Put<uint16_t>(out, kProfilerMessageMarkerInfo);
    out = Put<uint32_t>(out, marker.GetId());
    out = Put<uint16_t>(out, marker.GetFlags());
    out = Put<uint16_t>(out, marker.GetCategory());
    out = Put<uint32_t>(out, n);
    out = PutBytes(out, name.c_str(), n);
    out = Put<uint8_t>(out, uint8_t(descCount));
    for (const ProfilerMarkerMetadataDesc* desc = marker.GetMetadataDescs(); desc != nullptr; desc = desc->next)
    {
        out = Put<uint16_t>(out, uint16_t(desc->type));
        out = Put<uint32_t>(out, uint32_t(desc->name.size()));
        out = PutBytes(out, desc->name.c_str(), desc->name.size());
    }
    m_Cursor = out;
}

void ProfilerBlockWriter::WriteMetadataBytes(uint8_t type, const void* bytes, uint32_t length)
{
    LockScope lock(*this);
    uint8_t* out = Reserve(5);
    if (out == nullptr)
        return;
    out = Put<uint8_t>(out, type);
    // This is the length of the whole run; the pieces carry none of their own, so a reader has to
    // join them across blocks.
    m_Cursor = Put<uint32_t>(out, length);
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    uint32_t remaining = length;
    while (remaining > 0)
    {
        // A tail of up to 3 bytes is left unused. A run of 100 bytes with room for 40 puts 40
        // here, then asks for a block for the other 60.
        if (m_Block == nullptr || m_End - m_Cursor < 4)
        {
            AcquireBlock(remaining < kMaxPieceReservation ? remaining : kMaxPieceReservation);
            if (m_Block == nullptr)
                return;
        }
        const uint32_t room = uint32_t(m_End - m_Cursor);
        const uint32_t piece = remaining < room ? remaining : room;
        m_Cursor = PutBytes(m_Cursor, source, piece);
        source += piece;
        remaining -= piece;
    }
}
