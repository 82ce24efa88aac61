#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GpuProgramParameters;
class GfxPropertyValues;

// The device-side object of one compiled program stage. The shader runtime asks the
// device for one with GfxDevice::CreateGpuProgram and frees it with
// GfxDevice::DestroyGpuProgram; right after creation it asks IsSupported.
class GpuProgram
{
public:
    GpuProgram();
    virtual ~GpuProgram() = default;
    virtual bool IsSupported() const { return !m_NotSupported; }

    int32_t m_BackendKind;
    bool m_NotSupported;
    bool m_SecondFlag;
    int32_t m_StateWord;
    // Per shader channel, the vertex attribute (0 to 15) that feeds it, or -1.
    int32_t m_ChannelAttributes[8];
    // Per built-in constant buffer (kGpuBuiltinConstantBufferNames), the index of the
    // program's constant buffer of that name, or -1.
    int32_t m_BuiltinConstantBuffers[8];
};

// The constant buffers the engine fills itself, in their fixed order: the stereo
// globals (both forms), the eye indices, the draw-call information.
constexpr int kGpuBuiltinConstantBufferCount = 8;
extern const char* const kGpuBuiltinConstantBufferNames[kGpuBuiltinConstantBufferCount];
// For each built-in constant buffer, the index of the first of the table's constant
// buffers with its name, or -1.
void FindBuiltinConstantBuffers(const GpuProgramParameters& parameters, int32_t indices[kGpuBuiltinConstantBufferCount]);

// A program with the base fields and no behaviour of its own.
class PlaceholderGpuProgram : public GpuProgram
{
};

// What the shader runtime hands to program creation; the parameter tables come
// with the GPU program parameters.
struct CreateGpuProgramArgs
{
    CreateGpuProgramArgs() = default;
    // Frees the parameter table a back end created here.
    ~CreateGpuProgramArgs();
    CreateGpuProgramArgs(const CreateGpuProgramArgs&) = delete;
    CreateGpuProgramArgs& operator=(const CreateGpuProgramArgs&) = delete;

    GpuProgramParameters* createdParameters = nullptr;
    // The subprogram's own parameter table, filled from its stored records (the
    // Vulkan programs read their binding words there); null where there is none.
    const GpuProgramParameters* parameters = nullptr;
    int32_t resultValue = -1;
    const void* nameSet = nullptr;
    const EngineString* programName = nullptr;
    // The instance id of the shader the sub-program belongs to, the context of the back
    // end's messages about the program (0: none).
    int32_t instanceID = 0;
    int32_t channelAttributes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint64_t variantWords[4] = {};
    bool variantFlag = false;
    // An instanced variant: the instances its per-instance arrays hold, from the
    // program's own instancing layout (0: not instanced, or no limit found).
    uint32_t instanceLimit = 0;
};

// A new, empty parameter table owned by the record (kept in createdParameters).
GpuProgramParameters* CreateGpuProgramParameters(CreateGpuProgramArgs& args);

// What a back end binds for the next draws: per shader stage (0 unused, 1 vertex,
// 2 fragment, 3 geometry, 4 hull, 5 domain) the program, its parameter table and its
// parameter value stream (null where a stage has none).
constexpr int kGpuProgramStageCount = 6;
struct GpuProgramBindings
{
    GpuProgram* programs[kGpuProgramStageCount] = {};
    const GpuProgramParameters* parameters[kGpuProgramStageCount] = {};
    const uint8_t* streams[kGpuProgramStageCount] = {};
};

// The stages' values prepared with fallback into `prepared` (GpuProgramParameters::
// PrepareValuesWithFallback, stage after stage): `out` gets the programs and tables of
// `programs` and the streams into `prepared` (null for a stage without a table).
void PrepareGpuProgramStageValues(const GpuProgramBindings& programs, const GfxPropertyValues* properties,
    const GfxPropertyValues* globalProperties, GpuProgramBindings& out, dynamic_array<uint8_t>& prepared);

// The back end's program for a type, or null (the base of GfxDevice::CreateGpuProgram).
GpuProgram* CreateGpuProgramForType(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args);
// The GL renderers' program factory: the OpenGL back end installs it when it makes a
// device. Without one, programs of the GL types are not made (null).
typedef GpuProgram* (*GLGpuProgramCreator)(const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args);
void SetGLGpuProgramCreator(GLGpuProgramCreator creator);
// The Vulkan renderer's factory of programs of type 25 (blobs of 44 bytes or more):
// installed while a Vulkan device exists. Without one such programs are not made.
typedef GpuProgram* (*VKGpuProgramCreator)(const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args);
void SetVKGpuProgramCreator(VKGpuProgramCreator creator);
// True when the calling thread's device cannot use programs of that type.
bool IsGpuProgramTypeUnusable(int32_t programType);
