/*
 * Runs a small HTTP server on raw POSIX sockets, with OpenSSL laid over them when a certificate is
 * given. The constructor opens the listener and starts the accept thread, which gives each
 * connection a thread of its own. That thread parses a request, records it, asks the handler for a
 * response and writes it, then waits for the next request on the same connection. The mutex guards
 * the request log, the connection list and the released flag, while the stop flag is an atomic
 * that waiting loops test every 50 ms. Destruction therefore has to raise the flag, free held
 * responses and join the threads before the shared state goes.
 */
#include "Modules/web/tests/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Yields a socket that is bound but not yet listening, and writes its port to *port in host byte
// order. The server calls listen on it afterwards.
int OpenLoopbackSocket(uint16_t* port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel pick a free port, so test programs running side by side don't
    // collide.
    address.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    // bind doesn't report the port it picked, so the address is read back from the socket.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// Loops because one call may take only part of the text. Empty text returns true without any
// write, which is how an empty body passes through.
bool SendAll(int fd, SSL* tls, const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size())
    {
        // MSG_NOSIGNAL turns a plain connection the client has closed into an error return;
        // without it SIGPIPE would end the test process.
        const ssize_t n = tls != nullptr ? SSL_write(tls, text.data() + sent, int(text.size() - sent))
                                         : send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

const char* StatusText(int status)
{
    switch (status)
    {
    case 200: return "OK";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    // Other codes still get a well-formed status line: 304 goes out as "HTTP/1.1 304 Status".
    default: return "Status";
    }
}
} // namespace

ClosedLoopbackPort::ClosedLoopbackPort() : m_Socket(OpenLoopbackSocket(&m_Port)) {}

ClosedLoopbackPort::~ClosedLoopbackPort()
{
    close(m_Socket);
}

// The scan stops at the first match. found tells a header that is absent from one that was sent
// with an empty value, as both return "".
std::string LoopbackHttpServer::Request::Header(const char* name, bool* found) const
{
    for (const auto& header : headers)
    {
        if (strcasecmp(header.first.c_str(), name) == 0)
        {
            if (found != nullptr)
                *found = true;
            return header.second;
        }
    }
    if (found != nullptr)
        *found = false;
    return std::string();
}

// Makes a new P-256 key on each call and signs a certificate with it that is its own issuer. Both
// come back as PEM text, so no OpenSSL object outlives the call.
TestCertificate MakeLoopbackCertificate(const char* commonName)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // The version field counts from zero: 2 means X.509 v3, the version that allows the extensions
    // added below.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24);
    X509_set_pubkey(certificate, key);
    // This pointer belongs to the certificate, so the entry added through it changes the
    // certificate itself and the name isn't freed here.
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Copies the subject as it stands now, so the common name must already be in it for issuer and
    // subject to match.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // Url names the host by its address, so the client's host check needs an IP entry. CA:TRUE
    // lets a client take this same certificate as its trust root.
    const char* extensions[][2] = {{"subjectAltName", "IP:127.0.0.1"}, {"basicConstraints", "critical,CA:TRUE"}};
    for (const auto& extension : extensions)
    {
        X509_EXTENSION* made = X509V3_EXT_conf(nullptr, &context, extension[0], extension[1]);
        X509_add_ext(certificate, made, -1);
        // X509_add_ext stored a copy, so this one is still ours to free.
        X509_EXTENSION_free(made);
    }
    // The signature covers the fields set above, so a change after this point would make it
    // invalid.
    X509_sign(certificate, key, EVP_sha256());
    TestCertificate result;
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, certificate);
    char* data = nullptr;
    long length = BIO_get_mem_data(out, &data);
    // data points into the BIO's own memory and has no terminator: copy it by length, before
    // BIO_free.
    result.certificatePem.assign(data, size_t(length));
    BIO_free(out);
    out = BIO_new(BIO_s_mem());
    // Without a cipher the key is written unencrypted, so the server's constructor can read it
    // with no passphrase.
    PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    length = BIO_get_mem_data(out, &data);
    result.keyPem.assign(data, size_t(length));
    BIO_free(out);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, const std::string& certificatePem, const std::string& keyPem)
    : m_Handler(std::move(handler))
{
    if (!certificatePem.empty())
    {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        BIO* in = BIO_new_mem_buf(certificatePem.data(), int(certificatePem.size()));
        X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
        BIO_free(in);
        in = BIO_new_mem_buf(keyPem.data(), int(keyPem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
        BIO_free(in);
        SSL_CTX_use_certificate(context, certificate);
        SSL_CTX_use_PrivateKey(context, key);
        // The context holds its own references to the certificate and the key, so the local ones
        // are dropped.
        X509_free(certificate);
        EVP_PKEY_free(key);
        m_TlsContext = context;
    }
    m_Listener = OpenLoopbackSocket(&m_Port);
    listen(m_Listener, 64);
    // Started last, because the thread reads the listener and the connections it starts read the
    // TLS context. The socket already listens, so a client may connect as soon as the constructor
    // returns.
    m_AcceptThread = std::thread([this] { AcceptLoop(); });
}

// The order matters. The stop flag comes first, then Release wakes held connections and shutdown
// wakes the accept thread. Once that thread is joined nothing adds to m_Connections, so the list
// can be walked without the lock. The TLS context goes last, as the connection threads use it
// until they end.
LoopbackHttpServer::~LoopbackHttpServer()
{
    m_Stopping = true;
    Release();
    shutdown(m_Listener, SHUT_RDWR);
    m_AcceptThread.join();
    close(m_Listener);
    for (std::thread& connection : m_Connections)
        connection.join();
    SSL_CTX_free(static_cast<SSL_CTX*>(m_TlsContext));
}

std::string LoopbackHttpServer::Url(const std::string& path) const
{
    return std::string(m_TlsContext != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_Port) + path;
}

// Returns a copy made under the lock, so a test can walk it while connections go on recording.
std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::GetRequests()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests;
}

void LoopbackHttpServer::Release()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Set under the mutex, so a connection between testing the flag and going to sleep can't miss
    // the wake-up. Nothing sets it back.
    m_Released = true;
    m_ReleasedChanged.notify_all();
}

