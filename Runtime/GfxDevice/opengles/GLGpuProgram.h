#pragma once

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/opengles/GLUniformCache.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GLCallLayer;
class GfxDeviceGLES;

// Program type of every GLSL program on the device.
constexpr int32_t kGLSLProgramKind = 6;
// Stage texts are kept in this order everywhere.
enum GLSLStage : int
{
    kGLSLVertex = 0,
    kGLSLFragment = 1,
    kGLSLGeometry = 2,
    kGLSLHull = 3,
    kGLSLDomain = 4,
    kGLSLStageCount = 5,
};

// One linked GL program of a GLSL program object, for one runtime instancing array
// size (key 0: the variant built at creation).
struct GLProgramVariant
{
    uint32_t key = 0;
    uint32_t program = 0; // 0 or 0xFFFFFFFF when the build failed
    uint32_t appliedStamp = 0;
    dynamic_array<int32_t> locations{kMemShader};
    int32_t builtinLocations[6] = {-1, -1, -1, -1, -1, -1};
};

// Per program, what later variants need to get the bindings of the first without
// reflecting again: active-uniform indices of the value parameters, of the built-in
// matrices and of the samplers in texture-unit order.
struct GLUniformIndexMap
{
    dynamic_array<int32_t> valueIndices{kMemShader};
    int32_t builtinIndices[6] = {-1, -1, -1, -1, -1, -1};
    dynamic_array<int32_t> samplerIndices{kMemShader};
};

// The GL back end's program for a GLSL sub-program: one linked GL program per
// instancing array size, the reflected parameters' uniform value cache and the state
// to set whenever a variant becomes current. Render thread only.
class GLGpuProgram : public GpuProgram
{
public:
    GLGpuProgram();
    ~GLGpuProgram() override;

    // Builds the default variant from the text and reflects it into a parameter table
    // created in args. Failures leave the program without variants and unsupported.
    static GLGpuProgram* Create(GfxDeviceGLES& device, const char* text, size_t length, CreateGpuProgramArgs& args);

    // Makes the variant for an instancing array size current, building it when the
    // program keeps its texts. True when the current variant changed.
    bool SelectVariant(GLCallLayer& layer, uint32_t size);
    // Before each draw: select, apply the program state when needed, upload changed
    // default-block values.
    void Bind(GfxDeviceGLES& device, uint32_t stamp, const GpuProgramParameters& parameters, uint32_t size);
    // Applies a parameter value stream; returns the position after it.
    const uint8_t* ApplyParameters(GfxDeviceGLES& device, uint32_t stamp, const GpuProgramParameters& parameters,
        const uint8_t* stream, bool bindConstantBuffers);
    void SetName(GLCallLayer& layer, const char* name);
    void DestroyVariants(GLCallLayer& layer);

    bool HasVariants() const { return !m_Variants.empty(); }
    const GLProgramVariant& CurrentVariant() const { return m_Variants[m_Current & 0x7FFFFFFFu]; }
    void SetNeedsBinding() { m_Current |= 0x80000000u; }
    bool HasGeometryStage() const { return m_HasStage[kGLSLGeometry]; }

    dynamic_array<GLProgramVariant> m_Variants{kMemShader};
    uint32_t m_Current = 0;
    static_assert(kGLSLStageCount == 5, "one kept text per stage, each under the shader label");
    EngineString m_KeptTexts[kGLSLStageCount] = {EngineString(kMemShader), EngineString(kMemShader), EngineString(kMemShader),
        EngineString(kMemShader), EngineString(kMemShader)};
    dynamic_array<uint64_t> m_InstancingPositions[kGLSLStageCount];
    EngineString m_Name{kMemShader};
    GLUniformIndexMap m_IndexMap;
    bool m_HasStage[kGLSLStageCount] = {};
    int32_t m_GeometryInputTopology = 0;
    int32_t m_PatchVertexCount = 0;
    GLUniformCache m_UniformCache;
    uint32_t m_ClipDistanceMask = 0;

private:
    void ApplyProgramState(GfxDeviceGLES& device, GLCallLayer& layer, uint32_t clipDistanceMask);
};

// Builds the default variant of a program object from a combined GLSL text; the
// channel mask receives the vertex channels bound by name.
bool BuildGLSLProgram(GLCallLayer& layer, GLGpuProgram& program, const EngineString& text, uint32_t& channelMask);
// Compiles and links one set of stage texts (order vertex, fragment, geometry, hull,
// domain). On failure the output is 0 (nothing created) or 0xFFFFFFFF (link failed).
bool LinkGLSLStages(GLCallLayer& layer, uint32_t& program, const EngineString* stages, uint32_t& channelMask);
uint32_t CompileGLSLFragmentShader(GLCallLayer& layer, const EngineString& text);
// Binds every attribute name the vertex text uses to the next location, one location
// per channel. False (mask untouched) when the platform's attribute limit is passed.
bool BindGLSLVertexAttributes(GLCallLayer& layer, const EngineString& vertexText, uint32_t program, uint32_t& channelMask);
// The first character that is not white space, a comment or a preprocessor line.
size_t FindGLSLCodeStart(const char* text, size_t length);
// The instancing replacement: the decimal size blank-padded to 35 characters.
EngineString MakeInstancingSizeText(uint32_t size);

// Reads a linked program (current) into a parameter table; see the reflection file.
// Its messages name the shader of the given instance id (0: none).
void ReflectGLSLProgram(GLCallLayer& layer, uint32_t program, GpuProgramParameters& parameters, GpuPropertyNameSet* names,
    GLUniformIndexMap* indexMap, int32_t instanceID);
// Gives a variant (current) the bindings of the base program.
void BindGLSLProgramVariant(GLCallLayer& layer, uint32_t variant, uint32_t base, const GLUniformIndexMap& indexMap,
    GLProgramVariant& out);

// The GL renderers' program factory behind CreateGpuProgramForType.
GpuProgram* CreateGLGpuProgram(const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args);
