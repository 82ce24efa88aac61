#pragma once

#include "Modules/procedural/kit/SubstanceKit.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/shaders/SubstanceInput.h"
#include "Runtime/textures/ProceduralTexture.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/Hash128.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class ProceduralEngineHandle;
class ProceduralMaterial;
class SubstancePackageData;

// A block of "Substance" memory, 16-byte aligned, with one owner: the widened pixels a
// 16-bit image input hands to the engine. Moving it hands the block over unmoved, so a
// pointer the engine holds stays valid.
class SubstanceInputBuffer
{
public:
    SubstanceInputBuffer() = default;
    SubstanceInputBuffer(SubstanceInputBuffer&& other) noexcept;
    SubstanceInputBuffer& operator=(SubstanceInputBuffer&& other) noexcept;
    SubstanceInputBuffer(const SubstanceInputBuffer&) = delete;
    SubstanceInputBuffer& operator=(const SubstanceInputBuffer&) = delete;
    ~SubstanceInputBuffer() { Release(); }

    // Replaces the block by `size` zero bytes. False, with no block and nothing
    // reported, when the memory cannot be had.
    bool Allocate(size_t size);
    void Release();
    uint8_t* data() const { return m_Data; }
    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }

private:
    uint8_t* m_Data = nullptr;
    size_t m_Size = 0;
};

// One image input of a generation: the texture that feeds it, the engine's request
// rewritten as the image handed back, the pixels read from the texture and, for the
// 16-bit engine formats, the widened copy.
struct SubstanceTextureInputState
{
    int32_t textureID = 0;
    bool hasDescription = false;
    SubstanceTextureInput engineTexture{};
    // The pixels read from the texture: width × height × channels bytes (4 or 3, or 1
    // after a luminance conversion).
    std::vector<uint8_t> image;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t imageChannels = 0;
    SubstanceInputBuffer buffer16;
};

// A copy of a material's generation state that a command carries to the worker and
// back ("Substance" memory). It holds one reference of the engine handle and of the
// package; whoever processes the last command that carries it destroys it.
struct SubstanceRequest
{
    SubstanceRequest() = default;
    SubstanceRequest(const SubstanceRequest&) = delete;
    SubstanceRequest& operator=(const SubstanceRequest&) = delete;
    ~SubstanceRequest();

    void SetEngineHandle(ProceduralEngineHandle* handle);
    void SetPackage(SubstancePackageData* package);
    bool HasFlag(uint32_t flag) const { return (flags & flag) != 0; }
    void SetFlag(uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }
    SubstanceHandle* GetEngineHandle() const;

    int32_t materialID = 0;
    ProceduralEngineHandle* engineHandle = nullptr;
    SubstancePackageData* package = nullptr;
    EngineString prototypeName{kMemString};
    uint32_t flags = 0;
    std::vector<SubstanceInput> inputs;
    std::vector<SubstanceTextureInputState> textureInputs;
    std::vector<ProceduralOutputRecord> outputs;
    Hash128 hash;
    int32_t loadingBehavior = 1;
};

// The generation system's lists of requests and its maps of a generation's outputs
// (texture instance id -> output), kept in "Substance" memory like the system.
using SubstanceRequestList = std::vector<SubstanceRequest*, LabelAllocator<SubstanceRequest*, kMemSubstance>>;
using SubstanceOutputMap
    = std::map<int32_t, SubstanceTexture, std::less<int32_t>, LabelAllocator<std::pair<const int32_t, SubstanceTexture>, kMemSubstance>>;

SubstanceRequest* NewSubstanceRequest();
void DeleteSubstanceRequest(SubstanceRequest* request);

// A request holding the material's state now: its inputs, flags and shared records,
// the texture of each image input and its output records (a record whose texture no
// longer resolves, or is no longer in the material's list, names no texture).
SubstanceRequest* CopyDataForGeneration(const ProceduralMaterial& material);
// Refills a waiting request from the material (a merged generation).
void RefillSubstanceRequest(SubstanceRequest& request, const ProceduralMaterial& material);
// Takes a finished request back into the material: its flags, inputs (values stored
// while it ran survive), shared records and the output records that still describe the
// material's textures; each texture the material's records name takes its record, and
// the record keeps whether that texture holds a generated image.
void AdoptGenerationResult(ProceduralMaterial& material, SubstanceRequest& request);
