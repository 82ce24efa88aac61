#pragma once

// A small reader of the profiler's ".raw" data stream for the tests: it walks the
// header and the blocks, joins each writer's payloads in block order and splits them
// into messages. Every check a test needs of the layout is done here; a test reads
// the failures list.

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

struct RawMessage
{
    uint16_t kind = 0;      // message kind, or 0x100 + type for a metadata value
    uint64_t writer = 0;    // thread id of the writer
    size_t blockOrder = 0;  // index of the block (in file order) the message starts in
    uint32_t markerId = 0;
    uint8_t flags = 0;
    uint64_t time = 0;
    uint32_t value = 0;     // frame index, state, word value, allocation size, sample id
    uint32_t value2 = 0;    // shared flag, GPU microseconds
    uint64_t threadId = 0;  // ThreadInfo
    std::string text;       // names, metadata bytes
    std::string text2;
    uint8_t descriptorCount = 0;
};

struct RawBlock
{
    uint32_t index;
    uint64_t writer;
    uint32_t payloadSize;
    size_t fileOffset;
};

class RawReader
{
public:
    static constexpr uint16_t kMetadataBase = 0x100;

    // markerMetadata: how many metadata values follow a SampleBegin of a marker id
    // (taken from MarkerInfo messages as they are read).
    // allowIndexGaps: blocks a stream never received (dropped while it was off) leave
    // gaps in a writer's indexes; otherwise a gap is a failure.
    explicit RawReader(const std::string& bytes, bool allowIndexGaps = false) : m_Bytes(bytes), m_AllowIndexGaps(allowIndexGaps) { Parse(); }

    std::vector<std::string> failures;
    uint32_t magic = 0, version = 0;
    uint64_t numerator = 0, denominator = 0, creatorThread = 0;
    std::vector<RawBlock> blocks;
    std::vector<RawMessage> messages; // in file order of their first block

    size_t Count(uint16_t kind) const
    {
        size_t count = 0;
        for (const RawMessage& m : messages)
            count += m.kind == kind ? 1 : 0;
        return count;
    }

private:
    template<typename T>
    static T Get(const std::string& s, size_t at)
    {
        T value;
        memcpy(&value, s.data() + at, sizeof(T));
        return value;
    }

    void Fail(const std::string& what) { failures.push_back(what); }

