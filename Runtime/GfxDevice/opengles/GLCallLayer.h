#pragma once

#include "Runtime/GfxDevice/opengles/GLFunctionTable.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

struct GfxStencilState;

// The platform's GL context handle names a context; this value means no context.
typedef uintptr_t GLContextIdentity;
constexpr GLContextIdentity kNoGLContext = 0xDEADDEADDEADDEADull;
constexpr uint32_t kInvalidGLName = 0xFFFFFFFFu;

// Framebuffers and vertex arrays are not shared between GL contexts: they are held
// as (name, owning context) pairs. A name recorded for another context is sent to GL
// as 0xFFFFFFFF, so a cross-context use becomes a GL error.
struct GLObjectRef
{
    uint32_t name = 0;
    GLContextIdentity context = kNoGLContext;
    bool operator==(const GLObjectRef& other) const { return name == other.name && context == other.context; }
};

// Capability indices of the enable/disable cache.
enum GLCapabilityIndex : int
{
    kGLCapBlend = 0,
    kGLCapCullFace = 1,
    kGLCapDebugOutput = 2,
    kGLCapDebugOutputSynchronous = 3,
    kGLCapDepthTest = 4,
    kGLCapDither = 5,
    kGLCapFramebufferSRGB = 6,
    kGLCapLineSmooth = 7,
    kGLCapMultisample = 8,
    kGLCapPolygonOffsetFill = 9,
    kGLCapPolygonOffsetLine = 10,
    kGLCapRasterizerDiscard = 11,
    kGLCapSampleAlphaToCoverage = 12,
    kGLCapScissorTest = 13,
    kGLCapStencilTest = 14,
    kGLCapTextureCubeMapSeamless = 15,
    kGLCapProgramPointSize = 16,
    kGLCapDepthClamp = 17,
    kGLCapCount = 18,
};

// Plain buffer targets of the cache, in slot order.
enum GLBufferTargetIndex : int
{
    kGLBufferElementArray = 0,
    kGLBufferArray = 1,
    kGLBufferCopyWrite = 2,
    kGLBufferCopyRead = 3,
    kGLBufferDispatchIndirect = 4,
    kGLBufferDrawIndirect = 5,
    kGLBufferTargetCount = 6,
};

constexpr int kGLMaxUniformBufferBindings = 64;
constexpr int kGLMaxTransformFeedbackBindings = 4;
constexpr int kGLMaxShaderStorageBindings = 24;
constexpr int kGLMaxAtomicCounterBindings = 8;
constexpr int kGLMaxVertexAttributes = 15;
constexpr int kGLMaxTextureUnits = 32;

// What a blit copies.
enum GLBlitMask : int
{
    kGLBlitColor = 0,
    kGLBlitDepth = 1,
    kGLBlitStencil = 2,
    kGLBlitColorAndDepth = 3,
};

// The source's read buffer during a blit: kGLReadBufferKeep leaves it alone; the
// window's framebuffer reads its back buffer for every other value; attachments 0 to
// 7 are kGLReadBufferColor0 + i.
enum GLBlitReadBuffer : int
{
    kGLReadBufferNone = 0,
    kGLReadBufferKeep = 1,
    kGLReadBufferBack = 2,
    kGLReadBufferColor0 = 3,
};

// The bit depths and sample counts of the bound framebuffer (0 where not asked).
struct GLFramebufferBits
{
    int32_t red = 0, green = 0, blue = 0, alpha = 0;
    int32_t depth = 0, stencil = 0;
    int32_t samples = 0, sampleBuffers = 0;
    int32_t coverageSamples = 0, coverageBuffers = 0;
};

struct GLVertexAttributeRecord
{
    uint32_t buffer;
    uint16_t format;
    uint16_t components;
    uint32_t stride;
    uint64_t offset;
};

// Every GL call of the back end goes through this one object. It owns the function
// table and a cache of the state the back end changes most; each state change is
// compared with the cache and skipped when equal, but only once ResetState has put
// the context into a known state and enabled the cache.
class GLCallLayer
{
public:
    GLCallLayer();
    ~GLCallLayer();
    GLCallLayer(const GLCallLayer&) = delete;
    GLCallLayer& operator=(const GLCallLayer&) = delete;

