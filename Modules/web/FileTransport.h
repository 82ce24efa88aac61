#pragma once

#include "Modules/web/WebTransport.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// True for "file://" URLs (any case) that name this machine: three slashes, or the
// host localhost or 127.0.0.1 (any case) followed by "/". Other file URLs, four
// slashes or another host, go to the network transport.
bool IsLocalFileUrl(const char* url);
// The path of a file URL: without "file://" and a leading localhost or 127.0.0.1;
// nothing is unescaped. Other text is returned unchanged.
EngineString FileUrlToPath(const char* url);

// Reads a local file URL through the file system inside the Perform step, in 32 KiB
// blocks handed straight to the download handler. GET only.
class FileTransport : public WebTransport
{
public:
    static constexpr uint64_t kBlockSize = 32768;

    int32_t Start(const TransferSettings& settings) override;
    int64_t GetResponseCode() override { return m_ResponseCode; }

private:
    int64_t m_ResponseCode = 0;
};
