/*
 * Drives the in-memory download handler, the base class's time estimate and the raw upload handler
 * directly, with no network or request object. Downloads are fed by announcing lengths and pushing
 * chunks, after which capacity, progress and bytes are compared with worked values. The estimate
 * tests replace the process's startup clock with one moved by hand, so elapsed time is exact.
 * Handlers are reference counted, and each test gives back the reference it got from Create.
 */
#include "Modules/web/DownloadHandler.h"
#include "Modules/web/UploadHandler.h"
#include "Modules/web/WebHeaders.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// ReadTestClock takes no arguments, so the time it reports has to live in a global.
double g_ClockSeconds = 0.0;
double ReadTestClock()
{
    return g_ClockSeconds;
}

// Installs the test clock for one scope; the destructor passes null so that ReadTestClock does not
// stay installed for later tests.
struct ScriptedClock
{
    ScriptedClock()
    {
        g_ClockSeconds = 100.0;
        SetStartupClockReading(ReadTestClock);
        GetTimeSinceStartup(); // origin at 100 s
    }
    ~ScriptedClock() { SetStartupClockReading(nullptr); }
    void Advance(double seconds) { g_ClockSeconds += seconds; }
};

// Takes over the reference returned by Create without adding one, and releases it at scope end,
// also when an ASSERT leaves the test early.
struct HandlerRef
{
    explicit HandlerRef(DownloadHandlerBuffer* h) : handler(h) {}
    ~HandlerRef() { handler->Release(); }
    DownloadHandlerBuffer* operator->() const { return handler; }
    DownloadHandlerBuffer* handler;
};

// Values count up from first and wrap after 255, so a caller can continue one sequence across
// several chunks.
std::vector<uint8_t> Bytes(size_t count, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(first + i);
    return bytes;
}
} // namespace

TEST(DownloadHandlerBuffer, ProgressFollowsTheAnnouncedLengthOrTheDoublingCapacity)
{
    struct Step
    {
        uint64_t contentLength; // announced before the chunk when non-zero
        size_t chunk;
        float progress;
    };
    struct Case
    {
        const char* label;
        std::vector<Step> steps;
    };
    // Progress divides by the announced length while the body fits it, otherwise by the capacity.
    // In the first case 10 bytes give 10/10, 5 more double the capacity to 20 for 15/20, and the
    // 21st byte doubles it to 40. In the last, announcing 10 after 30 bytes changes nothing, while
    // announcing 60 makes 45 bytes 0.75.
    const Case cases[] = {
        {"no length: the first chunk alone fills the capacity", {{0, 0, 0.0f}, {0, 10, 1.0f}, {0, 5, 0.75f}, {0, 5, 1.0f}, {0, 1, 21.0f / 40.0f}}},
        {"announced length", {{100, 0, 0.0f}, {0, 25, 0.25f}, {0, 50, 0.75f}, {0, 25, 1.0f}}},
        {"longer than announced: clamped, then doubling", {{10, 8, 0.8f}, {0, 4, 12.0f / 20.0f}, {0, 10, 22.0f / 40.0f}}},
        {"a smaller announcement never shrinks", {{0, 30, 1.0f}, {10, 0, 1.0f}, {60, 15, 0.75f}}},
    };
    for (const Case& c : cases)
    {
        HandlerRef handler(DownloadHandlerBuffer::Create());
        uint8_t next = 0;
        std::vector<uint8_t> expected;
        for (const Step& step : c.steps)
        {
            if (step.contentLength != 0)
                handler->ReceiveContentLength(step.contentLength);
            // Continuing the byte sequence from step to step lets the final memcmp catch chunks
            // that were lost, repeated or swapped when the buffer grew.
            const std::vector<uint8_t> chunk = Bytes(step.chunk, next);
            next = uint8_t(next + step.chunk);
            EXPECT_EQ(step.chunk, handler->ReceiveData(chunk.data(), chunk.size())) << c.label;
            expected.insert(expected.end(), chunk.begin(), chunk.end());
            EXPECT_FLOAT_EQ(step.progress, handler->GetProgress()) << c.label << " after " << expected.size();
        }
        ASSERT_EQ(expected.size(), handler->GetDataSize()) << c.label;
        EXPECT_EQ(expected.size(), handler->GetReceivedBytes()) << c.label;
        if (!expected.empty())
        {
            EXPECT_EQ(0, memcmp(expected.data(), handler->GetData(), expected.size())) << c.label;
        }
        EXPECT_FALSE(handler->IsDone());
        handler->CompleteContent();
        EXPECT_TRUE(handler->IsDone());
        EXPECT_FLOAT_EQ(1.0f, handler->GetProgress()) << c.label;
    }
}