void LoopbackHttpServer::AcceptLoop()
{
    for (;;)
    {
        pollfd waiting{m_Listener, POLLIN, 0};
        // The timeout gives the loop a regular chance to see the stop flag while no client
        // connects.
        if (poll(&waiting, 1, 50) == 0)
        {
            if (m_Stopping)
                return;
            continue;
        }
        const int connection = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Connections.emplace_back([this, connection] { Serve(connection); });
    }
}

// Serves one connection until the client closes it, a write of the response head or an unchunked
// body fails, a body is cut on purpose or the server stops. pending keeps bytes that were read but
// not yet used, so the start of a following request isn't lost.
void LoopbackHttpServer::Serve(int connection)
{
    std::string pending;
    char buffer[65536];
    SSL* tls = nullptr;
    if (m_TlsContext != nullptr)
    {
        tls = SSL_new(static_cast<SSL_CTX*>(m_TlsContext));
        SSL_set_fd(tls, connection);
        if (SSL_accept(tls) != 1)
        {
            // A client that refuses the certificate ends here.
            SSL_free(tls);
            close(connection);
            return;
        }
    }
    // Appends at least one byte to pending and returns true, or returns false on a close, an error
    // or a stop.
    auto readMore = [&]() {
        for (;;)
        {
            // Bytes OpenSSL has already decrypted don't make the socket readable, so poll would
            // wait for data that is already here.
            if (tls == nullptr || SSL_pending(tls) == 0)
            {
                pollfd waiting{connection, POLLIN, 0};
                const int ready = poll(&waiting, 1, 50);
                if (ready == 0)
                {
                    if (m_Stopping)
                        return false;
                    continue;
                }
            }
            const ssize_t n = tls != nullptr ? SSL_read(tls, buffer, int(sizeof(buffer))) : recv(connection, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return false;
            pending.append(buffer, size_t(n));
            return true;
        }
    };
    for (;;)
    {
        size_t headEnd;
        while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos)
        {
            if (!readMore())
                goto done;
        }
        Request request;
        const std::string head = pending.substr(0, headEnd);
        pending.erase(0, headEnd + 4);
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const size_t space = requestLine.find(' ');
        request.method = requestLine.substr(0, space);
        // For "POST /v1/events HTTP/1.1" the spaces are at 4 and 15, so the path is the 15 - 4 - 1
        // = 10 characters from 5.
        request.path = requestLine.substr(space + 1, requestLine.rfind(' ') - space - 1);
        while (lineEnd != std::string::npos)
        {
            const size_t start = lineEnd + 2;
            // The last header has no line break left in head, so this gives npos: the line then
            // runs to the end and the loop stops.
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            size_t valueStart = colon + 1;
            while (valueStart < line.size() && line[valueStart] == ' ')
                ++valueStart;
            request.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
        }
        if (strcasecmp(request.Header("Transfer-Encoding").c_str(), "chunked") == 0)
        {
            for (;;)
            {
                size_t sizeEnd;
                while ((sizeEnd = pending.find("\r\n")) == std::string::npos)
                    if (!readMore())
                    goto done;
                const size_t chunk = strtoul(pending.c_str(), nullptr, 16);
                // For "5\r\nhello\r\n" sizeEnd is 1, so 1 + 2 + 5 + 2 = 10 bytes must be there
                // before the chunk is taken. The closing "0\r\n\r\n" needs 5.
                while (pending.size() < sizeEnd + 2 + chunk + 2)
                    if (!readMore())
                    goto done;
                request.body.append(pending, sizeEnd + 2, chunk);
                pending.erase(0, sizeEnd + 2 + chunk + 2);
                if (chunk == 0)
                    break;
            }
        }
        else
        {
            // Without a Content-Length the text is "", which parses as 0, so a plain GET doesn't
            // wait for a body.
            const size_t length = strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
            while (pending.size() < length)
                if (!readMore())
                goto done;
            request.body = pending.substr(0, length);
            pending.erase(0, length);
        }
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Recorded before the handler runs, so a client that has its answer can count on
            // finding the request in GetRequests.
            m_Requests.push_back(request);
        }
        // Runs on this connection's thread without the lock, so a handler with shared state must
        // guard it when several connections are open.
        const Response response = m_Handler(request);
        if (response.holdUntilReleased)
        {
            // Raised before the wait, so a test that sees the count knows its request has arrived
            // and been recorded.
            ++m_Held;
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_ReleasedChanged.wait(lock, [this] { return m_Released; });
            --m_Held;
        }
        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + StatusText(response.status) + "\r\n";
        for (const auto& header : response.headers)
            out += header.first + ": " + header.second + "\r\n";
        // A HEAD request gets the same headers as a GET, including the length of the body, but no
        // body.
        const bool noBody = request.method == "HEAD";
        if (response.chunkSize == 0)
            out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
        else
            out += "Transfer-Encoding: chunked\r\n\r\n";
        if (!SendAll(connection, tls, out))
            break;
        // A 10-byte body with cutBodyAfter 4 announces 10 bytes, sends 4 and closes. The default
        // SIZE_MAX is never below the body's size, so nothing is cut.
        if (!noBody && response.chunkSize == 0 && response.cutBodyAfter < response.body.size())
        {
            SendAll(connection, tls, response.body.substr(0, response.cutBodyAfter));
            break;
        }
        if (!noBody && response.chunkSize == 0 && !SendAll(connection, tls, response.body))
            break;
        if (!noBody && response.chunkSize != 0)
        {
            // A 10-byte body with chunkSize 4 goes out as pieces of 4, 4 and 2. Sizes are written
            // in hex, so a piece of 16 bytes is announced as "10".
            for (size_t at = 0; at < response.body.size(); at += response.chunkSize)
            {
                const std::string piece = response.body.substr(at, response.chunkSize);
                char sizeLine[32];
                snprintf(sizeLine, sizeof(sizeLine), "%zx\r\n", piece.size());
                if (!SendAll(connection, tls, sizeLine + piece + "\r\n"))
                    break;
            }
            SendAll(connection, tls, "0\r\n\r\n");
        }
    }
done:
    if (tls != nullptr)
    {
        // Tells the client that the TLS stream ends here, which needs the socket still open.
        // SSL_set_fd left the descriptor with us, so it is closed separately below.
        SSL_shutdown(tls);
        SSL_free(tls);
    }
    close(connection);
}
