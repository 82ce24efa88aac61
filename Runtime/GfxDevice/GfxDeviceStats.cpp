/*
 * Resets, times and copies the per-frame record, and keeps two process-wide wait timers apart from
 * it. BeginTiming leaves a clock reading in the record; EndTiming or EndRenderTiming then adds the
 * seconds since that reading to its own running sum, so a begin must come first. Both wait
 * callbacks run through one step function that counts whole microseconds.
 */
#include "Runtime/GfxDevice/GfxDeviceStats.h"

#include <sys/time.h>

#include <atomic>
#include <ctime>

namespace
{
GfxWaitTimer s_ClientWaitTimer;
GfxWaitTimer s_WorkerWaitTimer;

double ReadMonotonicSeconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Read by the main thread and the device worker.
std::atomic<GfxStatsClock> s_StatsClock{ReadMonotonicSeconds};

int64_t NowMicroseconds()
{
    timeval now;
    gettimeofday(&now, nullptr);
    // Widened before the multiplication, so the product is 64-bit even where tv_sec is narrower.
    return int64_t(now.tv_sec) * 1000000 + now.tv_usec;
}

// An end without a begin finds -2 and adds nothing; a second begin moves the start and drops the
// time before it. Begin at 1000 and end at 1250 add 250.
void WaitTimerStep(GfxWaitTimer& timer, bool starting)
{
    const int64_t now = NowMicroseconds();
    if (starting)
    {
        timer.start = now;
        return;
    }
    if (timer.start != -2)
        timer.accumulated += now - timer.start;
    timer.start = -2;
}
}

void GfxDeviceStats::InitScreen()
{
    screenWidth = 64;
    screenHeight = 64;
    screenBytesPerPixel[0] = 4;
    screenBytesPerPixel[1] = 4;
    screenBytesPerPixel[2] = 4;
    // 12 is the sum of the three 4-byte entries above, giving 49152 bytes.
    screenBytes = int64_t(64) * 64 * 12;
    renderTextureBytes = 0;
}

// The second entry's bytes come before the first's: passing 2, 4, 4 stores 4 in slot 0 and 2 in
// slot 1.
void GfxDeviceStats::SetScreen(int32_t width, int32_t height, int32_t secondBytes, int32_t firstBytes, int32_t thirdBytes)
{
    screenWidth = width;
    screenHeight = height;
    if (firstBytes >= 0)
        screenBytesPerPixel[0] = firstBytes;
    if (secondBytes >= 0)
        screenBytesPerPixel[1] = secondBytes;
    if (thirdBytes >= 0)
        screenBytesPerPixel[2] = thirdBytes;
    screenBytes = int64_t(width) * height * (screenBytesPerPixel[0] + screenBytesPerPixel[1] + screenBytesPerPixel[2]);
}

void GfxDeviceStats::Reset()
{
    m_Draw = {};
    m_Client = {};
    for (uint64_t& counter : m_Counters)
        counter = 0;
}

// Unlike Reset, this also restarts the main-thread sum; renderThreadTime is left running by both.
void GfxDeviceStats::ResetClientCounters()
{
    m_Client = {};
    mainThreadTime = 0.0f;
}

void SetGfxDeviceStatsClock(GfxStatsClock clock)
{
    // Substituting the default for null lets the timing methods call the loaded pointer unchecked.
    s_StatsClock.store(clock != nullptr ? clock : ReadMonotonicSeconds, std::memory_order_relaxed);
}

void GfxDeviceStats::BeginTiming()
{
    timing = true;
    frameStartTime = s_StatsClock.load(std::memory_order_relaxed)();
}

void GfxDeviceStats::EndTiming()
{
    timing = false;
    mainThreadTime = float(double(mainThreadTime) + (s_StatsClock.load(std::memory_order_relaxed)() - frameStartTime));
}

void GfxDeviceStats::EndRenderTiming()
{
    timing = false;
    renderThreadTime = float(double(renderThreadTime) + (s_StatsClock.load(std::memory_order_relaxed)() - frameStartTime));
}

// Together with CopyClientPart this leaves the destination's screen figures, renderTextureBytes,
// frameStartTime and timing flag as they were.
void GfxDeviceStats::CopyDrawPart(GfxDeviceStats& destination, const GfxDeviceStats& source)
{
    destination.m_Draw = source.m_Draw;
    for (int i = 0; i < 8; ++i)
        destination.m_Counters[i] = source.m_Counters[i];
    destination.renderThreadTime = source.renderThreadTime;
}

void GfxDeviceStats::CopyClientPart(GfxDeviceStats& destination, const GfxDeviceStats& source)
{
    destination.m_Client = source.m_Client;
    destination.mainThreadTime = source.mainThreadTime;
}

GfxWaitTimer& GetClientWaitTimer()
{
    return s_ClientWaitTimer;
}

GfxWaitTimer& GetWorkerWaitTimer()
{
    return s_WorkerWaitTimer;
}

void ClientWaitTimer(bool starting)
{
    WaitTimerStep(s_ClientWaitTimer, starting);
}

void WorkerWaitTimer(bool starting)
{
    WaitTimerStep(s_WorkerWaitTimer, starting);
}
