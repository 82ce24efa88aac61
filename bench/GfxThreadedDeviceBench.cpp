/*
 * Times a fixed run of SetWorldMatrix and Clear calls over three routes and registers the threaded
 * client against the other two. Each benchmark sets the threading mode, creates and registers a
 * device, loops, then destroys the device and goes back to direct mode, because these settings are
 * made through global functions and would otherwise carry over into the next benchmark. The two
 * device routes share one play loop; the deque route has its own producer and consumer.
 */
#include "bench/BenchPairs.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The threaded device's road for the commonest pair of calls: a world matrix and a
// clear (which publishes), a million pairs drained by FinishRendering:
// - through the device client and its worker thread (threading mode 2);
// - baseline: the same pairs called directly on the null device (mode 0);
// - baseline: the pairs handed to a consumer thread through a std::deque under a
//   mutex and a condition variable, one hand-over per pair.
namespace
{
constexpr int kPairs = 1000000;

Matrix4x4f BenchMatrix()
{
    Matrix4x4f matrix;
    matrix.SetIdentity();
    matrix.Get(0, 3) = 2.0f;
    return matrix;
}

// FinishRendering is inside the timed work, so an iteration covers playing all the pairs and not
// just queueing them.
void PlayPairs(GfxDevice& device, const Matrix4x4f& matrix)
{
    const ColorRGBAf color{0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < kPairs; ++i)
    {
        device.SetWorldMatrix(matrix);
        device.Clear(7, color, 1.0f, 0);
    }
    device.FinishRendering();
}

// The mode is set first, so that the device is created under it.
GfxDevice* CreateDeviceInMode(GfxThreadingMode mode)
{
    SetGfxThreadingMode(mode);
    GfxDevice* device = CreateClientGfxDevice(kGfxRendererNull, 0);
    SetGfxDevice(device);
    return device;
}

void TearDownDevice()
{
    DestroyGfxDevice();
    SetGfxThreadingMode(kGfxThreadingDirect);
}

void BM_ThreadedClientPairs(benchmark::State& state)
{
    GfxDevice* device = CreateDeviceInMode(kGfxThreadingThreaded);
    const Matrix4x4f matrix = BenchMatrix();
    for (auto _ : state)
        PlayPairs(*device, matrix);
    state.SetItemsProcessed(state.iterations() * kPairs);
    TearDownDevice();
}

void BM_DirectPairs(benchmark::State& state)
{
    GfxDevice* device = CreateDeviceInMode(kGfxThreadingDirect);
    const Matrix4x4f matrix = BenchMatrix();
    for (auto _ : state)
        PlayPairs(*device, matrix);
    state.SetItemsProcessed(state.iterations() * kPairs);
    TearDownDevice();
}

// One queue entry. With finish set, the consumer ignores the other fields and calls
// FinishRendering instead.
struct PairCall
{
    Matrix4x4f matrix;
    uint32_t clearFlags;
    float depth;
    bool finish;
};

void BM_DequePairs(benchmark::State& state)
{
    GfxDevice* device = CreateDeviceInMode(kGfxThreadingDirect);
    std::mutex mutex;
    std::condition_variable available;
    std::condition_variable finished;
    std::deque<PairCall> queue;
    bool done = false;
    bool quit = false;
    // The thread captures the locals by reference, so it must be joined before they go out of
    // scope.
    std::thread consumer([&] {
        const ColorRGBAf color{0.0f, 0.0f, 0.0f, 1.0f};
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            available.wait(lock, [&] { return !queue.empty() || quit; });
            // Quit only takes effect on an empty queue, so entries pushed earlier are still
            // played.
            if (queue.empty() && quit)
                return;
            PairCall call = queue.front();
            queue.pop_front();
            // The device is called without the lock so that the producer can keep pushing; the
            // lock is taken again before the next wait, which needs it held.
            lock.unlock();
            if (call.finish)
            {
                device->FinishRendering();
                lock.lock();
                done = true;
                finished.notify_one();
                continue;
            }
            device->SetWorldMatrix(call.matrix);
            device->Clear(call.clearFlags, color, call.depth, 0);
            lock.lock();
        }
    });
    const Matrix4x4f matrix = BenchMatrix();
    for (auto _ : state)
    {
        for (int i = 0; i < kPairs; ++i)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(PairCall{matrix, 7, 1.0f, false});
            }
            available.notify_one();
        }
        std::unique_lock<std::mutex> lock(mutex);
        // Cleared under the lock that also covers the push of the finish entry. A value left true
        // by the previous iteration would end the wait below at once.
        done = false;
        queue.push_back(PairCall{matrix, 0, 0.0f, true});
        available.notify_one();
        finished.wait(lock, [&] { return done; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    available.notify_one();
    consumer.join();
    state.SetItemsProcessed(state.iterations() * kPairs);
    TearDownDevice();
}
}

BENCHMARK(BM_ThreadedClientPairs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectPairs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DequePairs)->Unit(benchmark::kMillisecond)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_ThreadedClientPairs, BM_DirectPairs);
QUARN_BENCHMARK_PAIR(BM_ThreadedClientPairs, BM_DequePairs);
