/*
 * Builds synthetic palette-compressed textures, serialises them into a Huffman-coded container,
 * and separately packs the raw GPU blocks the same image describes. MakeCrunchTestImage fills the
 * palettes and the per-block indices into them. WriteCrunchTestData delta-codes the palettes, has
 * a level writer turn block indices into tagged symbols, builds one set of prefix codes over all
 * levels, and lays the sections out behind a big-endian header. ExpectedCrunchBlocks goes from the
 * image straight to block bytes and uses none of the bit-writing code, so its result is
 * independent of the container.
 */
#include "Runtime/textures/tests/CrunchTestWriter.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

namespace
{
// Formats in this range take the ETC paths: one endpoint colour per palette entry and an optional
// second entry per block. The others use the DXT paths, where one colour entry holds both
// endpoints.
bool CrunchTestIsEtc(uint32_t format)
{
    return format >= 10 && format <= 12;
}

// Bytes in one 4 × 4 block. Formats that carry a single 8-byte part (colour only or one alpha
// channel) give 8, the rest 16.
uint32_t CrunchTestBlockBytes(uint32_t format)
{
    return (format == 0 || format == 9 || format == 10 || format == 11) ? 8 : 16;
}

// Packs values most significant bit first: Put(5, 3) appends 1, 0, 1. Nothing is aligned between
// calls, so fields run across byte borders until Finish pads the last byte.
class CrunchBitWriter
{
public:
    void Put(uint32_t value, uint32_t bits)
    {
        for (uint32_t i = bits; i-- > 0;)
        {
            // Bits enter at the bottom and move up, so the first bit put into a byte ends as its
            // top bit. The cast drops anything shifted past bit 7.
            m_Byte = uint8_t(m_Byte << 1 | ((value >> i) & 1));
            if (++m_Count == 8)
            {
                m_Bytes.push_back(m_Byte);
                m_Byte = 0;
                m_Count = 0;
            }
        }
    }
    std::vector<uint8_t> Finish()
    {
        // Zero padding goes through Put so that the eighth bit flushes the byte. With 3 bits
        // pending, 5 zeros are added.
        if (m_Count != 0)
            Put(0, 8 - m_Count);
        // A final byte so that no section is empty.
        if (m_Bytes.empty())
            m_Bytes.push_back(0);
        // The buffer is moved out, so a writer is finished after this call and is not meant to
        // take more bits.
        return std::move(m_Bytes);
    }

private:
    std::vector<uint8_t> m_Bytes;
    uint8_t m_Byte = 0;
    // Bits held in m_Byte and not yet pushed. It stays within 0 to 7 between calls, because Put
    // flushes at 8.
    uint32_t m_Count = 0;
};

// A canonical prefix code over the symbols a stream uses, lengths from their counts
// (Huffman, at most 16 bits; a fixed length when that would be longer).
struct CrunchTestCode
{
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;

