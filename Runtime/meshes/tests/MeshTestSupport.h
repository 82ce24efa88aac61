#pragma once

// Shared pieces of the mesh tests: a log capture and small vertex-data builders.

#include "Runtime/meshes/VertexData.h"
#include "Runtime/threads/Log.h"

#include <mutex>
#include <string>
#include <vector>

// Collects every report the log receives while it lives, from any thread.
class MeshLogCapture
{
public:
    MeshLogCapture();
    ~MeshLogCapture();
    MeshLogCapture(const MeshLogCapture&) = delete;
    MeshLogCapture& operator=(const MeshLogCapture&) = delete;

    std::vector<std::string> Messages();
    // Reports whose text contains the fragment.
    int Count(const std::string& fragment);

private:
    static void Receive(void* self, const LogMessageData& record, LogType type, bool);
    std::mutex m_Mutex;
    std::vector<std::string> m_Messages;
};

// Formats for every channel: the defaults with the given overrides.
struct TestFormats
{
    VertexFormatPair formats[kShaderChannelCount];
    TestFormats();
    TestFormats& Set(int channel, uint8_t format, uint8_t dimension);
};

// Resizes a fresh record to the channels, all in stream 0 unless masks are given.
void MakeVertexData(VertexData& data, uint32_t vertexCount, uint32_t channels, const TestFormats& formats,
    const uint32_t* streamMasks = nullptr);
