// The dynamic-batch index copies: moved indices, strip joins and winding repeats.

#include "Runtime/GfxDevice/DynamicBatchCopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Each expected list shows the move baseVertex - firstVertex applied to each index, plus what
// strips add. In the first case the move is 95, so 5, 6, 7 become 100, 101, 102. The join puts 42
// and 100 in front, and the odd count repeats 102 at the end, giving six indices.
TEST(BatchIndexCopy, IndicesMoveToTheBaseVertexWithStripJoinsAndRepeats)
{
    struct Case
    {
        const char* what;
        std::vector<uint16_t> source;
        uint32_t firstVertex, baseVertex;
        bool strip;
        std::vector<uint16_t> written;
    };
    const Case cases[] = {
        {"a strip after earlier indices ending in 42", {5, 6, 7}, 5, 100, true, {42, 100, 100, 101, 102, 102}},
        {"the first strip: no join", {5, 6, 7}, 5, 0, true, {0, 1, 2, 2}},
        {"a list", {5, 6, 7}, 5, 0, false, {0, 1, 2}},
        {"a list after others: no join", {0, 1, 2, 3}, 0, 300, false, {300, 301, 302, 303}},
        {"a negative move in both halves", {900, 901, 1000, 65535}, 900, 10, false, {10, 11, 110, 64645}},
        {"an even strip: no repeat", {3, 4, 5, 6}, 3, 8, true, {42, 8, 8, 9, 10, 11}},
        {"nothing", {}, 0, 100, true, {}},
    };
    for (const Case& c : cases)
    {
        // The batch so far ends in 42.
        std::vector<uint16_t> destination(16, 0xEEEE);
        // Sits just before the output, where a join finds the previous index; the first strip must
        // ignore it.
        destination[0] = 42;
        // An odd byte offset into the source buffer: the copy reads unaligned words.
        std::vector<uint8_t> bytes(1 + 2 * c.source.size() + 2);
        // An empty vector's data may be null, which memcpy does not accept even for zero bytes.
        if (!c.source.empty())
            memcpy(bytes.data() + 1, c.source.data(), 2 * c.source.size());
        const uint32_t written = CopyBatchIndices(destination.data() + 1, bytes.data(), 1, uint32_t(c.source.size()),
            c.firstVertex, c.baseVertex, c.strip);
        // Fatal on mismatch, because the count bounds the range compared next.
        ASSERT_EQ(written, c.written.size()) << c.what;
        EXPECT_EQ(std::vector<uint16_t>(destination.begin() + 1, destination.begin() + 1 + written), c.written) << c.what;
        EXPECT_EQ(destination[1 + written], 0xEEEE) << c.what << ": nothing past the count";
    }
}

// Three indices are padded to 0, 1, 2, 2. The join 2, 3 then brings the position to 6, so the
// second strip starts at an even place and keeps its winding; ten indices in all.
TEST(BatchIndexCopy, AppendedStripsJoinAndKeepTheirWinding)
{
    std::vector<uint16_t> destination(16, 0);
    uint32_t position = 0;
    const uint16_t first[] = {0, 1, 2};
    const uint16_t second[] = {3, 4, 5, 6};
    AppendStripIndices(destination.data(), position, first, 3, true);
    AppendStripIndices(destination.data(), position, second, 4, true);
    EXPECT_EQ(std::vector<uint16_t>(destination.begin(), destination.begin() + position),
        (std::vector<uint16_t>{0, 1, 2, 2, 2, 3, 3, 4, 5, 6}));
    // Starting over on the same buffer: older values remain past the position, but the comparison
    // stops there.
    position = 0;
    AppendStripIndices(destination.data(), position, first, 3, false);
    AppendStripIndices(destination.data(), position, second, 4, false);
    EXPECT_EQ(std::vector<uint16_t>(destination.begin(), destination.begin() + position), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6}));
}
}