    // Counts the symbols, builds a Huffman tree to get the lengths, then derives the codes from
    // the lengths alone. That is why Transmit need only send lengths. Both arrays are indexed by
    // symbol and reach from 0 to the largest symbol used; unused symbols keep length 0.
    explicit CrunchTestCode(const std::vector<uint32_t>& symbols)
    {
        uint32_t n = 1;
        for (uint32_t s : symbols)
            n = std::max(n, s + 1);
        std::vector<uint64_t> counts(n, 0);
        for (uint32_t s : symbols)
            ++counts[s];
        // An empty stream still gets a valid one-symbol code for symbol 0, so it can be
        // transmitted like the others.
        if (symbols.empty())
            counts[0] = 1;
        lengths.assign(n, 0);
        typedef std::pair<uint64_t, int32_t> Node;
        // Min-heap on (count, node index). The index breaks ties between equal counts, which makes
        // the tree the same on each run.
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
        // Tree as parent links, -1 marking a root. Leaves are added first, in symbol order, so
        // leaf k is node k and leafOf[k] is its symbol; joined nodes follow after them.
        std::vector<int32_t> parent;
        for (uint32_t s = 0; s < n; ++s)
        {
            if (counts[s] != 0)
            {
                queue.push({counts[s], int32_t(parent.size())});
                parent.push_back(-1);
            }
        }
        std::vector<uint32_t> leafOf;
        for (uint32_t s = 0; s < n; ++s)
            if (counts[s] != 0)
                leafOf.push_back(s);
        // Joins the two rarest nodes until one root is left. With a single used symbol the loop
        // never runs.
        while (queue.size() > 1)
        {
            const Node a = queue.top();
            queue.pop();
            const Node b = queue.top();
            queue.pop();
            const int32_t node = int32_t(parent.size());
            parent.push_back(-1);
            parent[size_t(a.second)] = node;
            parent[size_t(b.second)] = node;
            queue.push({a.first + b.first, node});
        }
        uint32_t longest = 0;
        for (size_t leaf = 0; leaf < leafOf.size(); ++leaf)
        {
            uint32_t depth = 0;
            // The depth of a leaf is the number of links up to the root, which is its code length.
            for (int32_t at = int32_t(leaf); parent[size_t(at)] >= 0; at = parent[size_t(at)])
                ++depth;
            // A lone symbol is its own root at depth 0, yet it needs a length of at least 1, since
            // 0 means unused.
            lengths[leafOf[leaf]] = uint8_t(std::max(depth, 1u));
            longest = std::max(longest, depth);
        }
        // Falls back to the smallest equal length that can number all used symbols: 5 used symbols
        // get 3 bits, as 4 < 5 <= 8.
        if (longest > 16)
        {
            uint32_t bits = 1;
            while ((1u << bits) < leafOf.size())
                ++bits;
            for (uint32_t s : leafOf)
                lengths[s] = uint8_t(bits);
        }
        // Canonical numbering: codes rise with length, then with symbol, and the shift after each
        // length keeps shorter codes from being prefixes of longer ones. Lengths {2, 1, 2} give
        // symbol 1 the code 0, symbol 0 the code 10 and symbol 2 the code 11.
        codes.assign(n, 0);
        uint32_t code = 0;
        for (uint32_t len = 1; len <= 16; ++len)
        {
            for (uint32_t s = 0; s < n; ++s)
                if (lengths[s] == len)
                    codes[s] = code++;
            code <<= 1;
        }
    }

    // The symbol must be among those the code was built from. An unused symbol below the array
    // size has length 0 and would write no bits at all; a larger one would index past the arrays.
    void Put(CrunchBitWriter& bits, uint32_t symbol) const { bits.Put(codes[symbol], lengths[symbol]); }

