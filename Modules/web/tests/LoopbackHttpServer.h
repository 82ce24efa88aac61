#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP/1.1 server for the web request tests: listens on 127.0.0.1 at a port
// the system picks, answers each connection's requests from the handler on its own
// thread, and records every request it saw. Never reaches outside the machine.
class LoopbackHttpServer
{
public:
    struct Request
    {
        std::string method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // The value of the first header of that name (any case), or "" with found false.
        std::string Header(const char* name, bool* found = nullptr) const;
    };
    struct Response
    {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // Sent without a Content-Length, in chunks of this size (0: with the length).
        size_t chunkSize = 0;
        // The server waits for Release before it answers.
        bool holdUntilReleased = false;
        // With a Content-Length, only this many bytes of the body are sent before the
        // connection is closed (a transfer cut short).
        size_t cutBodyAfter = SIZE_MAX;
    };
    typedef std::function<Response(const Request&)> Handler;

    // tls: serve HTTPS with the certificate (PEM) and key the test made.
    explicit LoopbackHttpServer(Handler handler, const std::string& certificatePem = std::string(),
        const std::string& keyPem = std::string());
    ~LoopbackHttpServer();

    uint16_t GetPort() const { return m_Port; }
    std::string Url(const std::string& path) const;
    std::vector<Request> GetRequests();
    // Lets held responses go (and every later one).
    void Release();
    // Counts requests that are being held.
    int GetHeldCount() { return m_Held.load(); }

private:
    void AcceptLoop();
    void Serve(int connection);

    Handler m_Handler;
    void* m_TlsContext = nullptr;
    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::thread m_AcceptThread;
    std::vector<std::thread> m_Connections;
    std::mutex m_Mutex;
    std::condition_variable m_ReleasedChanged;
    bool m_Released = false;
    std::atomic<int> m_Held{0};
    std::atomic<bool> m_Stopping{false};
    std::vector<Request> m_Requests;
};

// A self-signed certificate for 127.0.0.1 (PEM), with its key.
struct TestCertificate
{
    std::string certificatePem;
    std::string keyPem;
};
TestCertificate MakeLoopbackCertificate(const char* commonName);

// A port on 127.0.0.1 that refuses connections while this lives: bound, never
// listening, so that no other program can take the port and answer in between.
class ClosedLoopbackPort
{
public:
    ClosedLoopbackPort();
    ~ClosedLoopbackPort();
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
    uint16_t GetPort() const { return m_Port; }

private:
    int m_Socket = -1;
    uint16_t m_Port = 0;
};
