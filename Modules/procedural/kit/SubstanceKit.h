#pragma once

#include <cstddef>
#include <cstdint>

// The procedural kit: the engine that computes a linked package's outputs and the linker
// that builds linked packages from packages (SubstancePackage.h). Every call returns 0 on
// success, otherwise one of the error codes below. Computation is synchronous: the
// callbacks run on the thread that calls SubstanceEngine::Compute, during the call.
// A context, and each handle made from it, is used by one thread at a time.

struct SubstanceContext;
struct SubstanceHandle;
struct SubstanceLinkerContext;
struct SubstanceLinkerHandle;

enum SubstanceKitError : uint32_t
{
    kSubstanceOk = 0,
    kSubstanceErrorInvalidArgument = 1,
    kSubstanceErrorBadPackage = 2,
    kSubstanceErrorOutOfRange = 3,
    kSubstanceErrorUnknownUID = 4,
    kSubstanceErrorUnsupportedFormat = 5,
    kSubstanceErrorOutOfMemory = 6,
    kSubstanceErrorNotComputed = 7,
};

// Callback slots of SubstanceEngine::SetCallback.
enum SubstanceCallbackSlot : uint32_t
{
    kSubstanceCallbackOutputCompleted = 2, // SubstanceOutputCompletedFunction
    kSubstanceCallbackMoreMemory = 3,      // SubstanceMoreMemoryFunction
    kSubstanceCallbackMalloc = 5,          // SubstanceMallocFunction
    kSubstanceCallbackFree = 6,            // SubstanceFreeFunction
    kSubstanceCallbackInputImage = 9,      // SubstanceInputImageFunction
    kSubstanceCallbackReserved10 = 10,     // accepted, never called
};

// Internal input types (SubstanceInputDesc::type): 0-3 float1-4, 4 int, 5 image,
// 6 string, 7 other, 8-10 int2-4.
enum SubstanceInputType : uint32_t
{
    kSubstanceInputFloat = 0,
    kSubstanceInputInteger = 4,
    kSubstanceInputImage = 5,
    kSubstanceInputString = 6,
    kSubstanceInputInteger2 = 8,
};

// An output's pixels as GrabOutput hands them over: the buffer (every mip level, largest
// first) was allocated through callback slot 5 and now belongs to the caller.
struct SubstanceTexture
{
    void* buffer;
    uint16_t width;
    uint16_t height;
    uint8_t pixelFormat; // the output's pixel format code (0 RGBA8, 64 RGBA float, 80 RG float, 1 and 17 blocks)
    uint8_t channelsOrder;
    uint8_t mipmapCount;
    uint8_t reserved;
};

// The record of an image input (callback slot 9): the engine fills the request (bytes
// 16-25) and the host answers with the pixels it hands (bytes 0-14). Engine pixel
// formats: 0 RGBA8, 16 RGBA16, 8 RGB8, 24 RGB16, 12 L8, 28 L16.
struct SubstanceTextureInput
{
    void* buffer;
    uint16_t width;
    uint16_t height;
    uint8_t pixelFormat;
    uint8_t zero;
    uint8_t mipmapCount;
    uint8_t reserved0;
    uint32_t requestedWidth;
    uint32_t requestedHeight;
    uint8_t requestedPixelFormat;
    uint8_t requestedMipmapCount;
    uint8_t reserved1[6];
};
static_assert(sizeof(SubstanceTextureInput) == 32, "the image-input record is 32 bytes");

struct SubstanceInputDesc
{
    uint32_t inputId; // the input's UID
    uint32_t type;
    const char* identifier; // valid while the handle lives
    uint32_t defaultValue[4];
};

struct SubstanceOutputDesc
{
    uint32_t outputId; // the output's UID
    uint8_t pixelFormat;
    uint8_t mipmaps;
    uint16_t reserved;
};

// Processor use and memory budget (SetResources): 112 bytes; entries 9 allow a processor,
// 1 forbid it; a budget of 0 keeps no limit.
struct SubstanceHardwareResources
{
    uint32_t reserved0;
    uint8_t processors[32];
    uint8_t reserved1[36];
    uint64_t memoryBudget;
    uint8_t reserved2[32];
};
static_assert(sizeof(SubstanceHardwareResources) == 112, "the resource record is 112 bytes");

// The channel descriptor of a formatted output: descriptor channels 0-3 are red, green,
// blue, alpha; each takes one component of an output of the linker handle.
struct SubstanceChannelEntry
{
    int32_t sourceUID;
    int32_t component;
    float levelLow;
    float levelHigh;
};

struct SubstanceChannelDescriptor
{
    SubstanceChannelEntry channels[4];
    uint32_t levelsEnabled; // levels map a component v to low + (high - low) * v
};