TEST(DownloadHandlerBuffer, AContentLengthReservesAtMost64MiB)
{
    // A server's announcement alone must not make the player take its memory.
    HandlerRef handler(DownloadHandlerBuffer::Create());
    handler->ReceiveContentLength(uint64_t(1) << 40);
    EXPECT_EQ(DownloadHandlerBuffer::kMaxContentLengthReservation, handler->GetCapacity());
    const std::vector<uint8_t> chunk = Bytes(1024);
    handler->ReceiveData(chunk.data(), chunk.size());
    EXPECT_EQ(DownloadHandlerBuffer::kMaxContentLengthReservation, handler->GetCapacity());
    // Progress still counts against the announced length.
    EXPECT_FLOAT_EQ(1024.0f / float(uint64_t(1) << 40), handler->GetProgress());

    // Below the cap the reservation is exactly the announced length, with no rounding up.
    HandlerRef exact(DownloadHandlerBuffer::Create());
    exact->ReceiveContentLength(4096);
    EXPECT_EQ(4096u, exact->GetCapacity());
}

TEST(DownloadHandlerBuffer, BodyGrowsPastTheReservationByDoubling)
{
    HandlerRef handler(DownloadHandlerBuffer::Create());
    const uint64_t reservation = DownloadHandlerBuffer::kMaxContentLengthReservation;
    handler->ReceiveContentLength(reservation + 4);
    std::vector<uint8_t> chunk(size_t(1) << 20, 0x5a);
    // Whole chunks fill the reservation exactly, so the four tail bytes are what forces the
    // doubling.
    for (uint64_t received = 0; received < reservation; received += chunk.size())
        handler->ReceiveData(chunk.data(), chunk.size());
    const uint8_t tail[4] = {1, 2, 3, 4};
    handler->ReceiveData(tail, sizeof(tail));
    EXPECT_EQ(reservation * 2, handler->GetCapacity());
    EXPECT_EQ(reservation + 4, handler->GetDataSize());
    EXPECT_EQ(0, memcmp(tail, handler->GetData() + reservation, sizeof(tail)));
    // Full progress shows that the announced length is the divisor; the doubled capacity would
    // give about one half.
    EXPECT_FLOAT_EQ(1.0f, handler->GetProgress());
}

TEST(DownloadHandler, ContentTypeComesFromTheFirstMatchingHeaderInAnyCase)
{
    HandlerRef handler(DownloadHandlerBuffer::Create());
    WebHeaders none;
    none.Set("X-Other", "1", true);
    handler->SetContentTypeFromHeaders(none);
    EXPECT_STREQ("", handler->GetContentType().c_str());

    WebHeaders headers;
    headers.Set("content-type", "text/html", true);
    // A name that merely ends in Content-Type must not count as a match.
    headers.Set("X-Content-Type", "image/png", true);
    handler->SetContentTypeFromHeaders(headers);
    EXPECT_STREQ("text/html", handler->GetContentType().c_str());
    // A later list without the header keeps what was seen.
    handler->SetContentTypeFromHeaders(none);
    EXPECT_STREQ("text/html", handler->GetContentType().c_str());
}

