#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// A per-frame statistics record and its compact form: a run of int32 values appended
// to an array. Encodings: byte amounts are held in bytes and written in KiB (shifted
// right by 10, read back times 1024); counts as they are; flags as 0 or 1; wide
// counters truncated to 32 bits and read back sign-extended. The per-class object
// counts are written as the array's size, then {persistent class id, count} for every
// class with a count, then -1; classes the reading engine does not know are skipped.
//
// What each value stands for belongs to whoever fills the record; the order, widths
// and encodings are fixed here.

// The link between the runtime type indices the per-class counts are kept by and the
// persistent class ids they are written with, installed by the type registry when it
// is made. Without it no class count is written and every one read is skipped.
struct ProfilerClassIDs
{
    // The persistent class id of the type at a runtime index; false for no type.
    bool (*persistentIDOfRuntimeIndex)(uint32_t index, int32_t& classID);
    // The runtime index of the type with a persistent class id; false when there is no
    // such type or it has no runtime index.
    bool (*runtimeIndexOfPersistentID)(int32_t classID, uint32_t& index);
};
// Null uninstalls. The functions must stay valid while installed.
void SetProfilerClassIDs(const ProfilerClassIDs* ids);

struct ProfilerFrameStats
{
    enum CounterKind : uint8_t
    {
        kCount,
        kBytes,
        kFlag,
    };
    static constexpr int kCounterPartSize = 51;
    // The kinds of the counter part, in serialization order.
    static const CounterKind kCounterPartKinds[kCounterPartSize];
    static constexpr int kGroupCount = 10;
    // Sizes of the plain counter groups, in serialization order.
    static constexpr int kGroupSizes[kGroupCount] = {15, 29, 19, 20, 3, 45, 13, 18, 18, 16};

    struct CountAndBytes
    {
        int32_t count;
        int64_t bytes;
    };

    explicit ProfilerFrameStats(MemoryLabel label);

    void Write(dynamic_array<int32_t>& out) const;
    // Reads a record written by Write, advancing the cursor.
    void Read(const int32_t*& cursor);

    // Object and memory part.
    int64_t memoryBytes[15];
    CountAndBytes countedBytes[5];
    int32_t objectCounts[4];
    int64_t totalBytes;
    int32_t totalCountA;
    int32_t totalCountB;
    int64_t reservedBytes;
    dynamic_array<int32_t> classCounts; // indexed by runtime type index
    int64_t wideCounters[16];
    // Counter part (kinds in kCounterPartKinds): counts and flags held as int64 too.
    int64_t counterPart[kCounterPartSize];
    // The plain counter groups, concatenated in serialization order.
    int32_t groups[15 + 29 + 19 + 20 + 3 + 45 + 13 + 18 + 18 + 16];
    // Not serialized.
    EngineString text;
    int64_t unserialized[5];
};

void WriteStatsInts(dynamic_array<int32_t>& out, const int32_t* values, size_t count);
void ReadStatsInts(const int32_t*& cursor, int32_t* values, size_t count);
struct ProfilerStatsTriple
{
    int32_t values[3];
};
void WriteStatsTriple(dynamic_array<int32_t>& out, const ProfilerStatsTriple& triple);
void ReadStatsTriple(const int32_t*& cursor, ProfilerStatsTriple& triple);
// The bytes and their terminator in length / 4 + 1 words, zero after the terminator.
void WriteStatsString(dynamic_array<int32_t>& out, const char* text);