    void Parse()
    {
        if (m_Bytes.size() < 36)
        {
            Fail("short header");
            return;
        }
        magic = Get<uint32_t>(m_Bytes, 0);
        if (m_Bytes[4] != 1 || m_Bytes[5] != 0 || Get<uint16_t>(m_Bytes, 6) != 0)
            Fail("header bytes 4-7");
        version = Get<uint32_t>(m_Bytes, 8);
        numerator = Get<uint64_t>(m_Bytes, 12);
        denominator = Get<uint64_t>(m_Bytes, 20);
        creatorThread = Get<uint64_t>(m_Bytes, 28);
        size_t at = 36;
        std::map<uint64_t, uint32_t> nextIndex;
        while (at < m_Bytes.size())
        {
            if (m_Bytes.size() - at < 28 || Get<uint32_t>(m_Bytes, at) != 0xB10C7EADu)
            {
                Fail("bad block head at " + std::to_string(at));
                return;
            }
            RawBlock block{Get<uint32_t>(m_Bytes, at + 4), Get<uint64_t>(m_Bytes, at + 8), Get<uint32_t>(m_Bytes, at + 16), at};
            if (m_Bytes.size() - at < 28 + size_t(block.payloadSize))
            {
                Fail("block past the end");
                return;
            }
            const size_t foot = at + 20 + block.payloadSize;
            if (Get<uint32_t>(m_Bytes, foot) != block.index + 1 || Get<uint32_t>(m_Bytes, foot + 4) != 0xB10CF007u)
                Fail("bad block foot at " + std::to_string(foot));
            if (block.index != nextIndex[block.writer] && !(m_AllowIndexGaps && block.index > nextIndex[block.writer]))
                Fail("block index " + std::to_string(block.index) + " of writer out of order");
            nextIndex[block.writer] = block.index + 1;
            blocks.push_back(block);
            at = foot + 8;
        }
        // Each writer's payload in order, then its messages; messages of a writer are
        // interleaved with others' by the block they start in.
        std::map<uint64_t, std::vector<size_t>> byWriter;
        for (size_t i = 0; i < blocks.size(); ++i)
            byWriter[blocks[i].writer].push_back(i);
        // Walk the blocks in file order, keeping a per-writer cursor so that marker
        // descriptions are known before the samples of later blocks.
        std::map<uint64_t, Cursor> cursors;
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            Cursor& cursor = cursors[blocks[i].writer];
            cursor.blocks.push_back(i);
            ParseAvailable(blocks[i].writer, cursor);
        }
        for (auto& [writer, cursor] : cursors)
            if (cursor.pendingMetadata != 0 || cursor.blockAt < cursor.blocks.size())
                Fail("writer ends inside a message");
    }

    struct Cursor
    {
        std::vector<size_t> blocks;  // blocks of this writer seen so far
        size_t blockAt = 0;          // the block the next message starts in
        size_t offset = 0;           // within that block's payload
        int pendingMetadata = 0;
    };

    size_t Payload(size_t block) const { return blocks[block].fileOffset + 20; }

    // Reads whole messages while they lie in the blocks seen so far.
    void ParseAvailable(uint64_t writer, Cursor& c)
    {
        while (c.blockAt < c.blocks.size())
        {
            const RawBlock& b = blocks[c.blocks[c.blockAt]];
            if (c.offset == b.payloadSize)
            {
                // A byte run that ended exactly at the block's end already moved on.
                ++c.blockAt;
                c.offset = 0;
                continue;
            }
            const size_t base = Payload(c.blocks[c.blockAt]);
            const size_t left = b.payloadSize - c.offset;
            const size_t at = base + c.offset;
            RawMessage m;
            m.writer = writer;
            m.blockOrder = c.blocks[c.blockAt];
            size_t size = 0;
            if (c.pendingMetadata > 0)
            {
                const uint8_t type = uint8_t(m_Bytes[at]);
                m.kind = uint16_t(kMetadataBase + type);
                const size_t fixed = type == 2 || type == 3 || type == 6 ? 5 : type == 4 || type == 5 || type == 7 ? 9 : 0;
                if (fixed != 0)
                {
                    if (left < fixed)
                        return Fail("metadata value split"), void();
                    size = fixed;
                    c.offset += size;
                }
                else
                {
                    if (left < 5)
                        return Fail("metadata head split"), void();
                    uint32_t length = Get<uint32_t>(m_Bytes, at + 1);
                    c.offset += 5;
                    // The bytes may continue in the writer's next blocks.
                    while (length > 0)
                    {
                        if (c.blockAt >= c.blocks.size())
                            return; // wait for the next block (the message is re-read then)
                        const RawBlock& cb = blocks[c.blocks[c.blockAt]];
                        const size_t room = cb.payloadSize - c.offset;
                        const size_t piece = room < length ? room : length;
                        m.text.append(m_Bytes, Payload(c.blocks[c.blockAt]) + c.offset, piece);
                        length -= uint32_t(piece);
                        c.offset += piece;
                        if (length > 0)
                        {
                            ++c.blockAt;
                            c.offset = 0;
                            if (c.blockAt >= c.blocks.size())
                            {
                                // Not yet seen: undo, retry when it arrives.
                                Rewind(c, m.blockOrder, at - base);
                                return;
                            }
                        }
                    }
                }
                --c.pendingMetadata;
                messages.push_back(m);
                continue;
            }
            if (left < 2)
                return Fail("kind split"), void();
            m.kind = Get<uint16_t>(m_Bytes, at);
            switch (m.kind)
            {
            case 0:
                size = 18;
                if (left >= size)
                {
                    m.value = Get<uint32_t>(m_Bytes, at + 2);
                    m.time = Get<uint64_t>(m_Bytes, at + 6);
                    m.value2 = Get<uint32_t>(m_Bytes, at + 14);
                }
                break;
            case 1:
            {
                if (left < 15)
                    return Fail("marker info split"), void();
                const uint32_t n = Get<uint32_t>(m_Bytes, at + 10);
                m.markerId = Get<uint32_t>(m_Bytes, at + 2);
                m.value = Get<uint16_t>(m_Bytes, at + 6);
                m.value2 = Get<uint16_t>(m_Bytes, at + 8);
                if (left < 15 + size_t(n))
                    return Fail("marker info split"), void();
                m.text = m_Bytes.substr(at + 14, n);
                m.descriptorCount = uint8_t(m_Bytes[at + 14 + n]);
                size = 15 + n;
                for (int d = 0; d < m.descriptorCount; ++d)
                {
                    if (left < size + 6)
                        return Fail("marker info split"), void();
                    size += 6 + Get<uint32_t>(m_Bytes, at + size + 2);
                }
                m_MetadataCount[m.markerId] = m.descriptorCount;
                break;
            }
            case 33:
            {
                if (left < 18)
                    return Fail("thread info split"), void();
                m.threadId = Get<uint64_t>(m_Bytes, at + 2);
                m.value2 = Get<uint32_t>(m_Bytes, at + 10);
                const uint32_t g = Get<uint32_t>(m_Bytes, at + 14);
                if (left < 22 + size_t(g))
                    return Fail("thread info split"), void();
                m.text = m_Bytes.substr(at + 18, g);
                const uint32_t t = Get<uint32_t>(m_Bytes, at + 18 + g);
                size = 22 + g + t;
                if (left >= size)
                    m.text2 = m_Bytes.substr(at + 22 + g, t);
                break;
            }
            case 34:
                size = 14;
                if (left >= size)
                {
                    m.value = Get<uint32_t>(m_Bytes, at + 2);
                    m.time = Get<uint64_t>(m_Bytes, at + 6);
                }
                break;
            case 3:
                size = left >= 7 ? 7 + 8 * size_t(uint8_t(m_Bytes[at + 6])) : 7;
                break;
            case 4:
                size = left >= 6 ? 6 + 4 * size_t(Get<uint32_t>(m_Bytes, at + 2)) : 6;
                break;
            case 5:
            case 6:
            case 7:
            {
                // Counted runs: kind 5 has three of 32-bit words and one of bytes.
                const int runs = m.kind == 5 ? 4 : m.kind == 6 ? 2 : 3;
                size = 2;
                for (int r = 0; r < runs && left >= size + 4; ++r)
                {
                    const size_t unit = m.kind == 5 && r < 3 ? 4 : 1;
                    size += 4 + unit * Get<uint32_t>(m_Bytes, at + size);
                }
                if (left < size + 0)
                    break;
                break;
            }
            case 52:
            case 53:
                size = 6;
                if (left >= size)
                    m.value = Get<uint32_t>(m_Bytes, at + 2);
                break;
            case 55:
                size = 11;
                if (left >= size)
                {
                    m.value = Get<uint32_t>(m_Bytes, at + 2);
                    m.value2 = Get<uint32_t>(m_Bytes, at + 6);
                }
                break;
            default:
                if (m.kind < 36 || m.kind > 50)
                    return Fail("unknown kind " + std::to_string(m.kind)), void();
                // Samples: the tests write the 15-byte form, the 19-byte form for
                // kinds 40 and 41 (begin and end carrying a word) and the 16-byte
                // form for kinds 42 and 43 (carrying a byte).
                size = (m.kind == 40 || m.kind == 41) ? 19 : (m.kind == 42 || m.kind == 43) ? 16 : 15;
                if (left >= size)
                {
                    m.flags = uint8_t(m_Bytes[at + 2]);
                    m.markerId = Get<uint32_t>(m_Bytes, at + 3);
                    m.time = Get<uint64_t>(m_Bytes, at + 7);
                    if (size == 19)
                        m.value = Get<uint32_t>(m_Bytes, at + 15);
                    if (size == 16)
                        m.value = uint8_t(m_Bytes[at + 15]);
                }
                break;
            }
            if (left < size)
                return Fail("message of kind " + std::to_string(m.kind) + " split across blocks"), void();
            c.offset += size;
            if (m.kind == 36 || m.kind == 40)
            {
                auto found = m_MetadataCount.find(m.markerId);
                c.pendingMetadata = found != m_MetadataCount.end() ? found->second : 0;
            }
            messages.push_back(m);
        }
    }

    void Rewind(Cursor& c, size_t blockOrder, size_t offset)
    {
        for (size_t i = 0; i < c.blocks.size(); ++i)
            if (c.blocks[i] == blockOrder)
                c.blockAt = i;
        c.offset = offset;
    }

    const std::string& m_Bytes;
    bool m_AllowIndexGaps;
    std::map<uint32_t, int> m_MetadataCount;
};