using SubstanceOutputCompletedFunction = void (*)(SubstanceHandle* handle, uint32_t outputIndex, size_t userData);
using SubstanceMoreMemoryFunction = void (*)(SubstanceHandle* handle, size_t newBudget, size_t userData);
using SubstanceMallocFunction = void* (*)(size_t bytes, size_t alignment);
using SubstanceFreeFunction = void (*)(void* pointer);
using SubstanceInputImageFunction = void (*)(SubstanceHandle* handle, size_t userData, uint32_t inputIndex, void* inputImageToken, SubstanceTextureInput* image);
// Linker collision (slot 4): kind 0 an output, 1 an input was given a new UID.
using SubstanceLinkerUIDCollisionFunction = void (*)(void* userData, uint32_t kind, uint32_t oldUID, uint32_t newUID);

namespace SubstanceEngine
{
uint32_t CreateContext(SubstanceContext** context, void* userData, uint32_t flags, uint32_t reserved);
uint32_t ReleaseContext(SubstanceContext* context);
uint32_t SetCallback(SubstanceContext* context, uint32_t slot, void* function);
// The context's user data, as CreateContext was given it.
void* GetContextUserData(const SubstanceContext* context);
uint32_t ReleaseHandle(SubstanceHandle* handle);
uint32_t GetInputDesc(SubstanceHandle* handle, uint32_t inputIndex, SubstanceInputDesc* desc);
uint32_t GetOutputDesc(SubstanceHandle* handle, uint32_t outputIndex, SubstanceOutputDesc* desc);
// Flags 0, or 0x800 for a hint (stored, nothing else). Types 0-4, 8-10 read four 32-bit
// words; 5 takes an image token handed back through callback slot 9; 6 a zero-ended
// string of 32-bit characters. An input index past the last is refused.
uint32_t SetInput(SubstanceHandle* handle, uint32_t flags, uint32_t inputIndex, uint32_t type, const void* value, uint32_t reserved);
// Flags 2 replaces the set of outputs to compute; 0x802 adds to it.
uint32_t SetOutputs(SubstanceHandle* handle, uint32_t flags, const uint32_t* outputIds, uint32_t count, uint32_t reserved);
uint32_t SetResources(SubstanceHandle* handle, uint32_t flags, const SubstanceHardwareResources* resources, uint32_t reserved0, size_t reserved1);
// Computes the selected outputs in order, firing slot 9 for each image input a selected
// output reads, slot 3 (once, before the first output) when a budget other than 0 is
// below what the largest output holds while it is computed (16 bytes a pixel for each of
// its float planes, five for a formatted output and one for a plain one, plus its pixels
// with every mip level), and slot 2 after each output; then forgets the selection. With
// nothing selected it only applies the resources.
uint32_t Compute(SubstanceHandle* handle, size_t userData);
uint32_t FinishGeneration(SubstanceHandle* handle);
// Hands over a computed output's pixels (once; a second grab fails until the output is
// computed again).
uint32_t GrabOutput(SubstanceHandle* handle, uint32_t flags, uint32_t outputId, uint32_t reserved, SubstanceTexture* texture);
} // namespace SubstanceEngine

uint32_t substanceHandleInit(SubstanceHandle** handle, SubstanceContext* context, const void* linkedBytes, size_t size, uint32_t reserved);

namespace SubstanceLinker
{
uint32_t CreateContext(SubstanceLinkerContext** context, uint32_t version, uint32_t engineId);
uint32_t ReleaseContext(SubstanceLinkerContext* context);
uint32_t SetCallback(SubstanceLinkerContext* context, uint32_t slot, void* function);
// The collision callback's user data.
uint32_t SetUserData(SubstanceLinkerContext* context, void* userData);
uint32_t CreateHandle(SubstanceLinkerHandle** handle, SubstanceLinkerContext* context);
uint32_t ReleaseHandle(SubstanceLinkerHandle* handle);
// Adds an output computed from channels of the handle's outputs, in pixel format code
// `format` (0 RGBA8, 64 RGBA float, 80 RG float, 1 opaque colour blocks of 8 bytes, 17
// colour and alpha blocks of 16 bytes, each block 4 × 4 pixels; others are refused).
uint32_t AddFormattedOutput(SubstanceLinkerHandle* handle, uint32_t* newUID, uint32_t format, uint32_t mipmaps, uint32_t reserved, const SubstanceChannelDescriptor* descriptor);
uint32_t FixInputValue(SubstanceLinkerHandle* handle, uint32_t inputUID, const int32_t value[4]);
} // namespace SubstanceLinker

// Adds one copy of a package; UIDs already in the handle are renumbered and reported
// through the collision callback.
uint32_t substanceLinkerHandlePushAssemblyMemory(SubstanceLinkerHandle* handle, const void* bytes, size_t size);
// Mode 2 (UID ignored) clears the selection; mode 1 adds one output UID and the
// formatted outputs built from it.
uint32_t substanceLinkerHandleSelectOutputs(SubstanceLinkerHandle* handle, uint32_t mode, uint32_t uid);
// The linked package of the selected outputs (every output when none is selected); the
// bytes stay valid until the handle is released or linked again.
uint32_t substanceLinkerHandleLink(SubstanceLinkerHandle* handle, const uint8_t** bytes, size_t* size);