    // The code lengths, runs folded, with a fixed 5-bit code-length code.
    void Transmit(CrunchBitWriter& bits) const
    {
        const uint32_t n = uint32_t(lengths.size());
        // The symbol count has 14 bits, so the largest symbol must stay below 16383.
        bits.Put(n, 14);
        // Gives all 21 code-length symbols the length 5. Canonical codes of one equal length are
        // just the symbol numbers, so the lines below can write a symbol directly as a 5-bit
        // value. Symbols 0 to 16 are lengths, and 17 to 20 are run commands.
        bits.Put(21, 5);
        for (int i = 0; i < 21; ++i)
            bits.Put(5, 3);
        for (uint32_t at = 0; at < n;)
        {
            uint32_t run = 1;
            while (at + run < n && lengths[at + run] == lengths[at])
                ++run;
            // Runs of zeros: 18 covers 11 to 138 with 7 extra bits, 17 covers 3 to 10 with 3. A
            // run of 150 becomes 18 for 138 zeros, then 18 again for the remaining 12 with extra
            // value 1.
            if (lengths[at] == 0 && run >= 11)
            {
                run = std::min(run, 138u);
                bits.Put(18, 5);
                bits.Put(run - 11, 7);
            }
            else if (lengths[at] == 0 && run >= 3)
            {
                run = std::min(run, 10u);
                bits.Put(17, 5);
                bits.Put(run - 3, 3);
            }
            else
            {
                // A length is written out once before it can be repeated. Then 20 repeats it 7 to
                // 70 times and 19 repeats it 3 to 6 times, so eight equal lengths become the
                // literal plus 20 with extra value 0. One or two zeros also come here and go out
                // singly.
                bits.Put(lengths[at], 5);
                run = 1;
                uint32_t repeats = 0;
                while (at + 1 + repeats < n && lengths[at + 1 + repeats] == lengths[at])
                    ++repeats;
                if (lengths[at] != 0 && repeats >= 7)
                {
                    repeats = std::min(repeats, 70u);
                    bits.Put(20, 5);
                    bits.Put(repeats - 7, 6);
                    run += repeats;
                }
                else if (lengths[at] != 0 && repeats >= 3)
                {
                    repeats = std::min(repeats, 6u);
                    bits.Put(19, 5);
                    bits.Put(repeats - 3, 2);
                    run += repeats;
                }
            }
            at += run;
        }
    }
};

// A section's symbols in order, each tagged with the stream (code) it belongs to.
struct CrunchTestStream
{
    std::vector<std::pair<uint32_t, uint32_t>> symbols;
    void Add(uint32_t code, uint32_t symbol) { symbols.push_back({code, symbol}); }
    std::vector<uint32_t> Of(uint32_t code) const
    {
        std::vector<uint32_t> out;
        for (const auto& s : symbols)
            if (s.first == code)
                out.push_back(s.second);
        return out;
    }
};

// Section bytes: the codes of streams 0 to codeCount - 1, then the symbols.
std::vector<uint8_t> WriteCrunchTestSection(const CrunchTestStream& stream, uint32_t codeCount)
{
    CrunchBitWriter bits;
    std::vector<CrunchTestCode> codes;
    for (uint32_t c = 0; c < codeCount; ++c)
    {
        codes.emplace_back(stream.Of(c));
        codes.back().Transmit(bits);
    }
    for (const auto& s : stream.symbols)
        codes[s.first].Put(bits, s.second);
    return bits.Finish();
}

// Tags for the symbols of a level, also used as indices into the shared codes. The two alpha
// channels of a block share kAlphaDelta and kAlphaSelector.
enum CrunchTestModel : uint32_t
{
    kReference,
    kColorDelta,
    kAlphaDelta,
    kColorSelector,
    kAlphaSelector,
    kModelCount
};

// Distance from one palette index forward to another, modulo the palette size, so it is never
// negative: from 8 to 1 in a palette of 10 is 3. The size must not be zero and from must not
// exceed it.
uint32_t CrunchTestWrap(uint32_t to, uint32_t from, uint32_t size)
{
    return (to + size - from) % size;
}

// Blocks are stored row by row with partial blocks rounded up, so a width of 12 has 3 columns.
// Coordinates past the edge clamp to the last column or row, which lets the level writers walk a
// grid rounded up to even and repeat the border blocks as padding.
const CrunchTestBlock& CrunchTestBlockAt(const CrunchTestImage& image, uint32_t level, uint32_t face, uint32_t x, uint32_t y)
{
    const uint32_t w = std::max(1u, image.width >> level);
    const uint32_t h = std::max(1u, image.height >> level);
    const uint32_t bx = (w + 3) / 4;
    const uint32_t by = (h + 3) / 4;
    return image.blocks[level][face][std::min(y, by - 1) * bx + std::min(x, bx - 1)];
}

// Compares all three indices, even ones the format does not use. A mismatch in an unused one
// merely makes the block send explicit deltas, which still give the right endpoints.
bool CrunchTestSameEndpoints(const CrunchTestBlock& a, const CrunchTestBlock& b)
{
    return a.color == b.color && a.alpha0 == b.alpha0 && a.alpha1 == b.alpha1;
}

// Walks the blocks in raster order and writes, per block, any endpoint deltas and then the
// selectors. Each 2 × 2 group first sends one symbol that says which blocks can reuse endpoints.
void WriteCrunchTestDxtLevel(const CrunchTestImage& image, uint32_t level, CrunchTestStream& out)
{
    const uint32_t f = image.format;
    const bool color = f <= 6;
    const bool alpha0 = f >= 2;
    const bool alpha1 = f == 7 || f == 8;
    const uint32_t nc = uint32_t(image.colorEndpoints.size());
    const uint32_t na = uint32_t(image.alphaEndpoints.size());
    const uint32_t w = std::max(1u, image.width >> level);
    const uint32_t h = std::max(1u, image.height >> level);
    // Rounds the block counts up to even so that each 2 × 2 group is complete: 3 columns become 4.
    const uint32_t gx = ((w + 3) / 4 + 1) & ~1u;
    const uint32_t gy = ((h + 3) / 4 + 1) & ~1u;
    // The block written last, in raster order. It carries on across rows and faces but starts
    // afresh for each level.
    CrunchTestBlock running;
    // Two rows of references. The symbol of a group is sent with its top row, so the values for
    // the bottom row wait here until that row is walked.
    std::vector<uint32_t> refs(gx * 2);
    for (uint32_t face = 0; face < image.faces; ++face)
    {
        for (uint32_t y = 0; y < gy; ++y)
        {
            for (uint32_t x = 0; x < gx; ++x)
            {
                const CrunchTestBlock& b = CrunchTestBlockAt(image, level, face, x, y);
                if ((y & 1) == 0 && (x & 1) == 0)
                {
                    // References of the 2 × 2 group: the previous block's endpoints
                    // (1) along the top row, the block above (2) along the bottom.
                    const CrunchTestBlock& b10 = CrunchTestBlockAt(image, level, face, x + 1, y);
                    const CrunchTestBlock& b01 = CrunchTestBlockAt(image, level, face, x, y + 1);
                    const CrunchTestBlock& b11 = CrunchTestBlockAt(image, level, face, x + 1, y + 1);
                    const uint32_t r00 = CrunchTestSameEndpoints(b, running) ? 1 : 0;
                    const uint32_t r10 = CrunchTestSameEndpoints(b10, b) ? 1 : 0;
                    const uint32_t r01 = CrunchTestSameEndpoints(b01, b) ? 2 : 0;
                    const uint32_t r11 = CrunchTestSameEndpoints(b11, b10) ? 2 : 0;
                    // Two bits per block, in the order top left, bottom left, top right, bottom
                    // right. If all four share the previous endpoints the symbol is 1 + 8 + 16 +
                    // 128 = 153.
                    out.Add(kReference, r00 | r01 << 2 | r10 << 4 | r11 << 6);
                    refs[x] = r00;
                    refs[x + 1] = r10;
                    refs[gx + x] = r01;
                    refs[gx + x + 1] = r11;
                }
                const uint32_t reference = refs[((y & 1) != 0 ? gx : 0) + x];
                if (reference == 0)
                {
                    if (color)
                        out.Add(kColorDelta, CrunchTestWrap(b.color, running.color, nc));
                    if (alpha0)
                        out.Add(kAlphaDelta, CrunchTestWrap(b.alpha0, running.alpha0, na));
                    if (alpha1)
                        out.Add(kAlphaDelta, CrunchTestWrap(b.alpha1, running.alpha1, na));
                }
                // Updated even when the endpoints were reused, since the next delta is taken from
                // the block just before it, including one that copied from above.
                running = b;
                if (color)
                    out.Add(kColorSelector, b.colorSelector);
                if (alpha0)
                    out.Add(kAlphaSelector, b.alphaSelector0);
                if (alpha1)
                    out.Add(kAlphaSelector, b.alphaSelector1);
            }
        }
    }
}

// Unlike the DXT writer it sends endpoint deltas for each block and uses the reference symbol only
// for the second-endpoint flags.
void WriteCrunchTestEtcLevel(const CrunchTestImage& image, uint32_t level, CrunchTestStream& out)
{
    const bool alpha = image.format == 12;
    const uint32_t nc = uint32_t(image.colorEndpoints.size());
    const uint32_t na = uint32_t(image.alphaEndpoints.size());
    const uint32_t w = std::max(1u, image.width >> level);
    const uint32_t h = std::max(1u, image.height >> level);
    const uint32_t gx = ((w + 3) / 4 + 1) & ~1u;
    const uint32_t gy = ((h + 3) / 4 + 1) & ~1u;
    // Last colour and alpha indices sent. They persist across faces and return to 0 at each level.
    uint32_t c = 0, a0 = 0;
    std::vector<uint32_t> stored(gx);
    // 0 means one endpoint, 1 a second one with flip, 2 a second one without. Flip is therefore
    // carried only by blocks that have a second endpoint.
    auto secondBits = [](const CrunchTestBlock& b) { return b.hasSecond ? (b.flip ? 1u : 2u) : 0u; };
    for (uint32_t face = 0; face < image.faces; ++face)
    {
        for (uint32_t y = 0; y < gy; ++y)
        {
            for (uint32_t x = 0; x < gx; ++x)
            {
                const CrunchTestBlock& b = CrunchTestBlockAt(image, level, face, x, y);
                uint32_t second = secondBits(b);
                if ((y & 1) == 0)
                {
                    const uint32_t below = secondBits(CrunchTestBlockAt(image, level, face, x, y + 1));
                    stored[x] = below;
                    // One symbol on each even row serves a block and the one below it, in bits 4
                    // to 5 and 6 to 7. The odd row sends none and reads its flags from stored.
                    out.Add(kReference, (second & 3) << 4 | (below & 3) << 6);
                }
                else
                {
                    second = stored[x];
                }
                out.Add(kColorDelta, CrunchTestWrap(b.color, c, nc));
                c = b.color;
                if (alpha)
                {
                    out.Add(kAlphaDelta, CrunchTestWrap(b.alpha0, a0, na));
                    a0 = b.alpha0;
                }
                out.Add(kColorSelector, b.colorSelector);
                if (alpha)
                    out.Add(kAlphaSelector, b.alphaSelector0);
                if (second != 0)
                {
                    // The second colour is a delta from the block's first, and the next block
                    // continues from the second. With 8 entries and c = 2, colours 5 and 1 send 3
                    // and then 4.
                    out.Add(kColorDelta, CrunchTestWrap(b.color1, c, nc));
                    c = b.color1;
                }
            }
        }
    }
}

// Overwrites bytes that must already exist and silently drops value bits above count bytes.
void CrunchTestPutBE(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * (count - 1 - i)));
}

