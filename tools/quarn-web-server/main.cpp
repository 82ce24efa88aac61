// quarn-web-server: the project's test HTTP server as a program, for checking web
// requests from outside. It listens on 127.0.0.1 only, on ports the system chooses:
// plain HTTP always, HTTPS too when a certificate and key are given. Once both listen
// it writes "http P" (and "https Q") to the port file, logs every request's line,
// headers and body to the log, and ends with status 0 on SIGTERM or SIGINT.
//
//   quarn-web-server --port-file F --log L [--cert C --key K]
//
// The paths it answers: "/get" (a text), "/post" (the body sent, echoed with its type),
// "/redirect/N" (N hops of 302 ending at "/get"), "/timeout" (held until the server
// ends), "/stream" (256 KiB sent chunked), "/texture" (a 4x4 PNG); as a collector of
// the connected services: "/config" (a configuration document whose sessions post each
// event at once, with the remote setting "fixture_level" 3), "/events" and "/crash/..."
// (an empty 200); HEAD on any of them gets the headers alone, anything else 404. A proxy's absolute request target is
// answered by its path, so the server doubles as a proxy for itself.
#include "Modules/web/tests/LoopbackHttpServer.h"

#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: quarn-web-server --port-file FILE --log FILE [--cert PEM --key PEM]\n");
    return 2;
}

bool ReadFile(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream contents;
    contents << in.rdbuf();
    text = contents.str();
    return true;
}

void AppendBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xFF));
}

void AppendChunk(std::string& png, const char* type, const std::string& data)
{
    AppendBigEndian(png, uint32_t(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    AppendBigEndian(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// A 4x4 RGBA image: red, green, blue and white rows.
std::string MakePng()
{
    const unsigned char colors[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    std::string raw;
    for (const auto& color : colors)
    {
        raw.push_back('\0');
        for (int x = 0; x < 4; ++x)
            raw.append(reinterpret_cast<const char*>(color), 4);
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    packed.resize(packedSize);
    std::string header;
    AppendBigEndian(header, 4);
    AppendBigEndian(header, 4);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", std::string());
    return png;
}

// The path of a request target, whether origin-form ("/get") or absolute ("http://h:p/get").
std::string PathOf(const std::string& target)
{
    std::string path = target;
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos)
    {
        const size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    const size_t query = path.find('?');
    return query == std::string::npos ? path : path.substr(0, query);
}

LoopbackHttpServer::Response Answer(const LoopbackHttpServer::Request& request, const std::string& png)
{
    LoopbackHttpServer::Response response;
    const std::string path = PathOf(request.path);
    if (path == "/get")
    {
        response.headers = {{"Content-Type", "text/plain"}};
        response.body = "hello from quarn-web-server";
    }
    else if (path == "/post")
    {
        response.headers = {{"Content-Type", request.Header("Content-Type")}};
        response.body = request.body;
    }
    else if (path.rfind("/redirect/", 0) == 0)
    {
        const long hops = std::strtol(path.c_str() + 10, nullptr, 10);
        response.status = 302;
        response.headers = {{"Location", hops > 1 ? "/redirect/" + std::to_string(hops - 1) : "/get"}};
    }
    else if (path == "/timeout")
        response.holdUntilReleased = true;
    else if (path == "/stream")
    {
        response.headers = {{"Content-Type", "application/octet-stream"}};
        response.body.resize(256 * 1024);
        for (size_t i = 0; i < response.body.size(); ++i)
            response.body[i] = char((i * 7 + i / 4093) & 0xFF);
        response.chunkSize = 16 * 1024;
    }
    else if (path == "/texture")
    {
        response.headers = {{"Content-Type", "image/png"}};
        response.body = png;
    }
    else if (path == "/config")
    {
        response.headers = {{"Content-Type", "application/json"}};
        response.body = "{\"connect\":{\"enabled\":true,\"session\":{\"grouping\":{\"max_num_in_queue\":1,\"max_timeout_in_sec\":1}}},"
                        "\"prefs\":{\"fixture_level\":3}}";
    }
    else if (path == "/events" || path.rfind("/crash/", 0) == 0)
        response.headers = {{"Content-Type", "text/plain"}};
    else
    {
        response.status = 404;
        response.headers = {{"Content-Type", "text/plain"}};
        response.body = "not found";
    }
    return response;
}
} // namespace

int main(int argc, char** argv)
{
    const char* portFile = nullptr;
    const char* logPath = nullptr;
    const char* certPath = nullptr;
    const char* keyPath = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        const char** target = std::strcmp(argv[i], "--port-file") == 0 ? &portFile
            : std::strcmp(argv[i], "--log") == 0                       ? &logPath
            : std::strcmp(argv[i], "--cert") == 0                      ? &certPath
            : std::strcmp(argv[i], "--key") == 0                       ? &keyPath
                                                                       : nullptr;
        if (target == nullptr || i + 1 == argc)
            return Usage();
        *target = argv[++i];
    }
    if (portFile == nullptr || logPath == nullptr || (certPath == nullptr) != (keyPath == nullptr))
        return Usage();
    std::string certificate, key;
    if (certPath != nullptr && (!ReadFile(certPath, certificate) || !ReadFile(keyPath, key)))
    {
        std::fprintf(stderr, "quarn-web-server: cannot read %s or %s\n", certPath, keyPath);
        return 1;
    }
    FILE* log = std::fopen(logPath, "w");
    if (log == nullptr)
    {
        std::fprintf(stderr, "quarn-web-server: cannot write %s\n", logPath);
        return 1;
    }

    // The signals that end the server are taken by sigwait below, in every thread.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    std::mutex logMutex;
    const std::string png = MakePng();
    auto handler = [&](const LoopbackHttpServer::Request& request) {
        {
            std::lock_guard<std::mutex> lock(logMutex);
            std::fprintf(log, "%s %s\n", request.method.c_str(), request.path.c_str());
            for (const auto& header : request.headers)
                std::fprintf(log, "%s: %s\n", header.first.c_str(), header.second.c_str());
            std::fprintf(log, "\n");
            std::fwrite(request.body.data(), 1, request.body.size(), log);
            if (!request.body.empty())
                std::fprintf(log, "\n");
            std::fflush(log);
        }
        return Answer(request, png);
    };
    int status = 0;
    {
        LoopbackHttpServer http(handler);
        std::unique_ptr<LoopbackHttpServer> https;
        if (certPath != nullptr)
            https = std::make_unique<LoopbackHttpServer>(handler, certificate, key);
        FILE* ports = std::fopen(portFile, "w");
        if (ports == nullptr)
        {
            std::fprintf(stderr, "quarn-web-server: cannot write %s\n", portFile);
            status = 1;
        }
        else
        {
            std::fprintf(ports, "http %u\n", unsigned(http.GetPort()));
            if (https)
                std::fprintf(ports, "https %u\n", unsigned(https->GetPort()));
            if (std::fclose(ports) != 0)
                status = 1;
        }
        if (status == 0)
        {
            int signal = 0;
            sigwait(&ending, &signal);
        }
    }
    std::fclose(log);
    return status;
}
