#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"

#include <cstdint>
#include <cstring>

// What a graphics pipeline needs of the bound GPU program: its stage create infos
// (vertex, fragment, tessellation control, tessellation evaluation, geometry; a
// stage without module is absent), its pipeline layout, the vertex channels it reads
// with their attribute locations, and its flags.
class VKSpecializationConstants;

struct VKPipelineProgramInfo
{
    static constexpr int kStageCount = 5;
    static constexpr int kVertexStage = 0;
    static constexpr int kFragmentStage = 1;
    static constexpr int kHullStage = 2;
    static constexpr int kDomainStage = 3;
    static constexpr int kGeometryStage = 4;
    // Flag bits 0-1: the fragment stage has effects of its own (writes, discards),
    // so it is kept in passes without colour attachments.
    static constexpr uint32_t kFragmentEffectsFlags = 0x3;

    VkPipelineShaderStageCreateInfo stages[kStageCount] = {};
    VkPipelineLayout layout = VK_NULL_HANDLE;
    uint32_t vertexInputMask = 0;
    uint8_t attributeLocations[kShaderChannelCount] = {};
    uint32_t flags = 0;
    // The program's specialisation constants, set from the key's mask before a
    // pipeline is created (null: none).
    VKSpecializationConstants* specialization = nullptr;

    bool HasStage(int stage) const { return stages[stage].module != VK_NULL_HANDLE; }
    bool HasTessellation() const { return HasStage(kHullStage) || HasStage(kDomainStage); }
};

// The device facts pipeline descriptions depend on. physicalDevice answers the
// blend support of colour attachment formats.
struct VKPipelineDeviceInfo
{
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    uint32_t maxVertexInputBindingStride = 2048;
    bool independentBlend = false;
    bool logicOp = false;
    // The device needs a fragment stage in every pipeline.
    bool fragmentStageAlways = false;
};

// The fixed-function state that selects a graphics pipeline, compared and hashed as
// raw bytes: it is zeroed as a whole, every gap is a named reserved field that stays
// zero, and setters write single fields.
struct GraphicsPipelineKey
{
    static constexpr int kMaxStreams = 4;
    static constexpr uint8_t kNoForcedCull = 255;
    // Flag bits: 0-3 the subpass; 4 invert culling, 5 the world matrix mirrors,
    // 6 the target's rows are turned (the projection is inverted, or else the back
    // buffer is drawn bottom-up) (each turns the winding around); 7 wireframe.
    static constexpr uint8_t kSubpassBits = 0x0F;
    static constexpr uint8_t kInvertCullingBit = 0x10;
    static constexpr uint8_t kMirroredBit = 0x20;
    static constexpr uint8_t kProjectionInvertedBit = 0x40;
    static constexpr uint8_t kWindingBits = 0x70;
    static constexpr uint8_t kWireframeBit = 0x80;

    const VKPipelineProgramInfo* program;
    uint32_t streamCount;
    uint16_t streamStrides[kMaxStreams];
    uint32_t reserved0;
    // Null when the draw has no vertex input.
    const ChannelLayout* vertexLayout;
    const DeviceBlendState* blend;
    const DeviceRasterState* raster;
    const DeviceDepthState* depth;
    const DeviceStencilState* stencil;
    // The compatible key of the current render pass.
    RenderPassKeyVK renderPass;
    uint16_t reserved1;
    float globalDepthBias;
    float globalSlopeBias;
    uint32_t reserved2;
    uint64_t specializationMask;
    // kNoForcedCull: the raster state's cull mode; else 0 off, 1 front, 2 back.
    uint8_t forcedCullMode;
    // The engine primitive type of the draw (the meshes' topology values).
    uint8_t primitiveType;
    uint8_t flags;
    uint8_t renderPassFlags;
    uint32_t reserved3;

    GraphicsPipelineKey() { Reset(); }
    // Every byte zero but the forced cull mode.
    void Reset()
    {
        memset(static_cast<void*>(this), 0, sizeof(*this));
        forcedCullMode = kNoForcedCull;
    }
    // The count is kept; strides past it are zeroed so that equal inputs give equal keys.
    void SetVertexStreams(const uint32_t* strides, uint32_t count, const ChannelLayout* layout);

