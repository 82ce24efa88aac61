#pragma once

#include "Runtime/shaders/ReadWriteSpinLock.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GfxDevice;
class Shader;
class ShaderProgram;
class ShaderPropertySheet;
class SubProgram;
struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceRasterState;
struct DeviceStencilState;
struct GpuPropertyNameSet;
struct RuntimePass;
struct SerializedShaderState;
struct ShaderPassContext;

// A render-state number: the value itself (property id -1), or the named property's
// float read when it is resolved (the material's sheet, then the context's, else 0;
// built-in ids from the device). Resolved values are truncated toward zero.
struct StateValue
{
    float value = 0.0f;
    int32_t name = -1;
};

// The device's shared state objects for one state key (never freed by the pass).
struct StateCacheEntry
{
    int32_t key = 0;
    const DeviceBlendState* blend = nullptr;
    const DeviceDepthState* depth = nullptr;
    const DeviceRasterState* raster = nullptr;
    const DeviceStencilState* stencil = nullptr;
};

// What a render-state override changes (the scriptable rendering API's block): bit 0
// the blend state, bit 1 raster, bit 2 depth, bit 3 stencil and its reference.
struct RenderStateOverride
{
    uint32_t flags = 0;
    const DeviceBlendState* blend = nullptr;
    const DeviceRasterState* raster = nullptr;
    const DeviceDepthState* depth = nullptr;
    const DeviceStencilState* stencil = nullptr;
    int32_t stencilRef = 0;
};

// A stencil operation block: comparison, pass, fail, zFail.
struct StencilOpValues
{
    StateValue comparison{8.0f, -1};
    StateValue pass;
    StateValue fail;
    StateValue zFail;
    // Comparison the constant 8 and the rest the constant 0.
    bool IsUnset() const
    {
        return comparison.name == -1 && comparison.value == 8.0f && pass.name == -1 && pass.value == 0.0f && fail.name == -1 &&
            fail.value == 0.0f && zFail.name == -1 && zFail.value == 0.0f;
    }
};

// A pass's run-time state: its render-state values with the cache of device state
// objects per state key, and its six stage programs (each holding a reference) with
// the keyword sets its programs found unsupported, guarded by the pass's lock. Lock
// order: the pass's lock before a program's. Applied on whichever thread renders;
// the state cache has no lock (entries are added on the main thread).
struct RuntimePassState
{
    RuntimePassState();
    // Releases the six programs.
    ~RuntimePassState();
    RuntimePassState(const RuntimePassState&) = delete;
    RuntimePassState& operator=(const RuntimePassState&) = delete;

    // Takes a reference on a supported program for the stage; an unsupported one
    // marks the pass unsupported instead. Nothing for null.
    void SetProgram(int stage, ShaderProgram* program, Shader* shader);
    // Appends all of the program's unsupported keyword sets (no duplicate check),
    // under the pass's write lock and the program's read lock.
    void MergeUnsupportedKeywordSets(const ShaderProgram& program);
    // When a stage program holds a variant of an unsupported keyword set, every stage
    // program drops those variants; a program left unsupported marks the pass.
    void RemoveUnsupportedVariants();

    // The values of a serialized render state; ends with the state-key-0 cache entry
    // resolved against the global properties.
    void InitFromSerializedState(const SerializedShaderState& state, GpuPropertyNameSet& names);
    // Sets the pass's programs, values and states on the calling thread's device;
    // answers the vertex variant's channel mask, -1 without one.
    int32_t Apply(uint32_t stateKey, const ShaderPropertySheet& properties, ShaderPassContext& context, Shader* shader, RuntimePass& pass,
        SubProgram** outPrograms, const RenderStateOverride* stateOverride);
    // The variant of every stage for the context's keywords; retries without variants
    // the device cannot run, and takes the error shader's programs after ten failures.
    void SelectSubPrograms(Shader* shader, RuntimePass& pass, SubProgram** out, const ShaderPassContext& context);
    void CreateDeviceStates(GfxDevice& device, const ShaderPropertySheet* properties, const ShaderPropertySheet* globalProperties,
        StateCacheEntry& out) const;
    // False when the key has an entry already.
    bool AddStateCacheEntry(uint32_t key, const ShaderPropertySheet* properties, const ShaderPropertySheet* globalProperties);
    // Collects the property ids the state values read (and whether one is undeclared
    // as a float in the defaults); appends the new ones to the shader's list.
    void CollectStateProperties(const ShaderPropertySheet* defaults, dynamic_array<int32_t>& shaderList);
    // Whether the device has the pass's blend operations.
    bool IsBlendSupported() const;

    static constexpr int kStageCount = 6;
    static constexpr int kBlendValueCount = 7;
    enum BlendValue
    {
        kSrcBlend = 0,
        kDestBlend,
        kSrcBlendAlpha,
        kDestBlendAlpha,
        kBlendOp,
        kBlendOpAlpha,
        kColMask
    };

    dynamic_array<StateCacheEntry> stateCache{kMemDynamicArray};
    StateValue stencilRef;
    ShaderProgram* programs[kStageCount] = {};
    bool unsupported = false;
    dynamic_array<int32_t> stateProperties{kMemDynamicArray};
    bool stateReadsUndeclared = false;
    StateValue blend[8][kBlendValueCount];
    StateValue alphaToMask;
    bool separateBlend = false;
    StateValue zWrite, zTest;
    StateValue culling, depthBias, slopeBias;
    StateValue zClip{1.0f, -1};
    StateValue stencilReadMask{255.0f, -1};
    StateValue stencilWriteMask{255.0f, -1};
    StencilOpValues stencilOp, stencilOpFront, stencilOpBack;
    int32_t passType = 0;
    int32_t gpuProgramID = -1;
    dynamic_array<ShaderKeywordSet> unsupportedKeywordSets{kMemDynamicArray};
    mutable ReadWriteSpinLock lock;
};

// The hash of the state-property values (xxHash-32 of their float patterns in list
// order); 0 for an empty list.
uint32_t ComputeStateKey(const dynamic_array<int32_t>& stateProperties, const ShaderPropertySheet* properties,
    const ShaderPropertySheet* globalProperties);
// The hash of the values a pass's variants for the keywords read from the sheet.
uint32_t HashPassParameterValues(RuntimePass& pass, const ShaderKeywordSet& keywords, const ShaderPropertySheet& properties, Shader* shader);

// The stage programs' parameter streams with fallback (the render loops' step for
// every stage of a pass): bindings point into `streams`, which must not be changed
// while the bindings are in use.
struct GpuProgramBindings;
void PrepareGpuProgramStageParams(SubProgram* const programs[6], const ShaderPropertySheet* properties,
    const ShaderPropertySheet* contextProperties, GpuProgramBindings& out, dynamic_array<uint8_t>& streams);