TEST(DownloadHandler, EstimatedTimeRemainingUsesTheRateSinceTheStart)
{
    ScriptedClock clock;
    HandlerRef handler(DownloadHandlerBuffer::Create());
    clock.Advance(2.0);
    EXPECT_EQ(0u, handler->OnBeginRequest());
    EXPECT_DOUBLE_EQ(2.0, handler->GetStartTime());
    // Nothing yet: n = r = 0, so 0 / 0.
    EXPECT_TRUE(std::isnan(handler->GetEstimatedTimeRemaining()));
    clock.Advance(4.0);
    const std::vector<uint8_t> chunk = Bytes(100);
    handler->ReceiveData(chunk.data(), chunk.size());
    // The buffer's size is what it received: nothing remains.
    EXPECT_DOUBLE_EQ(0.0, handler->GetEstimatedTimeRemaining());
}

namespace
{
// A handler that reports a size of its own, to show the estimate's arithmetic.
class SizedHandler : public DownloadHandler
{
public:
    // The constructor is private, so handlers come only from here, placed in memory taken under
    // the kMemWebRequest label.
    static SizedHandler* Create(uint64_t size, uint64_t received)
    {
        return new (NewWithLabel(sizeof(SizedHandler), kMemWebRequest, 16)) SizedHandler(size, received);
    }
    // Accepts everything without counting it, so the received total stays at the value given to
    // Create.
    uint64_t ReceiveData(const void*, uint64_t length) override { return length; }
    void ReceiveContentLength(uint64_t) override {}
    void CompleteContent() override { m_Done = true; }
    const uint8_t* GetData() override { return nullptr; }
    uint64_t GetCapacity() override { return m_Size; }
    uint64_t GetDataSize() override { return m_Size; }
    float GetProgress() override { return ProgressOf(m_ReceivedBytes, m_Size); }

private:
    // m_ReceivedBytes belongs to the base class, so it is assigned in the body and cannot be in
    // the initializer list.
    SizedHandler(uint64_t size, uint64_t received) : m_Size(size) { m_ReceivedBytes = received; }
    uint64_t m_Size;
};
} // namespace

TEST(DownloadHandler, EstimatedTimeRemainingHoldsPast2GiB)
{
    ScriptedClock clock;
    struct Case
    {
        uint64_t size;
        uint64_t received;
        double seconds;
    };
    const uint64_t gib = uint64_t(1) << 30;
    // Each case runs for 10 seconds, and the estimate is the remaining bytes over the average
    // rate. 500 of 1000 bytes is 50 per second, so 500 more take 10 s; 1 of 5 GiB leaves 4 GiB at
    // 0.1 GiB per second, so 40 s. No bytes means a zero rate and infinity, and receiving more
    // than the size gives 0, not a negative or wrapped value.
    const Case cases[] = {
        {0, 0, NAN},
        {1000, 0, INFINITY},
        {1000, 500, 10.0},
        {500, 1000, 0.0},
        {5 * gib, gib, 40.0},
        {3 * gib, 2 * gib + gib / 2, 2.0},
    };
    for (const Case& c : cases)
    {
        SizedHandler* handler = SizedHandler::Create(c.size, c.received);
        // Restarts the measurement, since the clock is shared and keeps advancing from case to
        // case.
        handler->OnBeginRequest();
        clock.Advance(10.0);
        const double estimate = handler->GetEstimatedTimeRemaining();
        // NaN never compares equal, even to itself, so it needs its own check; infinity compares
        // normally.
        if (std::isnan(c.seconds))
        {
            EXPECT_TRUE(std::isnan(estimate)) << c.size;
        }
        else
        {
            EXPECT_DOUBLE_EQ(c.seconds, estimate) << c.size << " " << c.received;
        }
        EXPECT_FLOAT_EQ(c.size == 0 ? 0.0f : std::min(1.0f, float(c.received) / float(c.size)), handler->GetProgress());
        handler->Release();
    }
}