    // With the new context current: loads the entry points, detects the capabilities
    // (which may lower the level, written back), builds the translation tables.
    void Init(int& level);
    // Puts the glBindBuffer wrapper of the rebind-array-buffer workaround in the table
    // (once); Init does when the capabilities ask for it.
    void InstallBindBufferWorkaround();
    // Puts the current context into the known state and enables the cache.
    // defaultFramebuffer is the context's own (name 0 for a window's).
    void ResetState(GLObjectRef defaultFramebuffer, GLObjectRef defaultVertexArray);
    bool SetCurrentContext(GLContextIdentity identity);
    GLContextIdentity GetCurrentContext() const { return m_CurrentContext; }
    bool IsCacheEnabled() const { return m_CacheEnabled; }
    // Forget everything cached: the next ResetState must run before skipping again.
    void DisableCache() { m_CacheEnabled = false; }

    // Queries used before and after the table is loaded.
    bool HasExtension(const char* name) const;

    // Debug labels of GL objects (kinds: 0 buffer, 1 shader, 2 program, 3 vertex
    // array, 4 query, 5 transform feedback, 6 sampler, 7 texture, 8 renderbuffer,
    // 9 framebuffer), through GL_EXT_debug_label only; nothing without it.
    void SetObjectLabel(int objectType, uint32_t name, const char* label);
    void GetObjectLabel(int objectType, uint32_t name, int32_t bufferSize, int32_t* length, char* label);
    EngineString GetExtensionsString() const;
    const char* GetString(int index) const; // 0 vendor, 1 renderer, 2 version, 3 extensions
    int32_t GetInteger(uint32_t parameter) const;
    int GetLevel() const { return m_Level; }

    // Capability state.
    void Enable(int index);
    void Disable(int index);
    bool IsEnabledCached(int index) const { return (m_EnabledCaps >> index) & 1u; }
    void SetCullMode(int mode);
    int GetCullMode() const { return m_CullMode; }
    void SetWireframe(bool on);
    void SetPatchVertices(int count);
    // Skips when the same record and reference were applied last (always tested).
    void SetStencilState(const GfxStencilState* state, int32_t reference);

    // Programs and draws.
    void UseProgram(uint32_t program, bool hasTessellation);
    uint32_t GetProgram() const { return m_Program; }
    void DrawArrays(int topology, int first, int count, int instances);
    void DrawElements(int topology, uintptr_t indexOffset, int count, int baseVertex, int instances, int indexFormat);
    // mask is the GL clear mask.
    void Clear(uint32_t mask, const float color[4], bool alphaOnly, float depth, int32_t stencil);
    void Submit(int mode);
    // Orders the framebuffer writes of non-coherent advanced blending before later
    // blending; nothing where the driver has no blend barrier.
    void BlendBarrier();

    // Buffer bindings. The plain targets return the GL target actually bound.
    uint32_t BindBuffer(uint32_t buffer, int targetIndex);
    void BindIndexBuffer(uint32_t buffer);
    // The device's flag that a change of the index-buffer binding sets (a bind that is
    // sent to GL, or the deletion of the bound index buffer); null: none.
    void SetIndexBindingChangedFlag(bool* flag) { m_IndexBindingChanged = flag; }
    // Indexed points beyond the cache (64, 4, 24, 8) are refused with an error, since
    // shader layouts can name more points than the back end tracks.
    bool BindUniformBuffer(int point, uint32_t buffer);
    bool BindShaderStorageBuffer(int point, uint32_t buffer);
    bool BindAtomicCounterBuffer(int point, uint32_t buffer);
    uint32_t GetBoundBuffer(int targetIndex) const { return m_Buffers[targetIndex]; }
    // Removes a buffer from every cached binding and deletes it.
    void DeleteBuffer(uint32_t& buffer);
    uint32_t CreateBuffer();