// Bitwise CRC-16, top bit first, polynomial 0x1021, start 0xFFFF, result inverted. Bits shifted
// above bit 15 are never tested and fall away in the final cast.
uint16_t CrunchTestCrc16(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= uint32_t(p[i]) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return uint16_t(~crc);
}
} // namespace

// Each image palette needs its endpoints and selectors filled together, because the emptiness of
// the endpoint list decides whether either section is built.
std::vector<uint8_t> WriteCrunchTestData(const CrunchTestImage& image)
{
    const bool etc = CrunchTestIsEtc(image.format);
    const bool eac = image.format == 12;
    // Colour endpoints, colour selectors, alpha endpoints, alpha selectors: the same order as
    // counts and the header entries below.
    std::vector<std::vector<uint8_t>> palettes(4);
    if (!image.colorEndpoints.empty())
    {
        CrunchTestStream s;
        uint32_t prev = 0;
        for (uint32_t e : image.colorEndpoints)
        {
            if (etc)
            {
                // Four 5-bit fields, one per byte, each sent as a difference modulo 32: from 30 to
                // 2 is 4.
                for (int k = 0; k < 4; ++k)
                    s.Add(0, (((e >> (8 * k)) & 31) - ((prev >> (8 * k)) & 31)) & 31);
            }
            else
            {
                // Shift and mask of the 5, 6 and 5-bit fields, low colour first. The 6-bit fields
                // use code 1 because their differences reach 63 instead of 31.
                const uint32_t fields[6][2] = {{11, 31}, {5, 63}, {0, 31}, {27, 31}, {21, 63}, {16, 31}};
                for (const auto& field : fields)
                    s.Add(field[1] == 63 ? 1 : 0, (((e >> field[0]) & field[1]) - ((prev >> field[0]) & field[1])) & field[1]);
            }
            prev = e;
        }
        palettes[0] = WriteCrunchTestSection(s, etc ? 1 : 2);
        CrunchTestStream sel;
        uint32_t prevSel = 0;
        for (uint32_t raster : image.colorSelectors)
        {
            // Selectors are sent as the XOR with the previous entry, in nibbles from the lowest,
            // so unchanged nibbles become 0.
            for (int j = 0; j < 8; ++j)
                sel.Add(0, ((raster ^ prevSel) >> (4 * j)) & 15);
            prevSel = raster;
        }
        palettes[1] = WriteCrunchTestSection(sel, 1);
    }
    if (!image.alphaEndpoints.empty())
    {
        CrunchTestStream s;
        uint32_t pa = 0, pb = 0;
        for (uint16_t e : image.alphaEndpoints)
        {
            s.Add(0, ((e & 255u) - pa) & 255);
            s.Add(0, ((e >> 8u) - pb) & 255);
            pa = e & 255u;
            pb = e >> 8u;
        }
        palettes[2] = WriteCrunchTestSection(s, 1);
        CrunchTestStream sel;
        uint64_t prev = 0;
        for (uint64_t raster : image.alphaSelectors)
        {
            // Either way the 48 bits go out as eight 6-bit groups from the lowest upwards.
            if (eac)
            {
                for (int k = 0; k < 8; ++k)
                    sel.Add(0, uint32_t(((raster ^ prev) >> (6 * k)) & 63));
            }
            else
            {
                for (int half = 0; half < 2; ++half)
                    for (int j = 0; j < 24; j += 6)
                        sel.Add(0, uint32_t(((raster ^ prev) >> (24 * half + j)) & 63));
            }
            prev = raster;
        }
        palettes[3] = WriteCrunchTestSection(sel, 1);
    }

    std::vector<CrunchTestStream> levelStreams(image.levels);
    // Pools the symbols of all levels, so the shared codes have an entry for whatever any single
    // level will write.
    CrunchTestStream all;
    for (uint32_t level = 0; level < image.levels; ++level)
    {
        if (etc)
            WriteCrunchTestEtcLevel(image, level, levelStreams[level]);
        else
            WriteCrunchTestDxtLevel(image, level, levelStreams[level]);
        all.symbols.insert(all.symbols.end(), levelStreams[level].symbols.begin(), levelStreams[level].symbols.end());
    }
    // The shared codes of every level, in the tables section.
    std::vector<CrunchTestCode> codes;
    for (uint32_t m = 0; m < kModelCount; ++m)
        codes.emplace_back(all.Of(m));
    CrunchBitWriter tableBits;
    // The order of the codes in the section is set here and differs from the enum: colour delta
    // and selector come before alpha delta. Codes for an absent palette are left out.
    codes[kReference].Transmit(tableBits);
    if (!image.colorEndpoints.empty())
    {
        codes[kColorDelta].Transmit(tableBits);
        codes[kColorSelector].Transmit(tableBits);
    }
    if (!image.alphaEndpoints.empty())
    {
        codes[kAlphaDelta].Transmit(tableBits);
        codes[kAlphaSelector].Transmit(tableBits);
    }
    const std::vector<uint8_t> tables = tableBits.Finish();
    std::vector<std::vector<uint8_t>> levels;
    for (const CrunchTestStream& stream : levelStreams)
    {
        CrunchBitWriter bits;
        for (const auto& s : stream.symbols)
            codes[s.first].Put(bits, s.second);
        levels.push_back(bits.Finish());
    }

    // The fixed part is 70 bytes, followed by a 4-byte offset per level: 3 levels make 82.
    const uint32_t headerSize = 70 + 4 * image.levels;
    std::vector<uint8_t> out(headerSize, 0);
    out[0] = 0x48;
    out[1] = 0x78;
    CrunchTestPutBE(out, 2, headerSize, 2);
    CrunchTestPutBE(out, 12, image.width, 2);
    CrunchTestPutBE(out, 14, image.height, 2);
    out[16] = uint8_t(image.levels);
    out[17] = uint8_t(image.faces);
    out[18] = uint8_t(image.format);
    CrunchTestPutBE(out, 25, image.userData0, 4);
    CrunchTestPutBE(out, 29, 0, 4);
    CrunchTestPutBE(out, 65, uint32_t(tables.size()), 2);
    // Each section's offset is the output size at that moment, so it must be stored before the
    // section is appended.
    CrunchTestPutBE(out, 67, uint32_t(out.size()), 3);
    out.insert(out.end(), tables.begin(), tables.end());
    const uint32_t counts[4] = {uint32_t(image.colorEndpoints.size()), uint32_t(image.colorSelectors.size()),
        uint32_t(image.alphaEndpoints.size()), uint32_t(image.alphaSelectors.size())};
    for (int p = 0; p < 4; ++p)
    {
        // An absent palette leaves its 8-byte header entry at zero.
        if (counts[p] == 0)
            continue;
        CrunchTestPutBE(out, size_t(33 + 8 * p), uint32_t(out.size()), 3);
        CrunchTestPutBE(out, size_t(36 + 8 * p), uint32_t(palettes[size_t(p)].size()), 3);
        CrunchTestPutBE(out, size_t(39 + 8 * p), counts[p], 2);
        out.insert(out.end(), palettes[size_t(p)].begin(), palettes[size_t(p)].end());
    }
    for (uint32_t level = 0; level < image.levels; ++level)
    {
        CrunchTestPutBE(out, 70 + 4 * level, uint32_t(out.size()), 4);
        out.insert(out.end(), levels[level].begin(), levels[level].end());
    }
    // These three go last and in this order: the data checksum needs all sections in place, and
    // the header checksum covers everything from byte 6 on, including the file size and the data
    // checksum.
    CrunchTestPutBE(out, 6, uint32_t(out.size()), 4);
    CrunchTestPutBE(out, 10, CrunchTestCrc16(out.data() + headerSize, out.size() - headerSize), 2);
    CrunchTestPutBE(out, 4, CrunchTestCrc16(out.data() + 6, headerSize - 6), 2);
    return out;
}

