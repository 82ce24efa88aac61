// The script download handler's ring between the transfer's worker and the main
// thread, with the script's side replaced by a recorder: what arrives, in what pieces,
// and how the writer is held back at 1 MiB.
#include "Modules/web/DownloadHandlerScript.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Modules/web/tests/WebRequestTestSupport.h"
#include "Runtime/memory/Allocation.h"

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace
{
class RecordingScriptHandler : public DownloadHandlerScript
{
public:
    static RecordingScriptHandler* Create()
    {
        return new (NewWithLabel(sizeof(RecordingScriptHandler), kMemWebRequest, 16, __FILE__, __LINE__)) RecordingScriptHandler();
    }

    // Enlists the handler in the manager's per-frame pump as binding would.
    void List() { GetWebRequestManager().AddScriptHandler(this); }
    void Unlist() { GetWebRequestManager().RemoveScriptHandler(this); }

    std::string body;
    std::vector<uint32_t> pieces;
    std::vector<uint32_t> lengths;
    // The received byte count as each delivery saw it.
    std::vector<uint64_t> countsSeen;
    int completions = 0;
    // Refuse the delivery with this index (-1: never).
    int refuseAt = -1;
    bool contentLengthThrows = false;

protected:
    bool ScriptReceiveContentLength(uint32_t length) override
    {
        lengths.push_back(length);
        return !contentLengthThrows;
    }
    uint8_t* ScriptBeginDelivery(uint32_t& want) override
    {
        m_Scratch.resize(want);
        return m_Scratch.data();
    }
    bool ScriptReceivesData() override { return true; }
    bool ScriptDeliver(uint32_t length) override
    {
        if (int(pieces.size()) == refuseAt)
            return false;
        pieces.push_back(length);
        countsSeen.push_back(GetReceivedBytes());
        body.append(reinterpret_cast<const char*>(m_Scratch.data()), length);
        return true;
    }
    void ScriptCompleteContent() override { ++completions; }
    float ScriptGetProgress() override { return 0.0f; }

private:
    std::vector<uint8_t> m_Scratch;
};

std::string Pattern(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = char((i * 7 + i / 4093) & 0xFF);
    return text;
}
} // namespace

TEST(DownloadHandlerScriptRing, SmallBodiesArriveOnTheNextUpdateInOneOrTwoPieces)
{
    struct Case
    {
        size_t before; // bytes delivered and drained first, moving the ring's position
        size_t size;
        std::vector<uint32_t> pieces;
    };
    const Case cases[] = {
        {0, 1, {1}},
        {0, 65535, {65535}},
        // Across the end of the first block: the contiguous run, then the rest.
        {65000, 1000, {536, 464}},
    };
    for (const Case& c : cases)
    {
        RecordingScriptHandler* handler = RecordingScriptHandler::Create();
        const std::string warm = Pattern(c.before);
        if (!warm.empty())
        {
            ASSERT_EQ(warm.size(), handler->ReceiveData(warm.data(), warm.size()));
            EXPECT_FALSE(handler->Update());
            handler->pieces.clear();
            handler->body.clear();
        }
        const std::string text = Pattern(c.size);
        EXPECT_EQ(text.size(), handler->ReceiveData(text.data(), text.size()));
        EXPECT_TRUE(handler->IsBusy());
        EXPECT_FALSE(handler->Update());
        EXPECT_EQ(c.pieces, handler->pieces) << c.before << "+" << c.size;
        EXPECT_TRUE(handler->body == text);
        EXPECT_FALSE(handler->IsBusy());
        EXPECT_EQ(nullptr, handler->GetData());
        EXPECT_EQ(0u, handler->GetDataSize());
        EXPECT_FALSE(handler->IsDone());
        handler->Release();
    }
}