    bool operator==(const GraphicsPipelineKey& other) const { return memcmp(this, &other, sizeof(*this)) == 0; }
    bool operator!=(const GraphicsPipelineKey& other) const { return !(*this == other); }
};
static_assert(sizeof(GraphicsPipelineKey) == 480, "the pipeline key has no implicit padding");

class GpuProgramVK;
class TextureIdTable;
class VKConstantBufferState;
class VKDescriptorState;
class VKImage;
class VKSampler;
struct GfxTextureParam;
class GpuProgramParameters;
struct GpuBuiltinMatrixParameter;

// What binding textures asks of the device that records: the image and sampler a
// binding reads when its texture has no image (null: the binding is left alone), and
// the layout an image is sampled in there.
class VKTextureBindingHost
{
public:
    virtual VKImage* DefaultImageForBinding(uint32_t word) = 0;
    virtual VKSampler* DefaultSampler() = 0;
    virtual VkImageLayout SampledImageLayout(const VKImage& image) = 0;

protected:
    ~VKTextureBindingHost() = default;
};

// The render state of one recording context: the pipeline key the engine's state
// calls build, the dynamic state (viewport, scissor, stencil reference), and the
// program bound for the next draws with the engine textures its bindings name. The
// draw code keeps one wanted state and one applied state per command buffer (the
// applied one only for what was recorded). One thread: the one recording with it.
struct VKRenderState
{
    GraphicsPipelineKey key;
    int32_t viewport[4] = {};
    int32_t scissor[4] = {};
    uint32_t stencilReference = 0xFFFFFFFFu;
    uint8_t stateFlags = 0;
    VkPipeline boundPipeline = VK_NULL_HANDLE;

    // The bound program (its pipeline information is the key's program), its
    // parameters and the stage it was bound at; null without one.
    GpuProgramVK* program = nullptr;
    const GpuProgramParameters* parameters = nullptr;
    int programStage = 0;
    // The program (by its serial) whose layouts the descriptor state holds; 0 when they
    // are to be installed again (a new command buffer).
    uint64_t installedLayouts = 0;
    // The engine texture each texture binding names (set * 32 + binding; 0 none, or a
    // default image), and the fence value the draws last stamped them with: a binding
    // outlives the command buffer it was made in, so what it samples is stamped again
    // by the first draw of every later fence value.
    static constexpr int kBoundTextureSlots = 4 * 32;
    TextureID boundTextureIDs[kBoundTextureSlots] = {};
    uint64_t boundTexturesStamp = 0;

    // Where the engine's built-in matrices go in the bound program's constant
    // buffers, resolved by SetProgram: one slot per built-in matrix of the
    // parameters. A slot is valid when the program reads its matrix; buffer is the
    // constant buffer of the parameters' record (-1: none of the program's), and the
    // sub-entries are the earlier registrations of the same matrix, each its byte
    // offset and its buffer (an offset of -1 ends the list).
    struct BuiltinSlot
    {
        struct SubEntry
        {
            int32_t value = -1;
            int32_t buffer = -1;
        };
        bool valid = false;
        const GpuBuiltinMatrixParameter* record = nullptr;
        int32_t buffer = -1;
        SubEntry subEntries[4];
    };
    static constexpr int kBuiltinSlotCount = 6;
    BuiltinSlot builtinSlots[kBuiltinSlotCount];

