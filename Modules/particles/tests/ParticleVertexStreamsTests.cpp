/*
 * Checks how particle vertex stream lists, byte arrays of stream kinds closed by an End entry of
 * 45, are built, resolved into a vertex layout, written as per-particle records and stored. Small
 * helpers turn a list into a layout and read back its resolved kinds, channel widths and raw
 * floats, so most tests compare tables of expected numbers. Layout and writer are tested against
 * the same rules, since a vertex stride that disagreed with the bytes written would shift the
 * streams behind it. The storage tests put another field after the list, so a wrong byte count
 * while reading shows up in that field too.
 */
#include "Modules/particles/renderer/ParticleVertexStreams.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
ParticleVertexLayout Build(const std::vector<int32_t>& values)
{
    // Left uninitialised on purpose of the call below: the setter has to write the entries and the
    // End itself.
    uint8_t list[kParticleStreamListSize];
    SetParticleVertexStreams(list, values.data(), int32_t(values.size()));
    ParticleVertexLayoutInput input;
    input.useCustomVertexStreams = true;
    // The input only points at the local list, so the layout has to be built before this function
    // returns.
    input.customStreams = list;
    ParticleVertexLayout layout;
    BuildParticleVertexLayout(input, layout);
    return layout;
}

// Collects the kinds up to End. The bound on the index comes first in the condition, so a
// completely filled array is not read past its last element.
std::vector<int> Resolved(const ParticleVertexLayout& layout)
{
    std::vector<int> out;
    for (int i = 0; i < kMaxParticleStreams && layout.resolvedStreams[i] != kParticleStreamEnd; ++i)
        out.push_back(layout.resolvedStreams[i]);
    return out;
}

// Gives the number of floats in a channel, or 0 when its mask bit is clear. The channel entry is
// read only when the bit is set, so tests can expect 0 for an absent channel.
uint8_t Dimension(const ParticleVertexLayout& layout, int channel)
{
    return (layout.channelMask & (1u << channel)) != 0 ? layout.channels[channel].dimension : 0;
}

// Copies the bytes instead of casting the pointer, which keeps the read valid for a byte buffer
// whatever the alignment of the offset.
float ReadFloat(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}
}

TEST(ParticleVertexStreams, ListsAndCounts)
{
    uint8_t list[kParticleStreamListSize];
    SetDefaultParticleVertexStreams(list);
    // Includes the byte after End, which must be 0 although the list was not initialised before
    // the call.
    const uint8_t expected[6] = { 0, 1, 3, 4, 45, 0 };
    EXPECT_EQ(0, std::memcmp(expected, list, sizeof(expected)));
    EXPECT_EQ(4, CountParticleVertexStreams(list));

    struct Case
    {
        int32_t count;
        int expectedCount;
        int firstKind;
    };
    // A count of 0 falls back to a single Position entry and does not look at the values, while a
    // negative count leaves an empty list with End in front. Counts above 45 are cut to 45, which
    // leaves the last byte for End.
    const Case cases[] = { { 0, 1, 0 }, { -3, 0, 45 }, { 3, 3, 7 }, { 45, 45, 7 }, { 60, 45, 7 } };
    // Holds as many values as the largest count below, so the request for 60 stays inside the
    // vector.
    std::vector<int32_t> values(60, 7);
    for (const Case& c : cases)
    {
        SetParticleVertexStreams(list, values.data(), c.count);
        EXPECT_EQ(c.expectedCount, CountParticleVertexStreams(list)) << c.count;
        EXPECT_EQ(c.firstKind, list[0]) << c.count;
        EXPECT_EQ(45, list[c.expectedCount]) << c.count;
    }
    // A stored list without End is given one in its last byte.
    std::memset(list, 9, sizeof(list));
    TerminateParticleVertexStreams(list);
    EXPECT_EQ(45, list[45]);
    // The 45 entries before the last byte survive; only that byte is overwritten.
    EXPECT_EQ(45, CountParticleVertexStreams(list));
}