TEST(DownloadHandlerScriptRing, AFastWriterPausesAtOneMebibyteAndEveryByteArrivesInOrder)
{
    RecordingScriptHandler* handler = RecordingScriptHandler::Create();
    const std::string text = Pattern(8u << 20);
    std::atomic<uint64_t> taken{0};
    std::thread writer([&] { taken = handler->ReceiveData(text.data(), text.size()); });
    int pauses = 0;
    while (taken.load() == 0)
    {
        if (handler->GetBufferedBytes() == DownloadHandlerScript::kBufferLimit)
            ++pauses;
        EXPECT_LE(handler->GetBufferedBytes(), DownloadHandlerScript::kBufferLimit);
        EXPECT_FALSE(handler->Update());
        std::this_thread::yield();
    }
    writer.join();
    EXPECT_FALSE(handler->Update());
    EXPECT_EQ(text.size(), taken.load());
    EXPECT_GE(pauses, 1);
    ASSERT_EQ(text.size(), handler->body.size());
    EXPECT_TRUE(handler->body == text);
    EXPECT_EQ(text.size(), handler->GetReceivedBytes());
    for (uint32_t piece : handler->pieces)
        EXPECT_LE(piece, DownloadHandlerScript::kBufferLimit);
    handler->Release();
}

TEST(DownloadHandlerScriptRing, AnEagerReaderNeverDropsBytesAWriterAddsToTheBlockItLeaves)
{
    // The pieces a transfer hands over, read by a reader that never waits: a block the
    // writer fills up and leaves must not be freed by the reader before it has read
    // what went into it last. Every round must deliver the body whole (a lost piece
    // would also leave the reader waiting for bytes that never come).
    const std::string text = Pattern(16u << 20);
    for (int round = 0; round < 6; ++round)
    {
        RecordingScriptHandler* handler = RecordingScriptHandler::Create();
        std::atomic<bool> written{false};
        std::thread writer([&] {
            for (size_t at = 0; at < text.size(); at += 16384)
                handler->ReceiveData(text.data() + at, 16384);
            written = true;
        });
        while (!written.load() || handler->GetBufferedBytes() != 0)
            if (handler->body.size() < text.size())
                handler->Update();
            else
                std::this_thread::yield();
        writer.join();
        ASSERT_EQ(text.size(), handler->body.size()) << "round " << round;
        EXPECT_TRUE(handler->body == text) << "round " << round;
        handler->Release();
    }
}

// The count a script reads while it is handed a piece (the request's downloaded
// bytes) already holds that piece.
TEST(DownloadHandlerScriptRing, EachPieceIsCountedBeforeTheScriptIsHandedIt)
{
    RecordingScriptHandler* handler = RecordingScriptHandler::Create();
    const std::string text = Pattern(3u << 16); // three ring blocks' worth: several pieces
    ASSERT_EQ(text.size(), handler->ReceiveData(text.data(), text.size()));
    handler->Update();
    ASSERT_GE(handler->pieces.size(), 2u);
    uint64_t total = 0;
    for (size_t i = 0; i < handler->pieces.size(); ++i)
    {
        total += handler->pieces[i];
        EXPECT_EQ(total, handler->countsSeen[i]) << "piece " << i;
    }
    EXPECT_EQ(text.size(), handler->GetReceivedBytes());
    handler->Release();
}

TEST(DownloadHandlerScriptRing, TheChainDoublesUpToOneMebibyteAndFreesDrainedBlocks)
{
    RecordingScriptHandler* handler = RecordingScriptHandler::Create();
    EXPECT_EQ(DownloadHandlerScript::kFirstBlockSize, handler->GetTotalCapacity());
    // Exactly the limit is taken without waiting: blocks of 64, 64, 128, 256 and
    // 512 KiB, and no sixth block for a ring that holds all it may.
    const std::string text = Pattern(DownloadHandlerScript::kBufferLimit);
    ASSERT_EQ(text.size(), handler->ReceiveData(text.data(), text.size()));
    EXPECT_EQ(DownloadHandlerScript::kBufferLimit, handler->GetBufferedBytes());
    EXPECT_EQ(DownloadHandlerScript::kBufferLimit, handler->GetTotalCapacity());
    EXPECT_FALSE(handler->Update());
    // One delivery per block, each block freed once a newer one exists.
    EXPECT_EQ((std::vector<uint32_t>{64u << 10, 64u << 10, 128u << 10, 256u << 10, 512u << 10}), handler->pieces);
    EXPECT_EQ(512u << 10, handler->GetTotalCapacity());
    EXPECT_TRUE(handler->body == text);
    handler->Release();
}

