#pragma once

#include <cstdint>

// The clock the frame timing reads, in seconds from a fixed point: the code that
// creates the device hands in the player's clock; until then (tests, tools) a
// monotonic clock of the machine. Only differences of readings are used. Set before
// any device thread starts.
typedef double (*GfxStatsClock)();
// Null restores the machine's monotonic clock.
void SetGfxDeviceStatsClock(GfxStatsClock clock);

// The frame statistics of one device: counters of the frame's draw work, what the
// main thread counted, the screen memory figures and the frame's timing. Each
// record is written by one thread (the client's on the main thread, the real
// device's on the device thread).
//
// Which draw counter means what is decided by the code that adds to it (the back
// ends); the record fixes their order, widths and which operations clear or copy them.
class GfxDeviceStats
{
public:
    struct DrawGroup
    {
        uint32_t counts[2];
        uint64_t totals[2];
    };

    // The draw part.
    struct DrawCounters
    {
        // Buffer uploads and their bytes, [0] vertices and [1] indices, counted while
        // the timing flag is set (the Vulkan dynamic vertex buffer's allocations, the
        // GL device's buffer creations with data, updates and writes).
        uint64_t uploadTotals[2];
        uint32_t uploadCounts[2];
        uint32_t renderTargetChanges;
        DrawGroup groups[4];
        uint64_t firstGroupExtraTotal;
        uint64_t setPassCalls;
        uint64_t furtherTotals[2];
        // GPU-skinned renderers and their vertices, counted where their skinning is
        // handed to the device.
        uint32_t skinnedMeshes;
        uint64_t skinnedVertices;
    };

    // Counted on the main thread while the record's timing flag is set: shadows add
    // to the count, camera culling to the second total.
    // Grabs of the target into render textures add to grabs.
    struct ClientCounters
    {
        uint32_t shadowCasters;
        uint64_t totals[2];
        uint32_t grabs;
    };

    GfxDeviceStats() { InitScreen(); }

    // Screen 64 x 64 with 4, 4 and 4 bytes per pixel, no render textures.
    void InitScreen();
    // A negative byte value keeps the stored one; screenBytes is always recomputed.
    void SetScreen(int32_t width, int32_t height, int32_t secondBytes, int32_t firstBytes, int32_t thirdBytes);

    // Zeroes the draw counters, the client counters and the eight 64-bit counters;
    // the screen figures and the timing stay.
    void Reset();
    void ResetClientCounters();

    // Timing: begin sets the flag and notes the start; end clears it and adds the
    // seconds since the start to the main-thread (or, for the worker, render-thread) time.
    void BeginTiming();
    void EndTiming();
    void EndRenderTiming();
    // The device worker calls it right before it copies the record; nothing to prepare.
    void PrepareSnapshot() {}

    static void CopyDrawPart(GfxDeviceStats& destination, const GfxDeviceStats& source);
    static void CopyClientPart(GfxDeviceStats& destination, const GfxDeviceStats& source);

    DrawCounters m_Draw = {};
    ClientCounters m_Client = {};
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t screenBytesPerPixel[3] = {};
    int64_t screenBytes = 0;
    int64_t renderTextureBytes = 0;
    uint64_t m_Counters[8] = {};
    // The stats clock's reading when the timing began.
    double frameStartTime = 0.0;
    float mainThreadTime = 0.0f;
    float renderThreadTime = 0.0f;
    bool timing = false;
};

// The wait callbacks the threaded client and the device worker install in their
// command rings: true when a wait begins, false when it ends. Each pair is used by
// one thread only; times are in microseconds and the start is -2 while no wait runs.
struct GfxWaitTimer
{
    int64_t start = -2;
    int64_t accumulated = 0;
};
GfxWaitTimer& GetClientWaitTimer();
GfxWaitTimer& GetWorkerWaitTimer();
void ClientWaitTimer(bool starting);
void WorkerWaitTimer(bool starting);