    // Vertex arrays and attributes.
    GLObjectRef CreateVertexArray();
    void DeleteVertexArray(GLObjectRef& vertexArray);
    // Whether GL still knows the vertex array (in the current context).
    bool IsVertexArray(GLObjectRef vertexArray) const;
    void BindVertexArray(GLObjectRef vertexArray);
    void SetVertexAttribute(int attribute, uint32_t buffer, int vertexFormat, int components, uint32_t stride, uint64_t offset);
    void DisableVertexAttribute(int attribute);
    uint32_t GetEnabledAttributeMask() const { return m_EnabledAttributes; }
    const GLVertexAttributeRecord& GetAttributeRecord(int attribute) const { return m_Attributes[attribute]; }

    // Texture units.
    void SetActiveTextureUnit(int unit);
    int GetActiveTextureUnit() const { return m_ActiveUnit; }
    void BindTexture(uint32_t name, uint32_t target);
    // The target a texture name handed in from outside is bound with: the primary target
    // of its dimension (kTexDim2D .. kTexDimBuffer), 0 for another dimension. Every
    // dimension has its primary target as the only candidate, so this is a table, not a
    // per-dimension choice made on first use.
    uint32_t GetTextureTarget(int dimension) const;
    uint32_t GetBoundTexture(int unit) const { return m_UnitTextures[unit]; }
    uint32_t GetBoundTextureTarget(int unit) const { return m_UnitTargets[unit]; }
    void BindSampler(int unit, uint32_t sampler);
    void UnbindTextureEverywhere(uint32_t name);
    void GenerateMipmaps(uint32_t name, uint32_t target);
    // Gives a buffer texture its data store: the buffer's contents read as texels of the
    // graphics format. The active unit's binding is put back afterwards.
    void SetTextureBuffer(uint32_t texture, int32_t graphicsFormat, uint32_t buffer);
    void DeleteTexture(uint32_t& name);

    // Framebuffers: target index 0 draw, 1 read. Skipped when the reference equals
    // the cached one while the cache is enabled (or both names are 0).
    void BindFramebuffer(int targetIndex, GLObjectRef framebuffer);
    GLObjectRef GetBoundFramebuffer(int targetIndex) const { return m_Framebuffers[targetIndex]; }
    uint32_t GetFramebufferTarget(int targetIndex) const { return m_FramebufferTargets[targetIndex]; }
    // The colour buffers the bound draw framebuffer writes: glDrawBuffer on the desktop
    // levels for fewer than two, else glDrawBuffers.
    void SetDrawBuffers(int count, const uint32_t* buffers);
    GLObjectRef CreateFramebuffer();
    void DeleteFramebuffer(GLObjectRef& framebuffer, GLObjectRef fallback);
    // Copies a rectangle of the source's read buffer into a rectangle of the
    // destination: same sizes copy texel for texel, other sizes filter (a multisampled
    // source resolves as it scales, or in two steps through the caller's intermediate
    // framebuffer of the source's size where the driver cannot scale a resolve). Both
    // bindings, the source's read buffer and the sRGB write switch are given back.
    // readBuffer is a GLBlitReadBuffer, mask a GLBlitMask.
    void Blit(GLObjectRef source, int readBuffer, GLObjectRef destination, GLObjectRef intermediate, int sourceX, int sourceY,
        int sourceWidth, int sourceHeight, int destinationX, int destinationY, int destinationWidth, int destinationHeight,
        int mask);
    // The whole of a width x height source into the destination; nothing without
    // framebuffer blits.
    void BlitWhole(GLObjectRef source, int readBuffer, GLObjectRef destination, int width, int height, int mask);
    // Sample counts only with multisampled render targets, coverage only with coverage
    // sampling. The colour, depth and stencil sizes are not queries of core profiles.
    GLFramebufferBits GetFramebufferBits() const;
    // The name GL gets for a reference in the current context.
    uint32_t ResolveName(GLObjectRef ref) const;

