#include "Runtime/meshes/tests/MeshTestSupport.h"

#include "Runtime/utilities/CallbackRegistry.h"

MeshLogCapture::MeshLogCapture()
{
    GetGlobalCallbacks().logMessage.Register(&MeshLogCapture::Receive, this);
}

MeshLogCapture::~MeshLogCapture()
{
    GetGlobalCallbacks().logMessage.Unregister(&MeshLogCapture::Receive, this);
}

std::vector<std::string> MeshLogCapture::Messages()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Messages;
}

int MeshLogCapture::Count(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    int count = 0;
    for (const std::string& message : m_Messages)
        if (message.find(fragment) != std::string::npos)
            ++count;
    return count;
}

void MeshLogCapture::Receive(void* self, const LogMessageData& record, LogType, bool)
{
    MeshLogCapture* capture = static_cast<MeshLogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->m_Mutex);
    capture->m_Messages.emplace_back(record.m_Message);
}

TestFormats::TestFormats()
{
    for (int c = 0; c < kShaderChannelCount; ++c)
        formats[c] = DefaultChannelFormats[c];
}

TestFormats& TestFormats::Set(int channel, uint8_t format, uint8_t dimension)
{
    formats[channel] = VertexFormatPair{format, dimension};
    return *this;
}

void MakeVertexData(VertexData& data, uint32_t vertexCount, uint32_t channels, const TestFormats& formats, const uint32_t* streamMasks)
{
    const uint32_t single[kMaxVertexStreams] = {kShaderChannelsAll, 0, 0, 0};
    data.Resize(vertexCount, channels, 0, streamMasks != nullptr ? streamMasks : single, formats.formats);
}