TEST(DownloadHandler, AReleasedWrapperLeavesTheRequestsReference)
{
    DownloadHandlerBuffer* handler = DownloadHandlerBuffer::Create();
    handler->AddRef(); // a request attached
    EXPECT_EQ(2, handler->GetReferenceCount());
    handler->Release(); // the script's Release
    const uint8_t byte = 7;
    // The remaining reference must keep the handler fully usable, not just allocated.
    EXPECT_EQ(1u, handler->ReceiveData(&byte, 1));
    EXPECT_EQ(1, handler->GetReferenceCount());
    handler->Release();
}

TEST(UploadHandlerRaw, EmptyPayloadHasNoBodyAndFailsReads)
{
    dynamic_array<uint8_t> empty(kMemWebRequest);
    UploadHandlerRaw* handlers[] = {UploadHandlerRaw::Create(empty, nullptr), UploadHandlerRaw::Create(nullptr, 0)};
    for (UploadHandlerRaw* handler : handlers)
    {
        EXPECT_EQ(nullptr, handler->GetData());
        EXPECT_EQ(0u, handler->GetRemaining());
        EXPECT_FLOAT_EQ(1.0f, handler->GetProgress());
        uint8_t buffer[4];
        // An empty body reports failure with the largest 32-bit value, unlike the 0 that a
        // non-empty body returns once it is used up.
        EXPECT_EQ(4294967295u, handler->Read(buffer, 1, sizeof(buffer)));
        // Starts non-zero so that the check below proves GetNextChunk wrote the length.
        uint64_t length = 99;
        EXPECT_EQ(nullptr, handler->GetNextChunk(length));
        EXPECT_EQ(0u, length);
        EXPECT_STREQ("", handler->GetContentType().c_str());
        handler->Release();
    }
}

TEST(UploadHandlerRaw, ReadsConsecutiveSlicesAndRewinds)
{
    dynamic_array<uint8_t> payload(kMemWebRequest);
    for (uint8_t i = 0; i < 10; ++i)
        payload.push_back(i);
    UploadHandlerRaw* handler = UploadHandlerRaw::Create(payload, nullptr);
    payload[0] = 0xff; // the body is a copy
    uint8_t buffer[16];
    // The two numbers multiply to the bytes wanted, and the result counts bytes, not items: 2
    // times 2 returns 4.
    EXPECT_EQ(4u, handler->Read(buffer, 2, 2));
    EXPECT_EQ(0, buffer[0]);
    EXPECT_EQ(3, buffer[3]);
    EXPECT_FLOAT_EQ(0.4f, handler->GetProgress());
    EXPECT_EQ(4u, handler->GetBytesSent());
    EXPECT_EQ(6u, handler->GetRemaining());

    uint64_t length = 0;
    // Looking at the next chunk does not consume it. The position stays at 4 until Advance(2)
    // moves it to 6, where the next Read begins and finds only four of the 16 bytes asked for.
    const uint8_t* chunk = handler->GetNextChunk(length);
    ASSERT_EQ(6u, length);
    EXPECT_EQ(4, chunk[0]);
    handler->Advance(2);
    EXPECT_EQ(4u, handler->Read(buffer, 1, sizeof(buffer)));
    EXPECT_EQ(6, buffer[0]);
    EXPECT_EQ(9, buffer[3]);
    EXPECT_EQ(0u, handler->Read(buffer, 1, sizeof(buffer)));
    EXPECT_FLOAT_EQ(1.0f, handler->GetProgress());
    EXPECT_EQ(nullptr, handler->GetNextChunk(length));

    // Rewinding makes the whole body readable again, including the parts passed over by Advance.
    handler->Rewind();
    EXPECT_EQ(10u, handler->Read(buffer, 1, sizeof(buffer)));
    EXPECT_EQ(0, buffer[0]);
    handler->SetContentType("application/json");
    EXPECT_STREQ("application/json", handler->GetContentType().c_str());
    handler->Release();
}
