/*
 * Flattens a statistics record into int32 words and rebuilds it from them. Write and Read walk the
 * same fields in the same order, and the words carry no tags, so a field added, moved or
 * re-encoded in one must change in the other or every later value shifts. Only the class-count
 * list varies in length, and both sides translate its ids through the one installed table. The
 * small helpers at the end append to the same kind of array and advance the same kind of cursor.
 */
#include "Runtime/profiler/ProfilerFrameStats.h"

#include <cstring>

namespace
{
typedef ProfilerFrameStats::CounterKind Kind;
constexpr Kind C = ProfilerFrameStats::kCount;
constexpr Kind B = ProfilerFrameStats::kBytes;
constexpr Kind F = ProfilerFrameStats::kFlag;

// The shift drops the remainder: 1535 bytes is written as 1 and reads back as 1024. Shifting
// unsigned still keeps the sign in the low 32 bits, so -1 is written as -1 and reads back as
// -1024.
void PutBytes(dynamic_array<int32_t>& out, int64_t bytes) { out.push_back(int32_t(uint32_t(uint64_t(bytes) >> 10))); }
// Widened before the multiplication, since 3145728 KiB (3 GiB) would overflow a 32-bit product.
int64_t GetBytes(const int32_t*& cursor) { return int64_t(*cursor++) * 1024; }

const ProfilerClassIDs* s_ClassIDs = nullptr;
}

void SetProfilerClassIDs(const ProfilerClassIDs* ids)
{
    s_ClassIDs = ids;
}

// Entry i picks the encoding of counterPart[i] in both Write and Read, so editing an entry changes
// the format. A list that is too short still compiles, and its missing tail becomes kCount, whose
// value is 0.
const ProfilerFrameStats::CounterKind ProfilerFrameStats::kCounterPartKinds[kCounterPartSize] = {
    C, C, C, B, B, C, C, B, B, C, C, B, B, F, C, C, B, B, C, C, B, C, B, C, C, C,
    B, C, B, C, B, C, B, C, // the four {byte amount, count} pairs
    B,
    C, C, C, C, C, C, C, C, C, C, C, C, C, C, C, C,
};

ProfilerFrameStats::ProfilerFrameStats(MemoryLabel label)
    : totalBytes(0)
    , totalCountA(0)
    , totalCountB(0)
    , reservedBytes(0)
    , classCounts(label)
    , text(kMemMemoryProfilerString)
{
    // The plain arrays have no initialiser above and would otherwise hold indeterminate values
    // that Write sends out.
    memset(memoryBytes, 0, sizeof(memoryBytes));
    memset(countedBytes, 0, sizeof(countedBytes));
    memset(objectCounts, 0, sizeof(objectCounts));
    memset(wideCounters, 0, sizeof(wideCounters));
    memset(counterPart, 0, sizeof(counterPart));
    memset(groups, 0, sizeof(groups));
    memset(unserialized, 0, sizeof(unserialized));
}

void ProfilerFrameStats::Write(dynamic_array<int32_t>& out) const
{
    for (int64_t bytes : memoryBytes)
        PutBytes(out, bytes);
    for (const CountAndBytes& pair : countedBytes)
    {
        out.push_back(pair.count);
        PutBytes(out, pair.bytes);
    }
    WriteStatsInts(out, objectCounts, 4);
    PutBytes(out, totalBytes);
    out.push_back(totalCountA);
    out.push_back(totalCountB);
    PutBytes(out, reservedBytes);

    // This is the array's size with its zero entries, not the number of pairs that follow. Counts
    // {0, 5, 0} whose index 1 has class id 20 are written as 3, 20, 5, -1.
    out.push_back(int32_t(classCounts.size()));
    for (size_t index = 0; index < classCounts.size(); ++index)
    {
        if (classCounts[index] == 0)
            continue;
        int32_t classID = 0;
        if (s_ClassIDs == nullptr || !s_ClassIDs->persistentIDOfRuntimeIndex(uint32_t(index), classID))
            continue;
        out.push_back(classID);
        out.push_back(classCounts[index]);
    }
    out.push_back(-1);
    // Only the low 32 bits survive: 4294967303 is written as 7, and 2147483648 reads back as
    // -2147483648.
    for (int64_t counter : wideCounters)
        out.push_back(int32_t(uint32_t(uint64_t(counter))));

    for (int i = 0; i < kCounterPartSize; ++i)
    {
        switch (kCounterPartKinds[i])
        {
        case kBytes:
            PutBytes(out, counterPart[i]);
            break;
        case kFlag:
            out.push_back(counterPart[i] != 0 ? 1 : 0);
            break;
        case kCount:
            out.push_back(int32_t(counterPart[i]));
            break;
        }
    }
    WriteStatsInts(out, groups, sizeof(groups) / sizeof(groups[0]));
}

