#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/memory/locks/Mutex.h"

#include <cstdint>
#include <cstring>
#include <map>

class VKImage;
struct RenderPassSetup;
struct RenderSurfaceBase;
struct RenderSurfaceVK;

// What the key of a render pass needs of an attachment's surface: the format of
// its image, its sample count and whether it has a resolve target. The render
// surfaces answer it; a surface without an image answers format 0, whose
// references become VK_ATTACHMENT_UNUSED.
struct VKSurfaceKeyInfo
{
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t samples = 1;
    bool hasResolveTarget = false;
    // The images the pass binds: the surface's own and its resolve target's.
    VKImage* image = nullptr;
    VKImage* resolveImage = nullptr;
    // Set when the image is its texture's, which shaders sample between passes: a
    // pass holds only the sub-range it renders to in the attachment layout and hands
    // it back to the layout the image records when it ends.
    bool imageIsTexture = false;
    bool resolveIsTexture = false;
    // A render texture's surface, which binds its own attachments for a pass; null
    // for the back buffer's, whose images are the device's.
    const RenderSurfaceVK* surface = nullptr;
};
typedef VKSurfaceKeyInfo (*VKSurfaceKeyQuery)(const RenderSurfaceBase* surface);
// The render surfaces register their answer; without one every surface answers
// the defaults above.
void SetVKSurfaceKeyQuery(VKSurfaceKeyQuery query);
VKSurfaceKeyInfo GetVKSurfaceKeyInfo(const RenderSurfaceBase* surface);

// A render pass packed into 386 byte-comparable bytes: up to 9 attachments of 6
// bytes (resolve targets included) and up to 8 subpasses of 41 bytes. Keys are
// equal and ordered by their bytes.
struct RenderPassKeyVK
{
    static constexpr uint32_t kSize = 386;
    static constexpr uint32_t kMaxAttachments = 9;
    static constexpr uint32_t kMaxSubpasses = 8;
    static constexpr uint32_t kAttachmentsAt = 2;
    static constexpr uint32_t kAttachmentSize = 6;
    static constexpr uint32_t kSubpassCountAt = 56;
    static constexpr uint32_t kSubpassesAt = 57;
    static constexpr uint32_t kSubpassSize = 41;
    static constexpr uint8_t kNone = 255;

    // Attachment record, byte 1 and byte 2 bits.
    static constexpr uint8_t kSampleBits = 0x07;
    static constexpr uint8_t kResolvedBit = 0x08;
    static constexpr uint8_t kDepthBit = 0x10;
    static constexpr uint8_t kLoadBits = 0x03;
    static constexpr uint8_t kStencilLoadBits = 0x0C;
    static constexpr uint8_t kStoreDontCareBit = 0x10;
    static constexpr uint8_t kFlagBit = 0x20;

    uint8_t bytes[kSize];

    RenderPassKeyVK() { memset(bytes, 0, sizeof(bytes)); }
    uint32_t GetAttachmentCount() const { return bytes[0]; }
    uint32_t GetSubpassCount() const { return bytes[kSubpassCountAt]; }
    uint8_t* Attachment(uint32_t index) { return bytes + kAttachmentsAt + kAttachmentSize * index; }
    const uint8_t* Attachment(uint32_t index) const { return bytes + kAttachmentsAt + kAttachmentSize * index; }
    uint8_t* Subpass(uint32_t index) { return bytes + kSubpassesAt + kSubpassSize * index; }
    const uint8_t* Subpass(uint32_t index) const { return bytes + kSubpassesAt + kSubpassSize * index; }

    bool operator==(const RenderPassKeyVK& other) const { return memcmp(bytes, other.bytes, kSize) == 0; }
    bool operator!=(const RenderPassKeyVK& other) const { return !(*this == other); }
    bool operator<(const RenderPassKeyVK& other) const { return memcmp(bytes, other.bytes, kSize) < 0; }
};
static_assert(sizeof(RenderPassKeyVK) == 386, "the render pass key is 386 bytes");

// The full key of a setup (load and store operations included). A setup that
// needs more attachments (with their resolve targets) or subpasses than a key
// holds gets no key: false, and the key is left empty, so the cache answers null
// and no pass is begun.
bool BuildRenderPassKey(RenderPassKeyVK& key, const RenderPassSetup& setup);
// The full key with load and store operations normalised: what pipelines are
// made against.
bool BuildCompatibleRenderPassKey(RenderPassKeyVK& key, const RenderPassSetup& setup);
// The compatible form of a full key.
void MakeCompatibleRenderPassKey(RenderPassKeyVK& key);
// Creates the render pass a key describes; null (reported) when the driver refuses.
VkRenderPass CreateRenderPassFromKey(VkDevice device, const RenderPassKeyVK& key);

// The device's render passes by key, made on first use and kept until Destroy.
// The device thread and graphics-job threads ask; the recursive mutex covers the
// lookup and the creation, so two threads asking for one new key get one pass.
class RenderPassCacheVK
{
public:
    explicit RenderPassCacheVK(VkDevice device) : m_Device(device) {}
    ~RenderPassCacheVK() { Destroy(); }
    RenderPassCacheVK(const RenderPassCacheVK&) = delete;
    RenderPassCacheVK& operator=(const RenderPassCacheVK&) = delete;

    VkDevice GetDevice() const { return m_Device; }
    // Null for a key without attachments and for a pass the driver refused (which is
    // not cached: the next request tries again).
    VkRenderPass Get(const RenderPassKeyVK& key);
    void Destroy();
    size_t GetCount();

private:
    VkDevice m_Device;
    Mutex m_Mutex;
    std::map<RenderPassKeyVK, VkRenderPass> m_Passes;
};