    // Binds the program (null: none) and its parameters for the next draws, at the
    // stage: the key's program becomes its pipeline information; with a program its
    // constant buffers are prepared for the fence value (with parameters) and its set
    // and pipeline layouts and push-constant word go to the descriptor state. Its
    // parameter values are the device's to apply afterwards (they bind textures and
    // buffers through it). The built-in slots are resolved against the constant
    // buffers the parameters name (cleared without parameters).
    void SetProgram(uint64_t fenceValue, GpuProgramVK* program, const GpuProgramParameters* parameters, int stage,
        VKConstantBufferState& constants, VKDescriptorState& descriptors);
    // Fills the built-in slots from the current parameters (see builtinSlots).
    void ResolveBuiltinSlots(const VKConstantBufferState& constants);
    // The bound program's layouts into the descriptor state unless it holds them.
    void InstallProgramLayouts(VKDescriptorState& descriptors);
    // Binds each record's texture at its binding word (the record's unit), with the
    // texture's sampler, stamped with the fence value; a texture without an image or
    // sampler reads the host's default image of the binding instead. Textures and
    // buffers go straight into the descriptor state as the program's binding words
    // say (bits 26-30 its stages; a texture and its sampler as one combined binding),
    // so no separate bound-resource slots are kept and applied at the draw.
    void SetTextures(int count, const GfxTextureParam* textures, TextureIdTable& table, uint64_t fenceValue, VKDescriptorState& descriptors,
        VKTextureBindingHost& host);
    // Stamps the images and samplers of the bound engine textures with the value.
    void StampBoundTextures(TextureIdTable& table, uint64_t fenceValue);
    // Whether the key's program has a stage of the shader type (1 vertex, 2 fragment,
    // 3 geometry, 4 hull, 5 domain); type 0 answers whether a program is bound at all.
    // False without a program and for any other type.
    bool HasStage(int shaderType) const;
};

// Every create-info structure of one graphics pipeline, filled in place: the
// pipeline info points into the block, so the block is not copied once filled.
struct VKPipelineCreateInfoBlock
{
    VkGraphicsPipelineCreateInfo pipeline;
    VkPipelineShaderStageCreateInfo stages[VKPipelineProgramInfo::kStageCount];
    VkPipelineVertexInputStateCreateInfo vertexInput;
    VkVertexInputBindingDescription bindings[GraphicsPipelineKey::kMaxStreams];
    VkVertexInputAttributeDescription attributes[kShaderChannelCount];
    VkPipelineInputAssemblyStateCreateInfo inputAssembly;
    VkPipelineTessellationStateCreateInfo tessellation;
    VkPipelineViewportStateCreateInfo viewport;
    VkPipelineRasterizationStateCreateInfo rasterization;
    VkPipelineMultisampleStateCreateInfo multisample;
    VkPipelineDepthStencilStateCreateInfo depthStencil;
    VkPipelineColorBlendStateCreateInfo colorBlend;
    VkPipelineColorBlendAttachmentState blendAttachments[RenderPassKeyVK::kMaxAttachments];
    VkPipelineDynamicStateCreateInfo dynamicState;
    VkDynamicState dynamicStates[3];
};

// Fills the block for the key. The render pass comes from the cache by the key's
// render pass (null without a cache). Prints "Error: Vertex input binding stride
// (%d) is above the device limit (%d)\n" for a stride the device cannot take (the
// binding keeps it) and "Vulkan: Blending not supported for format %d\n" for a
// colour attachment that cannot blend (blending is turned off for it).
void FillGraphicsPipelineCreateInfo(
    VKPipelineCreateInfoBlock& block, const GraphicsPipelineKey& key, RenderPassCacheVK* renderPasses, const VKPipelineDeviceInfo& device);

// The Vulkan format of a vertex channel of an engine vertex format (0-12) and a
// dimension (1-4); VK_FORMAT_UNDEFINED for values outside the table.
VkFormat VertexAttributeFormat(uint32_t format, uint32_t dimension);

// Finds the pipeline of a key; VK_NULL_HANDLE when none can be had.
typedef VkPipeline (*VKPipelineSource)(const GraphicsPipelineKey& key, void* context);

// Records on the command buffer the dynamic state of wanted that differs from
// applied (scissor, viewport, stencil reference), then binds wanted's pipeline
// unless it is bound already, and remembers all of it in applied. False, with
// nothing bound, when the source has no pipeline.
bool ApplyDynamicStateAndPipeline(
    VKRenderState& applied, VkCommandBuffer commands, const VKRenderState& wanted, VKPipelineSource pipelines, void* context);

// Everything back to its initial values.
void ResetGraphicsState(VKRenderState& state);
// As ResetGraphicsState, keeping the vertex input and the render pass.
void ResetPipelineState(VKRenderState& state);
// Only the dynamic state and the bound pipeline: everything is recorded again on
// the next apply (after a clear or a command buffer switch).
void ResetAppliedState(VKRenderState& state);