TEST(DownloadHandlerScriptRing, ContentLengthReachesTheScriptOnceWithTheLatestValue)
{
    RecordingScriptHandler* handler = RecordingScriptHandler::Create();
    handler->ReceiveContentLength(100);
    handler->ReceiveContentLength(250);
    EXPECT_FALSE(handler->Update());
    EXPECT_FALSE(handler->Update());
    handler->ReceiveContentLength(0);
    EXPECT_FALSE(handler->Update());
    EXPECT_EQ(std::vector<uint32_t>{250}, handler->lengths);

    // A length the script's handler raises on ends the handler.
    handler->contentLengthThrows = true;
    handler->ReceiveContentLength(7);
    EXPECT_TRUE(handler->Update());
    EXPECT_TRUE(handler->IsAbandoned());
    handler->Release();
}

TEST(DownloadHandlerScriptRing, ARefusalOrAnAbortStopsTheWriterAndCompletionNeverRuns)
{
    for (bool abort : {false, true})
    {
        RecordingScriptHandler* handler = RecordingScriptHandler::Create();
        handler->refuseAt = 0;
        const std::string text = Pattern(3u << 20);
        std::atomic<bool> finished{false};
        std::atomic<uint64_t> taken{1};
        std::thread writer([&] {
            taken = handler->ReceiveData(text.data(), text.size());
            finished = true;
        });
        while (handler->GetBufferedBytes() != DownloadHandlerScript::kBufferLimit)
            std::this_thread::yield();
        if (abort)
            handler->OnAbort();
        else
            EXPECT_TRUE(handler->Update());
        writer.join();
        EXPECT_TRUE(finished.load());
        EXPECT_EQ(0u, taken.load());
        EXPECT_TRUE(handler->IsAbandoned());
        EXPECT_FALSE(handler->IsBusy());
        EXPECT_TRUE(handler->Update());
        handler->CompleteContent();
        EXPECT_EQ(0, handler->completions);
        EXPECT_TRUE(handler->pieces.empty());
        handler->Release();
    }
}

class DownloadHandlerScriptRequest : public WebRequestTest
{
protected:
    static LoopbackHttpServer::Response Route(const LoopbackHttpServer::Request& request)
    {
        LoopbackHttpServer::Response response;
        response.body = Pattern(request.path == "/big" ? (8u << 20) : 10);
        return response;
    }
    LoopbackHttpServer server{Route};
};

TEST_F(DownloadHandlerScriptRequest, AnEightMebibyteBodyReachesTheScriptWholeThroughThePerFramePump)
{
    RecordingScriptHandler* handler = RecordingScriptHandler::Create();
    handler->List();
    EXPECT_EQ(1u, GetWebRequestManager().GetScriptHandlerCount());
    QuarnWebRequest* request = MakeRequest(server.Url("/big"), false);
    ASSERT_EQ(0, request->SetDownloadHandler(handler));
    ASSERT_EQ(0, request->Send());
    while (!request->IsDone())
    {
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        GetWebRequestManager().UpdateScriptHandlers();
        std::this_thread::yield();
    }
    GetBackgroundJobQueue()->ExecuteMainThreadJobs();
    EXPECT_EQ(kWebRequestDone, request->GetState());
    EXPECT_EQ(std::vector<uint32_t>{8u << 20}, handler->lengths);
    EXPECT_TRUE(handler->body == Pattern(8u << 20));
    EXPECT_EQ(1, handler->completions);
    // Completed: the next frame drops it from the pump.
    GetWebRequestManager().UpdateScriptHandlers();
    EXPECT_EQ(0u, GetWebRequestManager().GetScriptHandlerCount());
    request->Release();
    handler->Release();
}