TEST(ParticleVertexStreams, LayoutsSizeTheVertexAndItsChannels)
{
    ParticleVertexLayoutInput billboard;
    ParticleVertexLayout defaults;
    BuildParticleVertexLayout(billboard, defaults);
    // Position 12, normal 12, colour 4 and UV 8 bytes make 36. Only the UV counts as extra, hence
    // 8 in the next check.
    EXPECT_EQ(36, defaults.vertexStride);
    EXPECT_EQ(8, defaults.extraStreamsStride);
    EXPECT_EQ(2, Dimension(defaults, kShaderChannelTexCoord0));
    EXPECT_EQ(3, Dimension(defaults, kShaderChannelNormal));
    EXPECT_NE(0u, defaults.vertexLayoutHash);

    struct Case
    {
        const char* name;
        std::vector<int32_t> kinds;
        uint16_t stride, extra;
        uint8_t texcoord[4];
    };
    // Extra floats are packed in list order into texture coordinates of up to four floats. In the
    // first row UV takes 2 floats and the randoms 4, so 6 floats split as 4 and 2: 24 extra bytes,
    // plus position 12 and colour 4 for a stride of 40. In the second row 2 + 3 + 2 floats split
    // as 4 and 3, so a stream may straddle two channels.
    const Case cases[] = {
        { "colour, uv, four randoms", { 0, 3, 4, 26 }, 40, 24, { 4, 2, 0, 0 } },
        { "uv, size, uv2", { 0, 4, 14, 5 }, 40, 28, { 4, 3, 0, 0 } },
        { "single floats", { 0, 8, 9, 21 }, 24, 12, { 3, 0, 0, 0 } },
    };
    for (const Case& c : cases)
    {
        const ParticleVertexLayout layout = Build(c.kinds);
        EXPECT_EQ(c.stride, layout.vertexStride) << c.name;
        EXPECT_EQ(c.extra, layout.extraStreamsStride) << c.name;
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(c.texcoord[t], Dimension(layout, kShaderChannelTexCoord0 + t)) << c.name << " texcoord " << t;
    }

    // Mesh mode: the mesh's channels; two texture sets make TEXCOORD1 four wide.
    ParticleVertexLayoutInput mesh;
    mesh.renderMode = kParticleRenderModeMesh;
    mesh.hasMesh = true;
    mesh.meshHasNormals = true;
    mesh.meshHasTangents = true;
    mesh.meshUVCount = 2;
    ParticleVertexLayout meshLayout;
    BuildParticleVertexLayout(mesh, meshLayout);
    EXPECT_EQ((std::vector<int> { 0, 1, 3, 4, 5, 2 }), Resolved(meshLayout));
    EXPECT_EQ(2, Dimension(meshLayout, kShaderChannelTexCoord0));
    EXPECT_EQ(4, Dimension(meshLayout, kShaderChannelTexCoord1));
    // The 8 and the last 16 are TEXCOORD0 and TEXCOORD1; the rest is position 12, normal 12,
    // colour 4 and tangent 16, giving 68.
    EXPECT_EQ(8 + 12 + 12 + 4 + 16 + 16, meshLayout.vertexStride);
    EXPECT_EQ(2, meshLayout.uvStreamCount);

    // Noise kinds set their flags; other lists leave them clear.
    const ParticleVertexLayout noisy = Build({ 0, 40, 43 });
    EXPECT_TRUE(noisy.usesNoiseAccumulatedStream);
    EXPECT_TRUE(noisy.usesNoiseLatestStream);
    EXPECT_FALSE(Build({ 0, 4 }).usesNoiseLatestStream);
    EXPECT_NE(noisy.vertexLayoutHash, defaults.vertexLayoutHash);
}

TEST(ParticleVertexStreams, UnknownKindsAreReportedAndSkipped)
{
    LogCapture log;
    const ParticleVertexLayout layout = Build({ 0, 46, 4 });
    EXPECT_EQ(1, log.Count("Unexpected Particle System vertex stream (46)"));
    EXPECT_EQ((std::vector<int> { 0, 46, 4 }), Resolved(layout)) << "kept in the list, with no bytes and no channel";
    // Position 12 and UV 8 only. The list without kind 46 has the same stride, yet its hash must
    // differ, because the unknown entry stays in the resolved list.
    EXPECT_EQ(20, layout.vertexStride);
    EXPECT_NE(Build({ 0, 4 }).vertexLayoutHash, layout.vertexLayoutHash);

    uint8_t list[kParticleStreamListSize];
    const int32_t kinds[] = { 0, 46, 12 };
    SetParticleVertexStreams(list, kinds, 3);
    ParticleArrays arrays;
    arrays.Resize(2);
    // Two records of 4 bytes. Kind 12 fits only if kind 46 takes no space, and the 0xff fill reads
    // as NaN, so the 0 found in the second record must have been written.
    std::vector<uint8_t> buffer(8, 0xff);
    ParticleStreamSlots slots;
    WriteParticleExtraStreams(list, buffer.data(), 4, false, nullptr, arrays, nullptr, slots);
    // The log count accumulates: one report from the layout, one from this pass. Two particles
    // still give one report, so it is made per pass and not per particle.
    EXPECT_EQ(2, log.Count("Unexpected Particle System vertex stream (46)"));
    EXPECT_EQ(0.0f, ReadFloat(buffer.data() + 4));
    // Every writer pass over the built layout's list reports it again.
    WriteParticleExtraStreams(layout.resolvedStreams, buffer.data(), 4, false, nullptr, arrays, nullptr, slots);
    EXPECT_EQ(3, log.Count("Unexpected Particle System vertex stream (46)"));
}

