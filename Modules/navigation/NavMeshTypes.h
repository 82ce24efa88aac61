#pragma once

#include <cstdint>

// References and result words shared by the run-time nav mesh and its queries.
//
// A PolygonRef names a ground polygon or an off-mesh link and stays checkable after
// the thing it named is gone: bits 0-15 polygon (or link slot) index, 16-19 type
// (0 ground, 1 off-mesh link), 20-47 tile index (all set for off-mesh links), 48-63
// the salt of the tile or slot when the reference was made. 0 is no polygon.
typedef uint64_t PolygonRef;

enum : uint32_t
{
    kPolyTypeGround = 0,
    kPolyTypeOffMeshLink = 1,
    kOffMeshTileIndex = 0xFFFFFFFu,
};

inline PolygonRef EncodePolyRef(uint32_t salt, uint32_t tileIndex, uint32_t type, uint32_t polyIndex)
{
    return (PolygonRef(salt & 0xFFFF) << 48) | (PolygonRef(tileIndex & 0xFFFFFFF) << 20) | (PolygonRef(type & 0xF) << 16) | PolygonRef(polyIndex & 0xFFFF);
}
inline uint32_t DecodePolyIndex(PolygonRef ref) { return uint32_t(ref & 0xFFFF); }
inline uint32_t DecodePolyType(PolygonRef ref) { return uint32_t(ref >> 16) & 0xF; }
inline uint32_t DecodeTileIndex(PolygonRef ref) { return uint32_t(ref >> 20) & 0xFFFFFFF; }
inline uint32_t DecodeSalt(PolygonRef ref) { return uint32_t(ref >> 48); }
inline bool IsOffMeshRef(PolygonRef ref) { return DecodePolyType(ref) == kPolyTypeOffMeshLink; }

// 32-bit result word: bit 31 failure, 30 success, 29 in progress; detail bits below.
typedef uint32_t NavMeshStatus;

enum : uint32_t
{
    kNavMeshFailure = 0x80000000u,
    kNavMeshSuccess = 0x40000000u,
    kNavMeshInProgress = 0x20000000u,
    kNavMeshStatusDetailMask = 0x00FFFFFFu,
    kNavMeshWrongMagic = 0x01,
    kNavMeshWrongVersion = 0x02,
    kNavMeshOutOfMemory = 0x04,
    kNavMeshInvalidParam = 0x08,
    kNavMeshBufferTooSmall = 0x10,
    kNavMeshOutOfNodes = 0x20,
    kNavMeshPartialResult = 0x40,
};

inline bool NavMeshStatusFailed(NavMeshStatus status) { return (status & kNavMeshFailure) != 0; }
inline bool NavMeshStatusSucceeded(NavMeshStatus status) { return (status & kNavMeshSuccess) != 0; }
inline bool NavMeshStatusInProgress(NavMeshStatus status) { return (status & kNavMeshInProgress) != 0; }
inline bool NavMeshStatusDetail(NavMeshStatus status, uint32_t detail) { return (status & detail) != 0; }
