#pragma once

#include <cstdint>

// Kinds and sizes of the messages of the profiler's data stream (the ".raw" file's
// block payloads). Every value is little-endian and messages follow each other with
// no gaps. Most messages begin with a uint16 kind; metadata values with a uint8 type.
enum ProfilerMessageKind : uint16_t
{
    kProfilerMessageState = 0,
    kProfilerMessageMarkerInfo = 1,
    kProfilerMessageCallstack = 3,
    kProfilerMessageIntArray = 4,
    kProfilerMessageRecordArrays5 = 5,
    kProfilerMessageRecordArrays6 = 6,
    kProfilerMessageRecordArrays7 = 7,
    kProfilerMessageThreadInfo = 33,
    kProfilerMessageFrameBoundary = 34,
    kProfilerMessageSampleBegin = 36,
    kProfilerMessageSampleEnd = 37,
    kProfilerMessageGCAllocation = 52,
    kProfilerMessageGPUSampleBegin = 53,
    kProfilerMessageGPUSampleResult = 55,
};

enum ProfilerMetadataType : uint8_t
{
    kProfilerMetadataInt32 = 2,
    kProfilerMetadataUInt32 = 3,
    kProfilerMetadataInt64 = 4,
    kProfilerMetadataUInt64 = 5,
    kProfilerMetadataFloat = 6,
    kProfilerMetadataDouble = 7,
    kProfilerMetadataString = 8,
    kProfilerMetadataString16 = 9,
    kProfilerMetadataBlob = 11,
};

// The file header and the frame of every block.
constexpr uint32_t kProfilerFileMagic = 0x51524E50u;  // "PNRQ"
constexpr uint32_t kProfilerFileVersion = 0x20170327u;
constexpr uint32_t kProfilerFileHeaderSize = 36;
constexpr uint32_t kProfilerBlockHead = 0xB10C7EADu;
constexpr uint32_t kProfilerBlockFoot = 0xB10CF007u;
constexpr uint32_t kProfilerBlockHeadSize = 20;
constexpr uint32_t kProfilerBlockFootSize = 8;
constexpr uint32_t kProfilerBlockOverhead = kProfilerBlockHeadSize + kProfilerBlockFootSize;
constexpr uint64_t kProfilerStreamThreadId = 0xFFFFFFFFFFFFFFFFull;
constexpr uint32_t kProfilerFrameIndexThreadEnd = 0xFFFFFFFFu;