TEST(ParticleVertexStreams, PositionAlwaysLeadsAndNothingPassesSixteenExtraFloats)
{
    // The writers write the position first in every vertex: the layout counts it too.
    const ParticleVertexLayout noPosition = Build({ 3, 4 });
    EXPECT_EQ((std::vector<int> { 0, 3, 4 }), Resolved(noPosition));
    // The position that was added costs 12 bytes, then colour 4 and UV 8.
    EXPECT_EQ(24, noPosition.vertexStride);
    const ParticleVertexLayout positionLater = Build({ 4, 0, 3 });
    EXPECT_EQ((std::vector<int> { 0, 4, 3 }), Resolved(positionLater));

    // Five four-float kinds: the fifth has no texture coordinate left and is left out
    // of the list, the stride and the writers alike.
    const ParticleVertexLayout wide = Build({ 0, 26, 30, 34, 38, 26 });
    EXPECT_EQ((std::vector<int> { 0, 26, 30, 34, 38 }), Resolved(wide));
    // Four texture coordinates of four floats are 16 floats, or 64 bytes, the most that the extra
    // streams can use.
    EXPECT_EQ(64, wide.extraStreamsStride);
    EXPECT_EQ(12 + 64, wide.vertexStride);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(4, Dimension(wide, kShaderChannelTexCoord0 + t)) << t;
    // A smaller kind that still fits after a full record does not either.
    const ParticleVertexLayout full = Build({ 0, 26, 30, 34, 38, 21 });
    EXPECT_EQ(64, full.extraStreamsStride);

    uint8_t list[kParticleStreamListSize];
    const int32_t kinds[] = { 26, 30, 34, 38, 21 };
    SetParticleVertexStreams(list, kinds, 5);
    ParticleArrays arrays;
    arrays.Resize(1);
    arrays.agePercent[0] = 50.0f;
    // Four bytes longer than the one record. Kind 21 would land at offset 64, so an untouched 0xab
    // there shows that the writer drops it just as the layout does.
    std::vector<uint8_t> buffer(68, 0xab);
    ParticleStreamSlots slots;
    WriteParticleExtraStreams(list, buffer.data(), 64, false, nullptr, arrays, nullptr, slots);
    EXPECT_EQ(0xab, buffer[64]);
}