// Deterministic: the same arguments give the same image. paletteSize must not be zero, as it is
// the divisor for the block indices.
CrunchTestImage MakeCrunchTestImage(uint32_t format, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces,
    uint32_t paletteSize)
{
    CrunchTestImage image;
    image.format = format;
    image.width = width;
    image.height = height;
    image.levels = levels;
    image.faces = faces;
    const bool etc = CrunchTestIsEtc(format);
    const bool color = format <= 6 || etc;
    const bool alpha = (format >= 2 && format <= 9) || format == 12;
    for (uint32_t i = 0; i < paletteSize; ++i)
    {
        if (color)
        {
            image.colorEndpoints.push_back(etc ? ((7 + i) & 31) | ((3 * i) & 31) << 8 | ((20 + 5 * i) & 31) << 16 | (i & 7) << 24
                                               : ((0xF800u + 0x21u * i) & 0xFFFFu) | ((0x07E0u + 0x43u * i) & 0xFFFFu) << 16);
            image.colorSelectors.push_back(0xE4E4E4E4u ^ (i * 0x9E3779B9u));
        }
        if (alpha)
        {
            image.alphaEndpoints.push_back(uint16_t((200 + 7 * i) & 255) | uint16_t(((13 * i) & 255) << 8));
            // The mask keeps 48 bits, 3 for each of 16 texels.
            image.alphaSelectors.push_back((0x0000FAC688FAC688ull ^ (uint64_t(i) * 0x9E3779B97F4A7C15ull)) & 0xFFFFFFFFFFFFull);
        }
    }
    for (uint32_t level = 0; level < levels; ++level)
    {
        const uint32_t bx = (std::max(1u, width >> level) + 3) / 4;
        const uint32_t by = (std::max(1u, height >> level) + 3) / 4;
        image.blocks.emplace_back();
        for (uint32_t face = 0; face < faces; ++face)
        {
            std::vector<CrunchTestBlock> blocks(bx * by);
            for (uint32_t i = 0; i < blocks.size(); ++i)
            {
                // Selectors jump by 7 from block to block, while endpoints change only every third
                // block, so runs of blocks share endpoints and the DXT writer produces reuse
                // references as well as deltas.
                const uint32_t v = (i * 7 + face * 3 + level) % paletteSize;
                const uint32_t u = (i / 3 + face) % paletteSize;
                blocks[i].color = uint16_t(u);
                blocks[i].colorSelector = uint16_t(v);
                blocks[i].alpha0 = uint16_t(u);
                blocks[i].alpha1 = uint16_t((u + 1) % paletteSize);
                blocks[i].alphaSelector0 = uint16_t(v);
                blocks[i].alphaSelector1 = uint16_t((v + 1) % paletteSize);
                // Every third block gets a second colour: block 1 without flip, block 4 with it,
                // block 7 without.
                if (etc && i % 3 == 1)
                {
                    blocks[i].hasSecond = true;
                    blocks[i].color1 = uint16_t(v);
                    blocks[i].flip = (i % 2) == 0;
                }
            }
            image.blocks.back().push_back(blocks);
        }
    }
    return image;
}

