/*
 * Meters bytes against a budget that grows with elapsed time. Init sets the rates, the capacity
 * and the refill time. Take then credits the time since the last refill, clamps to the capacity,
 * and either deducts the length or lets Wait work out the delay. Called alone, Wait answers from
 * the budget as it stands.
 */
#include "Modules/transport/BandwidthLimiter.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

namespace qnet
{
namespace
{
constexpr int32_t kLogModeWarning = 512;
constexpr uint32_t kHighestRate = 0xFFFFFFFu;
} // namespace

void BandwidthLimiter::Clear()
{
    *this = BandwidthLimiter();
}

void BandwidthLimiter::Reset()
{
    // Clear assigns a default-constructed limiter over this one, so the maximum has to be saved
    // first.
    uint32_t maximum = maximumRate;
    Clear();
    maximumRate = maximum;
}

void BandwidthLimiter::Init(uint32_t now, uint32_t bytesPerSecond, bool reset, float peakFactor)
{
    float factor = peakFactor < 1.0f ? 1.0f : peakFactor;
    uint32_t rate = bytesPerSecond;
    if (static_cast<float>(bytesPerSecond) / factor >= 268435456.0f)
    {
        if (reset)
        {
            EngineString text = FormatString(
                "initial bandwidth is to high {%d} and will be set to 0xFFFFFFF bytes per sec", static_cast<int32_t>(bytesPerSecond));
            LogMessage(text.c_str(), 0, "", 0, kLogModeWarning);
        }
        rate = kHighestRate;
        capacity = static_cast<uint32_t>(factor * 268435456.0f);
    }
    else
    {
        capacity = static_cast<uint32_t>(factor * static_cast<float>(bytesPerSecond));
    }
    maximumRate = rate;
    currentRate = rate;
    if (reset)
        available = capacity;
    else if (available > rate)
        available = rate;
    lastRefill = now;
}

void BandwidthLimiter::SetRate(uint32_t rate)
{
    currentRate = rate < maximumRate ? rate : maximumRate;
}

uint32_t BandwidthLimiter::Take(uint32_t now, uint32_t length)
{
    // At 100000 bytes per second, 50 ms add 5000 bytes. The product is 64 bits wide because a high
    // rate overflows 32 bits within 17 ms.
    uint64_t refill = static_cast<uint64_t>(
        static_cast<double>(static_cast<uint64_t>(currentRate) * static_cast<uint32_t>(now - lastRefill)) / 1000.0);
    uint64_t filled = available + refill;
    available = filled > capacity ? capacity : static_cast<uint32_t>(filled);
    lastRefill = now;
    if (available < length)
        return Wait(length);
    available -= length;
    return 0;
}

uint32_t BandwidthLimiter::Wait(uint32_t length) const
{
    if (available >= length)
        return 0;
    // A rate of 0 never refills; the largest value also avoids the division by 0.
    if (currentRate == 0)
        return 0xFFFFFFFFu;
    uint32_t wait =
        static_cast<uint32_t>(static_cast<float>(length - available) * 1000.0f / static_cast<float>(currentRate));
    // A shortfall that one millisecond's refill covers still has to wait for it: 0
    // would read as taken, and the packet would leave without its bytes.
    return wait == 0 ? 1 : wait;
}

void BandwidthLimiter::ChargePacketOverhead()
{
    available = available > kPacketOverhead ? available - kPacketOverhead : 0;
}

void BandwidthLimiter::GiveBack(uint32_t length)
{
    // This may pass the capacity until the next Take clamps it.
    available += length;
}
} // namespace qnet
