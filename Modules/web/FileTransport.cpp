#include "Modules/web/FileTransport.h"

#include "Modules/web/DownloadHandler.h"
#include "Modules/web/QuarnWebRequest.h"
#include "Modules/web/WebError.h"
#include "Runtime/files/FileAccessor.h"
#include "Runtime/utilities/TextConversion.h"

#include <cstring>

namespace
{
const char kScheme[] = "file://";
constexpr size_t kSchemeLength = sizeof(kScheme) - 1;
const char* const kLocalHosts[] = {"localhost", "127.0.0.1"};
constexpr size_t kLocalHostLength = 9;

// The local host name at text, when one is followed by the path's "/".
bool StartsWithLocalHost(const char* text)
{
    for (const char* host : kLocalHosts)
    {
        if (StrNICmp(text, host, kLocalHostLength) == 0 && text[kLocalHostLength] == '/')
            return true;
    }
    return false;
}
} // namespace

bool IsLocalFileUrl(const char* url)
{
    if (url == nullptr || !BeginsWithCaseInsensitive(url, kScheme))
        return false;
    const char* rest = url + kSchemeLength;
    if (rest[0] == '/')
        return rest[1] != '/';
    // The host must end at "/": file://localhost.example/x names another machine.
    return StartsWithLocalHost(rest);
}

EngineString FileUrlToPath(const char* url)
{
    if (url == nullptr)
        return EngineString(kMemWebRequest);
    if (!BeginsWithCaseInsensitive(url, kScheme))
        return EngineString(url, strlen(url), kMemWebRequest);
    const char* path = url + kSchemeLength;
    if (StartsWithLocalHost(path))
        path += kLocalHostLength;
    return EngineString(path, strlen(path), kMemWebRequest);
}

int32_t FileTransport::Start(const TransferSettings& settings)
{
    if (IsAborted())
        return kWebErrorAborted;
    if (settings.method != kHttpVerbGET)
        return kWebErrorInvalidMethod;
    const EngineString path = FileUrlToPath(settings.url.c_str());
    FileAccessor file;
    if (!file.Open(path.c_str(), 0, 0))
    {
        m_ResponseCode = 404;
        return kWebErrorGenericHttpError;
    }
    m_ResponseCode = 200;
    uint64_t left = file.Size();
    DownloadHandler* handler = settings.downloadHandler;
    if (handler != nullptr)
        handler->ReceiveContentLength(left);
    if (left == 0)
    {
        file.Close();
        return kWebErrorOK;
    }
    uint8_t block[kBlockSize];
    for (;;)
    {
        uint64_t count = 0;
        if (!file.Read(kBlockSize, block, &count))
        {
            file.Close();
            return kWebErrorReadError;
        }
        if (IsAborted())
        {
            file.Close();
            return kWebErrorAborted;
        }
        if (handler != nullptr && count != 0)
        {
            handler->SetHeadersReceived();
            // Bytes the handler refused are lost: the transfer ends aborted, also on
            // the last block, where reading on would report the file as delivered.
            if (handler->ReceiveData(block, count) != count)
            {
                Abort();
                file.Close();
                return kWebErrorAborted;
            }
        }
        if (count >= left)
        {
            file.Close();
            return kWebErrorOK;
        }
        left -= count;
        if (count == 0)
        {
            file.Close();
            return kWebErrorReadError;
        }
    }
}