TEST(ParticleVertexStreams, ExtraRecordsHoldEachParticlesValues)
{
    ParticleArrays arrays;
    arrays.Resize(2);
    // The first index is the axis and the second the particle, so these lines set the x size of
    // both particles and the z rotation of the second.
    arrays.startSize[0][0] = 0.5f;
    arrays.startSize[0][1] = 2.0f;
    arrays.rotation[2][1] = 1.25f;
    arrays.agePercent[0] = 40.0f;
    arrays.invStartLifetime[1] = 0.25f;
    arrays.randomSeed[0] = 77;
    const float frames = 4.0f;
    const float sheet[2] = { 0.3f, 1.0f };
    const int32_t kinds[] = { 0, 4, 14, 15, 21, 22, 23, 27, 8, 9, 35 };
    uint8_t list[kParticleStreamListSize];
    SetParticleVertexStreams(list, kinds, int32_t(sizeof(kinds) / sizeof(kinds[0])));
    // UV 8, size 12, rotation, age, inverse lifetime, two randoms, blend, frame 4 each,
    // custom data 4.
    const size_t recordSize = 8 + 12 + 4 * 8 + 4;
    std::vector<uint8_t> buffer(recordSize * 2, 0xcd);
    ParticleStreamSlots slots;
    WriteParticleExtraStreams(list, buffer.data(), recordSize, false, &frames, arrays, sheet, slots);
    // Position adds nothing to the extra record, so its slot and the UV slot both point at offset
    // 0. A kind that is not in the list keeps a null slot.
    EXPECT_EQ(buffer.data(), slots.slots[kParticleStreamPosition]);
    EXPECT_EQ(buffer.data(), slots.slots[kParticleStreamUV]);
    EXPECT_EQ(nullptr, slots.slots[kParticleStreamNormal]);

    const uint8_t* first = buffer.data();
    const uint8_t* second = buffer.data() + recordSize;
    // Without current or 3D sizes the size is the start size three times.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(0.5f, ReadFloat(first + 8 + 4 * k)) << k;
    EXPECT_EQ(1.25f, ReadFloat(second + 20));
    // Age is stored as a percentage but written as a fraction: 40 becomes 0.4.
    EXPECT_FLOAT_EQ(0.4f, ReadFloat(first + 24));
    EXPECT_EQ(0.25f, ReadFloat(second + 28));
    EXPECT_EQ(ParticleStreamRandom(77u + 1068538453u), ReadFloat(first + 32));
    // The 4000000 equals the age percentage 40 times 100000. The random before it depends on the
    // seed alone.
    EXPECT_EQ(ParticleStreamRandom(77u + 4000000u + 1068538453u), ReadFloat(first + 36));
    // The sheet value 0.3 times 4 frames is 1.2: the frame stream keeps 1.2 and the blend stream
    // its fraction 0.2, within a tolerance for rounding. A sheet value of 1.0 gives 4.0 and does
    // not wrap to 0.
    EXPECT_NEAR(0.2f, ReadFloat(first + 40), 1e-5f);
    EXPECT_FLOAT_EQ(1.2f, ReadFloat(first + 44));
    EXPECT_EQ(4.0f, ReadFloat(second + 44));
    EXPECT_EQ(0.0f, ReadFloat(first + 48));

    // Without a sheet-frame array both sheet kinds are 0; the age random follows the age.
    WriteParticleExtraStreams(list, buffer.data(), recordSize, false, &frames, arrays, nullptr, slots);
    EXPECT_EQ(0.0f, ReadFloat(first + 40));
    EXPECT_EQ(0.0f, ReadFloat(second + 44));
    const float before = ReadFloat(first + 36);
    // Even this small step moves the scaled age by at least one, so the age-based random changes
    // while the seed-only one stays the same.
    arrays.agePercent[0] = 40.00002f;
    WriteParticleExtraStreams(list, buffer.data(), recordSize, false, &frames, arrays, nullptr, slots);
    EXPECT_NE(before, ReadFloat(first + 36));
    EXPECT_EQ(ParticleStreamRandom(77u + 1068538453u), ReadFloat(first + 32));
}

namespace
{
// A renderer's stored list between two fields, as the renderer's transfer holds it.
struct StoredStreams
{
    uint8_t streams[kParticleStreamListSize] = {};
    // Differs from the 77 that RawStreams writes, so finding 77 after a read proves that the field
    // came from the stored bytes.
    int32_t after = 1234;

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        ParticleVertexStreamList { streams }.Transfer(transfer, "m_VertexStreams");
        transfer.Transfer(after, "m_MaskInteraction");
    }
};

// The same layout with a stored list of any length.
struct RawStreams
{
    std::vector<uint8_t> entries;
    int32_t after = 77;

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // A local copy, so this type is fit for writing and for describing its tree; reading
        // through it would not fill the entries.
        dynamic_array<uint8_t> list;
        list.assign(entries.data(), entries.data() + entries.size());
        transfer.Transfer(list, "m_VertexStreams");
        // Pads the byte list to the next boundary before the following field. Three entries, for
        // instance, need one byte of padding after them.
        transfer.Align();
        transfer.Transfer(after, "m_MaskInteraction");
    }
};
}

TEST(ParticleVertexStreams, ExtraRecordsStayOnTheStackWhileTheirBytesAndAlignmentFit)
{
    // Records are multiples of 4 bytes and counts of 4 particles: 16 x 124 = 1984 bytes
    // (1999 with the alignment's 15) is the largest buffer on the stack.
    struct Case
    {
        size_t recordSize, count;
        bool onStack;
    };
    // The total size decides, not the record size or the count alone: 16 x 124 and 4 x 496 are
    // both 1984 bytes and stay on the stack, while 16 x 128 and 64 x 32 are both 2048 and do not.
    const Case cases[] = { { 16, 124, true }, { 4, 496, true }, { 16, 128, false }, { 64, 32, false }, { 48, 44, false }, { 8, 4, true } };
    for (const Case& c : cases)
    {
        ParticleExtraRecords records(c.recordSize, c.count);
        const size_t bytes = c.recordSize * c.count;
        EXPECT_EQ(c.onStack, records.IsOnStack()) << bytes << " bytes";
        uint8_t* data = records.data();
        // Stops the test here on a null pointer, because the checks below read and write through
        // it.
        ASSERT_NE(nullptr, data) << bytes << " bytes";
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(data) & 15u) << bytes << " bytes";
        EXPECT_EQ(std::vector<uint8_t>(bytes, 0), std::vector<uint8_t>(data, data + bytes)) << bytes << " bytes";
        // It must come after the check for zeros. It also dirties memory that the next records may
        // reuse, so their own zero check means more.
        std::memset(data, 0xAB, bytes); // the whole size is the buffer's
    }
    // Records without any extra bytes have no buffer, whatever the count, so callers get null.
    ParticleExtraRecords none(0, 64);
    EXPECT_EQ(nullptr, none.data());
}