void ProfilerFrameStats::Read(const int32_t*& cursor)
{
    for (int64_t& bytes : memoryBytes)
        bytes = GetBytes(cursor);
    for (CountAndBytes& pair : countedBytes)
    {
        pair.count = *cursor++;
        pair.bytes = GetBytes(cursor);
    }
    ReadStatsInts(cursor, objectCounts, 4);
    totalBytes = GetBytes(cursor);
    totalCountA = *cursor++;
    totalCountB = *cursor++;
    reservedBytes = GetBytes(cursor);

    const int32_t size = *cursor++;
    // A negative size is taken as an empty array.
    classCounts.resize_initialized(size_t(size > 0 ? size : 0), true);
    for (;;)
    {
        const int32_t classId = *cursor++;
        if (classId == -1)
            break;
        // The count is consumed before the look-up, so skipping an unknown class still leaves the
        // cursor on the next id.
        const int32_t count = *cursor++;
        uint32_t index = 0;
        if (s_ClassIDs == nullptr || !s_ClassIDs->runtimeIndexOfPersistentID(classId, index))
            continue;
        // Runtime indices are this engine's own and may lie beyond the size the writer stored:
        // with size 3, index 7 grows the array to 8 entries.
        if (index >= classCounts.size())
            classCounts.resize_initialized(size_t(index) + 1);
        classCounts[index] = count;
    }
    for (int64_t& counter : wideCounters)
        counter = int64_t(*cursor++);

    for (int i = 0; i < kCounterPartSize; ++i)
    {
        switch (kCounterPartKinds[i])
        {
        case kBytes:
            counterPart[i] = GetBytes(cursor);
            break;
        case kFlag:
            counterPart[i] = *cursor++ != 0 ? 1 : 0;
            break;
        case kCount:
            counterPart[i] = *cursor++;
            break;
        }
    }
    ReadStatsInts(cursor, groups, sizeof(groups) / sizeof(groups[0]));
}

void WriteStatsInts(dynamic_array<int32_t>& out, const int32_t* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out.push_back(values[i]);
}

void ReadStatsInts(const int32_t*& cursor, int32_t* values, size_t count)
{
    memcpy(values, cursor, count * sizeof(int32_t));
    cursor += count;
}

void WriteStatsTriple(dynamic_array<int32_t>& out, const ProfilerStatsTriple& triple) { WriteStatsInts(out, triple.values, 3); }

void ReadStatsTriple(const int32_t*& cursor, ProfilerStatsTriple& triple) { ReadStatsInts(cursor, triple.values, 3); }

void WriteStatsString(dynamic_array<int32_t>& out, const char* text)
{
    const size_t length = strlen(text);
    // The extra word leaves room for the terminator even when the length is a multiple of 4:
    // length 3 takes one word, length 4 takes two.
    const size_t words = length / 4 + 1;
    const size_t needed = out.size() + words;
    // At least doubling keeps a series of appends from reallocating each time: capacity 100 grows
    // to 200 when 101 is needed, but to 250 when 250 is.
    if (needed > out.capacity())
        out.reserve(2 * out.capacity() > needed ? 2 * out.capacity() : needed);
    const size_t at = out.size();
    out.resize_initialized(needed);
    memset(out.data() + at, 0, words * sizeof(int32_t));
    memcpy(out.data() + at, text, length + 1);
}
