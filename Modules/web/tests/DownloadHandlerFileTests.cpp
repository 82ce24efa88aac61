/*
 * Checks the download handler that writes a response body to a file, first driven by hand and then
 * through real requests to a loopback HTTP server. The direct tests call the handler in the order
 * a transfer would and compare its progress and the file's contents. The request tests attach the
 * handler before Send, wait for the end and then look at the disk, where an abort keeps or removes
 * the file according to the handler's flag.
 */
#include "Modules/web/DownloadHandlerFile.h"
#include "Modules/web/WebError.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Modules/web/tests/WebRequestTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string MakeFolder()
{
    // mkdtemp replaces the X's in place, so the template must be a writable array; the result is
    // copied into the returned string before the array goes out of scope.
    char folder[] = "/tmp/quarn-web-file-XXXXXX";
    return mkdtemp(folder);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
} // namespace

using DownloadHandlerFileTest = WebRequestTest;

TEST_F(DownloadHandlerFileTest, CreationTruncatesOrReportsThePath)
{
    const std::string folder = MakeFolder();
    const std::string path = folder + "/existing.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes it,
    // so the text is in the file before Create opens it.
    std::ofstream(path) << "old contents";
    EngineString message;
    DownloadHandlerFile* handler = DownloadHandlerFile::Create(nullptr, path.c_str(), message);
    ASSERT_NE(nullptr, handler);
    EXPECT_EQ("", ReadFile(path));
    EXPECT_FALSE(handler->GetRemoveFileOnAbort());
    EXPECT_EQ(nullptr, handler->GetData());
    handler->Release();

    // Create makes no parent folders: this path yields null and a message naming the whole path.
    const std::string missing = folder + "/no/such/folder/file.bin";
    EXPECT_EQ(nullptr, DownloadHandlerFile::Create(nullptr, missing.c_str(), message));
    EXPECT_STREQ(("Failed to create file " + missing).c_str(), message.c_str());
    EXPECT_EQ(nullptr, DownloadHandlerFile::Create(nullptr, nullptr, message));
    unlink(path.c_str());
    rmdir(folder.c_str());
}

TEST_F(DownloadHandlerFileTest, ProgressWritesAndCompletion)
{
    const std::string path = MakeFolder() + "/body.bin";
    EngineString message;
    DownloadHandlerFile* handler = DownloadHandlerFile::Create(nullptr, path.c_str(), message);
    ASSERT_NE(nullptr, handler);
    EXPECT_EQ(4u, handler->ReceiveData("abcd", 4));
    EXPECT_FLOAT_EQ(0.0f, handler->GetProgress()); // no length announced
    handler->ReceiveContentLength(8);
    EXPECT_FLOAT_EQ(0.5f, handler->GetProgress());
    EXPECT_EQ(4u, handler->ReceiveData("efgh", 4));
    EXPECT_EQ(8u, handler->GetDataSize());
    handler->CompleteContent();
    EXPECT_TRUE(handler->IsDone());
    EXPECT_FLOAT_EQ(1.0f, handler->GetProgress());
    // Refused data returns 0 and must not reach the file, which still holds eight bytes below.
    EXPECT_EQ(0u, handler->ReceiveData("late", 4)); // closed
    EXPECT_EQ("abcdefgh", ReadFile(path));
    handler->Release();
    unlink(path.c_str());
}

TEST_F(DownloadHandlerFileTest, DownloadsIntoTheFileAndAbortsKeepOrRemoveIt)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = std::string(200000, 'f');
        return response;
    });
    const std::string folder = MakeFolder();
    EngineString message;
    {
        const std::string path = folder + "/whole.bin";
        DownloadHandlerFile* handler = DownloadHandlerFile::Create(nullptr, path.c_str(), message);
        QuarnWebRequest* request = MakeRequest(server.Url("/whole"), false);
        request->SetDownloadHandler(handler);
        ASSERT_EQ(0, request->Send());
        WaitUntilDone(*request);
        EXPECT_EQ(kWebRequestDone, request->GetState());
        EXPECT_TRUE(handler->IsDone());
        EXPECT_EQ(std::string(200000, 'f'), ReadFile(path));
        request->Release();
        handler->Release();
        unlink(path.c_str());
    }
    for (bool remove : {true, false})
    {
        LoopbackHttpServer holding([](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.holdUntilReleased = true;
            return response;
        });
        const std::string path = folder + (remove ? "/removed.bin" : "/kept.bin");
        DownloadHandlerFile* handler = DownloadHandlerFile::Create(nullptr, path.c_str(), message);
        handler->SetRemoveFileOnAbort(remove);
        QuarnWebRequest* request = MakeRequest(holding.Url("/held"), false);
        request->SetDownloadHandler(handler);
        ASSERT_EQ(0, request->Send());
        // The abort has to hit a transfer in flight, so wait until the server has the request and
        // is withholding its response.
        while (holding.GetHeldCount() == 0)
            Thread::Sleep(0.0);
        request->Abort();
        WaitUntilDone(*request);
        EXPECT_EQ(kWebErrorAborted, request->GetError());
        EXPECT_FALSE(handler->IsDone());
        // Checked while the test still holds its handler reference, so the removal must come from
        // the abort and not from the final Release.
        EXPECT_EQ(!remove, Exists(path)) << path;
        request->Release();
        handler->Release();
        holding.Release();
        // For the removed file this unlink simply fails; for the kept one it empties the folder,
        // which rmdir requires.
        unlink(path.c_str());
    }
    rmdir(folder.c_str());
}