TEST(ParticleVertexStreams, QueriesReportOnlyTheEntriesBeforeEnd)
{
    // A list without Position reports its own entries, never End.
    uint8_t list[kParticleStreamListSize];
    const int32_t kinds[] = { 3, 4 };
    SetParticleVertexStreams(list, kinds, 2);
    EXPECT_EQ(2, CountParticleVertexStreams(list));
    int32_t out[8] = { -1, -1, -1, -1, -1, -1, -1, -1 };
    EXPECT_EQ(2, GetParticleVertexStreams(list, out, 8));
    EXPECT_EQ(4, out[1]);
    // The untouched -1 shows that End is not copied out. With room for one entry the call below
    // returns 1, the number copied and not the length of the list.
    EXPECT_EQ(-1, out[2]);
    EXPECT_EQ(1, GetParticleVertexStreams(list, out, 1));

    struct Case
    {
        int32_t mask;
        std::vector<int> expected;
    };
    // Mask bits are not stream kinds: 27 has bits 0, 1, 3 and 4 set but yields five kinds, so one
    // bit can add several. An empty mask gives an empty list, without the Position that a count of
    // 0 gives in the setter.
    const Case cases[] = {
        { 27, { 0, 1, 3, 4, 5 } },
        { 1 | (1 << 5) | (1 << 13), { 0, 5, 8, 9, 25, 27 } },
        { 0, {} },
    };
    for (const Case& c : cases)
    {
        BuildParticleVertexStreamsFromMask(list, c.mask);
        std::vector<int> actual;
        for (int i = 0; i < CountParticleVertexStreams(list); ++i)
            actual.push_back(list[i]);
        EXPECT_EQ(c.expected, actual) << c.mask;
    }
}

TEST(ParticleVertexStreams, StoredListsKeepAtMostFortyFiveEntries)
{
    StoredStreams stored;
    SetDefaultParticleVertexStreams(stored.streams);
    const std::vector<uint8_t> bytes = WriteDirect(stored);
    // Count 4, the four entries, then the next field.
    ASSERT_EQ(12u, bytes.size());
    EXPECT_EQ(4, bytes[0]);
    StoredStreams read;
    EXPECT_EQ(bytes.size(), ReadDirect(read, bytes));
    // Compares the whole array, so the bytes after End have to match as well.
    EXPECT_EQ(0, std::memcmp(stored.streams, read.streams, kParticleStreamListSize));

    struct Case
    {
        size_t stored;
        int kept;
    };
    // Covers the largest list that fits, one entry too many, far too many, and a short list that
    // needs padding.
    const Case cases[] = { { 45, 45 }, { 46, 45 }, { 60, 45 }, { 3, 3 } };
    for (const Case& c : cases)
    {
        RawStreams raw;
        raw.entries.assign(c.stored, uint8_t(4));
        const std::vector<uint8_t> rawBytes = WriteDirect(raw);
        for (bool throughTree : { false, true })
        {
            StoredStreams fromRaw;
            const size_t used = throughTree ? ReadThroughTree(fromRaw, "ParticleSystemRenderer", GenerateTree(raw, "ParticleSystemRenderer"), rawBytes)
                                            : ReadDirect(fromRaw, rawBytes);
            // Surplus entries are dropped from the list but still consumed from the data: with 60
            // stored and 45 kept, the reader must pass all 60, or the next field would be read
            // from leftover entries.
            EXPECT_EQ(rawBytes.size(), used) << c.stored;
            EXPECT_EQ(c.kept, CountParticleVertexStreams(fromRaw.streams)) << c.stored;
            EXPECT_EQ(kParticleStreamEnd, fromRaw.streams[c.kept]) << c.stored;
            EXPECT_EQ(77, fromRaw.after) << c.stored << " " << throughTree;
        }
    }
}