namespace
{
void CrunchTestPutLE(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// DXT5 alpha block: endpoints, then texel i's index at bits 3i of the 48-bit field.
void ExpectedAlphaBlock(std::vector<uint8_t>& out, uint16_t endpoints, uint64_t linear)
{
    // Palette selectors count along the ramp from one endpoint to the other, whereas DXT5 numbers
    // the endpoints 0 and 1 and the steps between them from 2. So 7 becomes 1 and 1 becomes 2.
    static const uint8_t kIndex[8] = {0, 2, 3, 4, 5, 6, 7, 1};
    uint64_t field = 0;
    for (int i = 0; i < 16; ++i)
        field |= uint64_t(kIndex[(linear >> (3 * i)) & 7]) << (3 * i);
    CrunchTestPutLE(out, endpoints, 2);
    CrunchTestPutLE(out, field, 6);
}

// ETC1 block from two 5-bit colours, as the standard layout has it.
void ExpectedEtcBlock(std::vector<uint8_t>& out, uint32_t e0, uint32_t e1, bool flip, uint32_t linear)
{
    int diff[3];
    // One mode bit serves the whole block, so all three channels must differ by -4 to 3 before any
    // byte can be written.
    bool differential = true;
    for (int k = 0; k < 3; ++k)
    {
        diff[k] = int((e1 >> (8 * k)) & 255) - int((e0 >> (8 * k)) & 255);
        differential = differential && diff[k] >= -4 && diff[k] <= 3;
    }
    for (int k = 0; k < 3; ++k)
    {
        const uint32_t c0 = (e0 >> (8 * k)) & 255;
        const uint32_t c1 = (e1 >> (8 * k)) & 255;
        // Differential keeps 5 bits plus a signed 3-bit step: 7 and 8 give 7 << 3 | 1 = 57.
        // Otherwise each colour keeps its top 4 bits: 10 and 20 give 5 << 4 | 10 = 90.
        out.push_back(differential ? uint8_t(c0 << 3 | (uint32_t(diff[k]) & 7)) : uint8_t((c0 >> 1) << 4 | c1 >> 1));
    }
    out.push_back(uint8_t((e0 >> 24) << 5 | (e1 >> 24) << 2 | uint32_t(differential) << 1 | uint32_t(flip)));
    // Selectors run from darkest to brightest, while ETC1 uses the high index bit as the sign and
    // the low bit as the larger step, hence 3, 2, 0, 1.
    static const uint32_t kModifier[4] = {3, 2, 0, 1};
    uint32_t msb = 0, lsb = 0;
    for (uint32_t y = 0; y < 4; ++y)
    {
        for (uint32_t x = 0; x < 4; ++x)
        {
            const uint32_t index = kModifier[(linear >> (2 * (4 * y + x))) & 3];
            // Pixels are numbered down the columns; a block that is not flipped
            // keeps its selectors transposed.
            const uint32_t p = flip ? 4 * x + y : 4 * y + x;
            msb |= (index >> 1) << p;
            lsb |= (index & 1) << p;
        }
    }
    // The two index bits are stored as separate 16-bit planes, high bits first, each with its
    // upper byte first.
    out.push_back(uint8_t(msb >> 8));
    out.push_back(uint8_t(msb));
    out.push_back(uint8_t(lsb >> 8));
    out.push_back(uint8_t(lsb));
}

// EAC alpha block: base and table byte, then 3-bit indices most significant first,
// pixels down the columns (transposed when not flipped).
void ExpectedEacBlock(std::vector<uint8_t>& out, uint16_t endpoints, bool flip, uint64_t linear)
{
    CrunchTestPutLE(out, endpoints, 2);
    uint64_t field = 0;
    for (uint32_t y = 0; y < 4; ++y)
    {
        for (uint32_t x = 0; x < 4; ++x)
        {
            const uint32_t v = uint32_t(linear >> (3 * (4 * y + x))) & 7;
            // In EAC, indices 0 to 3 are the negative steps growing in size, so the lower half is
            // reversed to run from darkest up: 0 becomes 3 and 3 becomes 0.
            const uint32_t index = v < 4 ? v ^ 3 : v;
            const uint32_t p = flip ? 4 * x + y : 4 * y + x;
            // Pixel 0 lands in bits 45 to 47 and pixel 15 in bits 0 to 2.
            field |= uint64_t(index) << (45 - 3 * p);
        }
    }
    for (int i = 5; i >= 0; --i)
        out.push_back(uint8_t(field >> (8 * i)));
}
} // namespace

// Covers only the stored blocks of one face, row by row, without the padding blocks that the level
// writers add.
std::vector<uint8_t> ExpectedCrunchBlocks(const CrunchTestImage& image, uint32_t level, uint32_t face)
{
    std::vector<uint8_t> out;
    const uint32_t f = image.format;
    // The same ramp reordering for DXT1, whose endpoints are indices 0 and 1 with the blends at 2
    // and 3.
    static const uint8_t kDxt1Index[4] = {0, 2, 3, 1};
    for (const CrunchTestBlock& b : image.blocks[level][face])
    {
        const size_t start = out.size();
        if (CrunchTestIsEtc(f))
        {
            if (f == 12)
                ExpectedEacBlock(out, image.alphaEndpoints[b.alpha0], b.flip, image.alphaSelectors[b.alphaSelector0]);
            const uint32_t e0 = image.colorEndpoints[b.color];
            // A block without a second colour passes the first one twice; the differences are then
            // zero, which selects the differential mode.
            ExpectedEtcBlock(out, e0, b.hasSecond ? image.colorEndpoints[b.color1] : e0, b.flip, image.colorSelectors[b.colorSelector]);
        }
        else
        {
            // The alpha part precedes the colour part in a block, so the order of these branches
            // sets the byte layout.
            if (f >= 2)
                ExpectedAlphaBlock(out, image.alphaEndpoints[b.alpha0], image.alphaSelectors[b.alphaSelector0]);
            if (f == 7 || f == 8)
                ExpectedAlphaBlock(out, image.alphaEndpoints[b.alpha1], image.alphaSelectors[b.alphaSelector1]);
            if (f <= 6)
            {
                uint32_t selector = 0;
                const uint32_t linear = image.colorSelectors[b.colorSelector];
                for (int i = 0; i < 16; ++i)
                    selector |= uint32_t(kDxt1Index[(linear >> (2 * i)) & 3]) << (2 * i);
                CrunchTestPutLE(out, image.colorEndpoints[b.color], 4);
                CrunchTestPutLE(out, selector, 4);
            }
        }
        // Fixes each block at its format's size, so that block n starts at n times that size. Any
        // bytes this adds are zero.
        out.resize(start + CrunchTestBlockBytes(f));
    }
    return out;
}
