#pragma once

#include "Modules/web/WebTransport.h"

#include <cstdint>

typedef void CURL;
struct curl_slist;

// One request's attempts over libcurl's easy interface. Start queues the attempt on
// the one multi handle that a single background pump job drives; the pump reports the
// end through OnTransferDone. The easy handle is reused by every attempt of the
// request (redirect hops) and freed by the Finish step (Cleanup). Only http and https
// are allowed on the handle.
class CurlTransport : public WebTransport
{
public:
    CurlTransport();
    ~CurlTransport() override;

    void Cleanup() override;
    void OnSuccess() override { Cleanup(); }
    int32_t Start(const TransferSettings& settings) override;
    // 10 for a final response of 400 or more; frees the header list.
    int32_t CheckResponse() override;
    int64_t GetResponseCode() override;
    bool IsSynchronous() override { return false; }

    CURL* GetEasyHandle() const { return m_Easy; }
    QuarnWebRequest* GetRequest() const { return m_Request; }
    void ClearResponse() { m_Response = nullptr; }

    static size_t WriteCallback(char* data, size_t size, size_t count, void* transport);
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* transport);
    static int ProgressCallback(void* transport, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal, int64_t uploaded);
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* transport);

private:
    // Hands a Content-Length above 0 to the download handler, once per transfer.
    void ReportContentLength(int64_t total);

    CURL* m_Easy = nullptr;
    bool m_ContentLengthReported = false;
    curl_slist* m_HeaderList = nullptr;
    WebResponse* m_Response = nullptr;
    UploadHandler* m_UploadHandler = nullptr;
    DownloadHandler* m_DownloadHandler = nullptr;
    QuarnWebRequest* m_Request = nullptr;
};

// The result code of a libcurl transfer code.
int32_t MapCurlCode(int curlCode);
// The text the proxy line prints for a proxy address: its user part, if any, as "***".
EngineString MaskProxyCredentials(const char* proxy);
