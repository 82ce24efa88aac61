#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/memory/locks/Mutex.h"

#include <atomic>
#include <cstdint>
#include <map>

// Shared vertex formats: one VertexFormat per distinct channel layout, each caching the
// device vertex declarations it has produced, keyed by the requested channels, the
// default-stream mode and an optional second format. Declaration look-ups are lock
// free from any thread; creation happens under the format's mutex, and a grown table
// replaces the old one, which is retired through the deferred-deletion queue so that
// readers still probing it stay safe. The cache map itself is used from one thread at
// a time (loading, upload, static format initialisation). The declarations belong to
// the device that made them: when a device's declaration cache destroys them, every
// format of the cache empties its table, so a later device is asked afresh.

class VertexFormat
{
public:
    VertexFormat(uint32_t serial, const ChannelLayout& layout, bool realDevice);
    ~VertexFormat();
    VertexFormat(const VertexFormat&) = delete;
    VertexFormat& operator=(const VertexFormat&) = delete;

    // May be null when the device makes none.
    VertexDeclaration* GetVertexDeclaration(uint32_t requestedChannels, const VertexFormat* secondFormat, int defaultStreamMode);
    // Empties the declaration table (under the mutex).
    void ClearDeclarations();

    uint32_t GetSerial() const { return m_Serial; }
    uint32_t GetAvailableChannels() const { return m_AvailableChannels; }
    const ChannelLayout& GetLayout() const { return m_Layout; }
    // The layout handed to the device for a request (exposed for tests).
    ChannelLayout BuildDeclarationLayout(uint32_t requestedChannels, const VertexFormat* secondFormat, int defaultStreamMode) const;

    struct Table;

private:
    VertexDeclaration* CreateVertexDeclaration(uint32_t requestedChannels, const VertexFormat* secondFormat, int defaultStreamMode);
    uint64_t MakeKey(uint32_t requestedChannels, const VertexFormat* secondFormat, int defaultStreamMode) const;

    uint32_t m_Serial;
    uint32_t m_AvailableChannels;
    ChannelLayout m_Layout;
    std::atomic<Table*> m_Table;
    Mutex m_Mutex;
    bool m_RealDevice;
};

class VertexFormatCache
{
public:
    VertexFormatCache() = default;
    ~VertexFormatCache();
    VertexFormatCache(const VertexFormatCache&) = delete;
    VertexFormatCache& operator=(const VertexFormatCache&) = delete;

    // Finds the format of an equal layout or makes it with the next serial. Never fails.
    VertexFormat* GetVertexFormat(const ChannelLayout& layout);
    // The format of the single-stream layout of the channels in their default formats.
    VertexFormat* GetVertexFormatForChannels(uint32_t channels);
    void ClearDeclarations();
    size_t GetFormatCount() const { return m_Formats.size(); }

private:
    struct LayoutLess
    {
        bool operator()(const ChannelLayout& a, const ChannelLayout& b) const;
    };
    // Its nodes are geometry memory.
    std::map<ChannelLayout, VertexFormat*, LayoutLess, LabelAllocator<std::pair<const ChannelLayout, VertexFormat*>, kMemGeometry>>
        m_Formats;
    uint32_t m_SerialCounter = 0;
};

// Null before run-time initialisation and after clean-up.
VertexFormatCache* GetVertexFormatCache();

// A fixed layout that a module draws with, registered from a static initialiser; its
// format is set once the device exists and cleared at graphics shutdown.
struct StaticVertexFormat
{
    uint32_t channels = 0;
    VertexFormat* format = nullptr;
    // A layout of its own (not the channels' default single stream), or null.
    const ChannelLayout* layout = nullptr;
};
// Returns the list index, -1 when the list (24 records) is full. With a layout (which
// must outlive the record) the format is that layout's.
int RegisterStaticVertexFormat(StaticVertexFormat& record, uint32_t channels, const ChannelLayout* layout = nullptr);
void InitializeStaticVertexFormats();
void ClearStaticVertexFormats();
// The record registered for the normal-only extra stream.
StaticVertexFormat& GetNormalStreamVertexFormat();

// Channels that need default data for a request: normal, colour and tangent when
// missing, and texcoord 0 when any texture coordinate is requested but none is there.
uint32_t GetMissingDefaultChannels(uint32_t requested, uint32_t available);

// The engine's graphics start-up and clean-up steps: the first fills the static
// vertex formats from the cache once the device exists, the second clears them
// before the device goes. Main thread only.
void InitializeVertexFormats();
void CleanupVertexFormats();
bool AreVertexFormatsInitialized();