    // Shaders and programs (stages: 0 vertex, 1 tessellation control, 2 tessellation
    // evaluation, 3 geometry, 4 fragment, 5 compute). The Check operations report the
    // driver's log, delete the object on failure and leave 0xFFFFFFFF behind.
    uint32_t CreateShader(int stage, const char* source);
    bool CheckShaderCompiled(uint32_t& shader);
    void DeleteShader(uint32_t& shader);
    uint32_t CreateProgram(uint32_t vertex, uint32_t control, uint32_t evaluation, uint32_t geometry, uint32_t fragment);
    uint32_t CreateComputeProgram(uint32_t compute);
    void LinkProgram(uint32_t program);
    void DetachShaders(uint32_t program, uint32_t vertex, uint32_t control, uint32_t evaluation, uint32_t geometry,
        uint32_t fragment);
    bool CheckProgramLinked(uint32_t& program);
    void DeleteProgram(uint32_t& program);
    // Enables GL_CLIP_DISTANCE0 + i for every bit i of the mask, disables the others.
    void SetClipDistances(uint32_t mask);
    void Dispatch(uint32_t x, uint32_t y, uint32_t z);
    // Indirect forms: the arguments come from a buffer at a byte offset.
    void DispatchIndirect(uint32_t buffer, uintptr_t offset);
    void DrawArraysIndirect(int topology, uint32_t buffer, uintptr_t offset);
    void DrawElementsIndirect(int topology, uint32_t buffer, uintptr_t offset, int indexFormat);

    // Polls glGetError: false when an error was reported (at most eleven reads).
    bool CheckErrors(const char* label, const char* file, int line);

    void Viewport(int x, int y, int width, int height);
    void Scissor(int x, int y, int width, int height);
    void ReadPixels(int x, int y, int width, int height, uint32_t format, uint32_t type, void* pixels);

    const GLFunctionTable& Table() const { return m_Table; }
    GLFunctionTable& Table() { return m_Table; }

private:
    bool BindIndexed(uint32_t target, uint32_t* cache, int cacheSize, int point, uint32_t buffer, const char* kind);

    GLFunctionTable m_Table;
    uint32_t m_FramebufferTargets[2];
    uint32_t m_Program = 0;
    uint32_t m_ProgramHasTessellation = 0;
    GLObjectRef m_Framebuffers[2];
    uint32_t m_Buffers[kGLBufferTargetCount] = {};
    uint32_t m_UniformBuffers[kGLMaxUniformBufferBindings] = {};
    uint32_t m_TransformFeedbackBuffers[kGLMaxTransformFeedbackBindings] = {};
    uint32_t m_StorageBuffers[kGLMaxShaderStorageBindings] = {};
    uint32_t m_CounterBuffers[kGLMaxAtomicCounterBindings] = {};
    GLObjectRef m_VertexArray;
    GLVertexAttributeRecord m_Attributes[kGLMaxVertexAttributes] = {};
    GLObjectRef m_DefaultVertexArray;
    uint32_t m_EnabledAttributes = 0;
    int32_t m_CullMode = 0;
    int32_t m_PatchVertices = 0;
    const GfxStencilState* m_LastStencil = nullptr;
    int32_t m_LastStencilRef = 0;
    uint32_t m_EnabledCaps = 0;
    bool m_Wireframe = false;
    uint32_t m_ClipDistances = 0;
    int32_t m_ActiveUnit = 0;
    uint32_t m_UnitTextures[kGLMaxTextureUnits] = {};
    uint32_t m_UnitTargets[kGLMaxTextureUnits] = {};
    uint32_t m_UnitSamplers[kGLMaxTextureUnits] = {};
    GLContextIdentity m_CurrentContext = kNoGLContext;
    bool m_CacheEnabled = false;
    bool* m_IndexBindingChanged = nullptr;
    int m_Level = 0;
};

// The layer bound to a context last; code without a layer at hand uses it.
GLCallLayer* GetCurrentGLCallLayer();
void SetCurrentGLCallLayer(GLCallLayer* layer);

// The platform's current GL context, or kNoGLContext. Tests install their own.
GLContextIdentity GetCurrentGLContextIdentity();
typedef GLContextIdentity (*GLContextIdentityReader)();
void SetGLContextIdentityReader(GLContextIdentityReader reader);

// One log entry for a GL error: "label: text", or the text alone.
void ReportGLError(const char* label, const char* text, const char* file, int line);
