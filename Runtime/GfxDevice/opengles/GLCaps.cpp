/*
 * Works out what the current GL context can do and records it twice: in a process-wide GLCaps,
 * reached through GetGLCaps, and in the device's GraphicsCaps. DetectGLCapabilities clears the
 * first record, lowers the requested level to what the reported version allows, then derives its
 * answers from that level, the extension list, the GPU's name and GL queries. Many answers read
 * earlier ones, so the order of the steps matters, and the shader capability bits gather in a
 * local that is stored near the end. The helpers before it match extension names, recognise older
 * mobile GPUs and read device ids.
 */
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLFormatSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/internal/GLSharedConstants.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"

#include "platform/linux/WindowSystemCalls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
GLCaps s_GLCaps;
// Null selects ReadPlatformGLXExtensions; SetGLXExtensionsReader puts another source in its place,
// and passing null brings the platform's back.
GLXExtensionsReader s_GLXReader = nullptr;

constexpr uint32_t kShaderCapMRT4 = 0x10;
// Never set in this file: the bit can only come from the level's own table, and it decides whether
// the array layer limit is queried.
constexpr uint32_t kShaderCap2DArray = 0x400;
constexpr uint32_t kShaderCapInstancing = 0x800;
constexpr uint32_t kShaderCapGeometry = 0x1000;
constexpr uint32_t kShaderCapCubeArray = 0x2000;
constexpr uint32_t kShaderCapImageUnits = 0x8000;
constexpr uint32_t kShaderCapTessellation = 0x30000;
constexpr uint32_t kShaderCapMRT8 = 0x200000;

constexpr int kGLXRendererVideoMemoryMESA = 0x8187;

// The GLX extension string of the current X display, or null when the window
// system is not X11 (the offscreen driver runs on EGL, where GLX names are garbage).
const char* ReadPlatformGLXExtensions()
{
    const char* driver = GetCurrentVideoDriverName();
    if (driver == nullptr || strcmp(driver, "x11") != 0)
        return nullptr;
    typedef void* (*GetCurrentDisplay)();
    typedef const char* (*QueryExtensionsString)(void*, int);
    // Looked up at run time, so these calls need no GLX symbol at link time, and a missing entry
    // point ends in null like a missing display.
    auto getDisplay = reinterpret_cast<GetCurrentDisplay>(LookupGLFunction("glXGetCurrentDisplay"));
    auto query = reinterpret_cast<QueryExtensionsString>(LookupGLFunction("glXQueryExtensionsString"));
    if (getDisplay == nullptr || query == nullptr)
        return nullptr;
    void* display = getDisplay();
    if (display == nullptr)
        return nullptr;
    // The player's windows live on the display's first screen.
    return query(display, 0);
}

// False for null text, so a context without a renderer or vendor string belongs to no GPU family.
bool Contains(const char* text, const char* part)
{
    return text != nullptr && strstr(text, part) != nullptr;
}

int32_t Min(int32_t a, int32_t b)
{
    return a < b ? a : b;
}
}

void GLCaps::Clear()
{
    // Turns every answer to false or 0 in one step. This works only while GLCaps holds plain data:
    // a member that owns memory would have its pointer overwritten here.
    memset(static_cast<void*>(this), 0, sizeof(*this));
}

GLCaps& GetGLCaps()
{
    return s_GLCaps;
}

void SetGLXExtensionsReader(GLXExtensionsReader reader)
{
    s_GLXReader = reader;
}

// Finds whole names only, in a list separated by spaces. Looking for GL_EXT_sRGB in
// "GL_EXT_sRGB_decode GL_EXT_sRGB", the first hit is followed by an underscore and rejected; the
// search resumes one character on and accepts the second, which ends the list. A null list or an
// empty name gives false.
bool ExtensionListContains(const char* list, const char* name)
{
    if (list == nullptr || name == nullptr || *name == '\0')
        return false;
    const size_t length = strlen(name);
    for (const char* found = strstr(list, name); found != nullptr; found = strstr(found + 1, name))
    {
        // The list's start is tested first, so found[-1] is never read before the first character.
        const bool startsWord = found == list || found[-1] == ' ';
        const char next = found[length];
        if (startsWord && (next == ' ' || next == '\0'))
            return true;
    }
    return false;
}

// Matches parts of the renderer string. An entry that stops after the first digit of a model
// number covers that whole series.
bool IsLegacyMobileGPU(const char* renderer)
{
    static const char* const kLegacy[] = {"Mali-200", "Mali-300", "Mali-400", "Mali-450", "Mali-470", "PowerVR SGX",
        "Adreno (TM) 2", "Tegra 3", "Tegra 4", "Vivante GC1000", "VideoCore IV", "Bluestacks"};
    for (const char* name : kLegacy)
        if (Contains(renderer, name))
            return true;
    return false;
}

namespace
{
// Returns 0 when the file is missing or empty, so an unknown device has id 0. Base 16 accepts the
// 0x prefix: a line "0x1234" gives 4660.
int32_t ReadHexFirstLine(const char* path)
{
    FILE* file = fopen(path, "r");
    if (file == nullptr)
        return 0;
    char line[8192] = {};
    int32_t value = 0;
    if (fgets(line, sizeof(line), file) != nullptr)
        value = int32_t(strtol(line, nullptr, 16));
    fclose(file);
    return value;
}

void LogExtensions(const EngineString& list)
{
    if (list.empty())
    {
        PrintToLog("glGetString(GL_EXTENSIONS) - failure");
        return;
    }
    // A line at a time, each at most 1,023 characters.
    PrintLongTextByLines(list.c_str(), -1);
}
}

// Needs the context current and the layer's entry points loaded, since nearly all answers come
// from GL queries. level comes in as the requested level and goes out as the granted one, which
// the later steps use in its place.
void DetectGLCapabilities(GLCallLayer& layer, GraphicsCaps& graphicsCaps, int& level)
{
    GLCaps& c = s_GLCaps;
    // Required on a repeated detection: many rows are assigned in one branch only and rely on
    // being zero otherwise, such as the storage buffer limit without compute.
    c.Clear();
    auto ext = [&layer](const char* name) { return layer.HasExtension(name); };

    // 1-2: the granted level from the version the context reports.
    int major = 2;
    int minor = 0;
    // An ES 2.0 context has no version queries, so 2.0 is assumed for that level.
    if (level != kGLLevelES20)
    {
        major = layer.GetInteger(GL_MAJOR_VERSION);
        minor = layer.GetInteger(GL_MINOR_VERSION);
    }
    int granted = level;
    if (level <= kGLLevelES31AEP)
    {
        // ES: a 2.x context gets level 1 and a 3.0 context at most 2; from 3.1 on the request
        // stands.
        if (major == 2)
            granted = Min(level, 1);
        else if (major == 3 && minor == 0)
            granted = Min(level, 2);
    }
    else
    {
        // Desktop: 3.0 to 3.2 give level 5, 3.3 gives 6 and 4.x gives 7 + x, the last two capped
        // by the request. Level 12 asked on a 4.1 context becomes 8.
        if (major == 3 && minor <= 2)
            granted = 5;
        else if (major == 3)
            granted = Min(level, 6);
        else if (major == 4)
            granted = Min(level, 7 + minor);
        else
            granted = Min(level, 12);
    }
    level = granted;
    c.level = granted;
    c.majorVersion = major;
    c.minorVersion = minor;
    const int L = granted;
    const bool es = IsGLESLevel(L);
    const bool desktop = IsGLDesktopLevel(L);
    // Both ends count: in(10, 12) is true for 10, 11 and 12, the desktop levels from 4.3 up.
    auto in = [L](int low, int high) { return L >= low && L <= high; };

    // Starts from the bits listed for the granted level; the steps below add to them or take some
    // away, and the result is stored near the end.
    uint32_t shaderCaps = GetGLContextLevelInfo(L).shaderCapabilities;
    graphicsCaps.vertexChannelMask = 0x86;

    // 4: device ids and the memory estimate.
    const int32_t deviceID = ReadHexFirstLine("/sys/class/drm/card0/device/device");
    const int32_t vendorID = ReadHexFirstLine("/sys/class/drm/card0/device/vendor");
    graphicsCaps.vendorID = vendorID;
    graphicsCaps.rendererID = deviceID;

    // 5: identification.
    const char* vendor = layer.GetString(0);
    const char* renderer = layer.GetString(1);
    const char* version = layer.GetString(2);
    graphicsCaps.vendorString = vendor != nullptr ? vendor : "";
    graphicsCaps.rendererString = renderer != nullptr ? renderer : "";
    const EngineString versionText(version != nullptr ? version : "");

    // Start-up switch that makes many extension answers below count as absent, so the device leans
    // on what the level itself provides. Rows that do not test fc ignore it.
    c.forceClamped = HasCommandLineArgument(EngineString("force-clamped"));
    const bool fc = c.forceClamped;

    // 7: version words.
    EngineString driverVersion("n/a");
    {
        // Splits at spaces into at most four words that point into versionText without
        // terminators, hence the separate lengths. "OpenGL ES 3.1 build7" gives ES major version 3
        // and driver version "build7".
        const char* words[4] = {};
        size_t lengths[4] = {};
        int count = 0;
        const char* p = versionText.c_str();
        while (*p != '\0' && count < 4)
        {
            while (*p == ' ')
                ++p;
            if (*p == '\0')
                break;
            words[count] = p;
            while (*p != '\0' && *p != ' ')
                ++p;
            lengths[count] = size_t(p - words[count]);
            ++count;
        }
        auto wordIs = [&](int i, const char* text) { return i < count && lengths[i] == strlen(text) && strncmp(words[i], text, lengths[i]) == 0; };
        // For a version string that does not begin with these words, glesMajorVersion stays 0 and
        // the driver version stays "n/a". The latter also holds for an ES string without a fourth
        // word.
        if (count >= 3 && wordIs(0, "OpenGL") && wordIs(1, "ES"))
        {
            c.glesMajorVersion = atoi(words[2]);
            if (count >= 4)
                driverVersion = EngineString(words[3], lengths[3]);
        }
        EngineString deviceVersion(kMemString);
        if (wordIs(0, "OpenGL"))
            deviceVersion = versionText;
        else
        {
            deviceVersion = "OpenGL ";
            deviceVersion += versionText;
        }
        graphicsCaps.driverVersionString = driverVersion;
        graphicsCaps.fixedVersionString = deviceVersion;
        graphicsCaps.driverLibraryString = versionText;
    }
    graphicsCaps.maxSwapInterval = 4;
    graphicsCaps.usesOpenGLTextureCoords = true;

    // 9: GPU families.
    c.isVideoCore = Contains(renderer, "VideoCore");
    c.isPowerVR = Contains(renderer, "PowerVR");
    c.isMali = Contains(renderer, "Mali");
    c.isAdreno = Contains(renderer, "Adreno");
    c.isTegra = Contains(renderer, "Tegra");
    c.isIntel = Contains(renderer, "Intel");
    c.isNVIDIA = Contains(renderer, "NVIDIA");
    c.isAMD = Contains(renderer, "AMD") || Contains(renderer, "ATI");
    c.isVivante = Contains(vendor, "Vivante");
    c.isLegacyES2GPU = L == kGLLevelES20 && IsLegacyMobileGPU(renderer);
    c.adrenoQuirks = c.isAdreno;
    c.powerVROrMaliQuirks = c.isPowerVR || c.isMali;
    graphicsCaps.isTileBasedGPU = c.isPowerVR || c.isAdreno || c.isMali || c.isVivante;
    c.hasFramebufferRenderMipmap = L == kGLLevelES20 ? ext("GL_OES_fbo_render_mipmap") : true;

    // 10: video memory in MiB.
    int32_t memory = 0;
    // Each source that is present replaces the value of the one before. This one and the next
    // report KiB: 2097152 / 1024 = 2048 MiB.
    if (ext("GL_NVX_gpu_memory_info"))
        memory = layer.GetInteger(0x9047) / 1024;
    if (ext("GL_ATI_meminfo"))
    {
        // Four elements because this query writes four integers. Without the entry point they stay
        // zero, and the default below applies unless the next source answers.
        GLint values[4] = {};
        if (layer.Table().slots[kGLF_glGetIntegerv] != nullptr)
            GL_CALL(layer.Table(), glGetIntegerv)(GL_TEXTURE_FREE_MEMORY_ATI, values);
        memory = values[0] / 1024;
    }
    // The renderer query is a GLX extension: it is listed by the display, never in
    // the context's GL extension list.
    const char* glxExtensions = s_GLXReader != nullptr ? s_GLXReader() : ReadPlatformGLXExtensions();
    if (!HasCommandLineArgument(EngineString("no-extensions")) && ExtensionListContains(glxExtensions, "GLX_MESA_query_renderer"))
    {
        typedef int (*QueryRendererInteger)(int, unsigned int*);
        if (auto query = reinterpret_cast<QueryRendererInteger>(LookupGLFunction("glXQueryCurrentRendererIntegerMESA")))
        {
            unsigned int value = 0;
            // Already in MiB, so not divided; taken only if the query reports success.
            if (query(kGLXRendererVideoMemoryMESA, &value))
                memory = int32_t(value);
        }
    }
    // No answer becomes 512 MiB and a small one is raised to 128, so 64 is recorded as 128.
    if (memory < 1)
        memory = 512;
    else if (memory < 128)
        memory = 128;
    c.graphicsMemoryMB = float(memory);
    graphicsCaps.videoMemoryMB = float(memory);

    // 11: the derivation rows up to the base-vertex draws.
    c.hasKHRDebug = false;
    c.hasDebugLabel = ext("GL_EXT_debug_label");
    c.hasDepthNonlinear = !fc && ext("GL_NV_depth_nonlinear");
    c.hasCoverageSample = !fc && ext("GL_NV_coverage_sample");
    // Levels 3, 4 and 10 to 12 include compute; elsewhere this test needs all three extensions at
    // once.
    if (in(10, 12) || in(3, 4)
        || (!fc && ext("GL_ARB_compute_shader") && ext("GL_ARB_shader_image_load_store") && ext("GL_ARB_shader_storage_buffer_object")))
        shaderCaps |= kShaderCapCompute;
    if (shaderCaps & kShaderCapCompute)
    {
        c.hasCompute = true;
        // Capped at the sizes of the call layer's binding caches, 24 and 8, since it refuses
        // points beyond them.
        c.maxShaderStorageBufferBindings = Min(layer.GetInteger(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS), 24);
        c.maxAtomicCounterBufferBindings = Min(layer.GetInteger(GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS), 8);
        // Reads the storage buffer limit just set, so it has to follow it: 32 image units beside
        // 16 storage bindings give 16.
        c.maxImageUnits = Min(layer.GetInteger(GL_MAX_IMAGE_UNITS), c.maxShaderStorageBufferBindings);
        if (c.maxImageUnits >= 1)
            shaderCaps |= kShaderCapImageUnits;
        else
            shaderCaps &= ~kShaderCapImageUnits;
    }
    // The image units are the device's random-write targets (0 without compute): the
    // shader build and the scripts' random-write bindings check against this count. It
    // stops at the device's eight random-write slots, so that a binding the device
    // could not hold is refused where it is made rather than dropped with a warning.
    graphicsCaps.maxRandomWriteTargets = Min(c.maxImageUnits, kGLRandomWriteSlots);
    // GPU skinning only in its compute form: a core context of 4.3 up, whose compute
    // kernels read and write the four skinning buffers as storage buffers. The player
    // setting still decides whether meshes use it. The device keeps no skinning state of
    // its own (no GPU skinning record is made); the compute form is the base device's
    // kernel dispatch, which every device with the compute capability runs.
    const bool computeSkinning = desktop && in(10, 12) && c.hasCompute && c.maxShaderStorageBufferBindings >= 4;
    graphicsCaps.hasGPUSkinning = computeSkinning;
    graphicsCaps.hasComputeSkinning = computeSkinning;
    graphicsCaps.featureFlags[14] = computeSkinning;
    c.hasDrawIndirect = in(7, 12) || in(3, 4) || (!fc && ext("GL_ARB_draw_indirect"));
    c.hasBaseVertexDraws = desktop
        || (!fc && (ext("GL_EXT_draw_elements_base_vertex") || ext("GL_OES_draw_elements_base_vertex") || ext("GL_ARB_draw_elements_base_vertex")));

    // 12: the start-up lines.
    PrintToLog("Renderer: %s\n", renderer != nullptr ? renderer : "");
    PrintToLog("Vendor:   %s\n", vendor != nullptr ? vendor : "");
    PrintToLog("Version:  %s\n", versionText.c_str());
    PrintToLog("GLES:     %d\n", c.glesMajorVersion);
    LogExtensions(layer.GetExtensionsString());

    // 13-14: buffer updates and multisampling.
    c.bufferUpdateTarget = (in(2, 12) || (!fc && ext("GL_ARB_copy_buffer"))) ? 2 : 1;
    c.hasRenderToTextureMSAA = !fc && (ext("GL_EXT_multisampled_render_to_texture") || ext("GL_IMG_multisampled_render_to_texture"));
    c.hasMSAA = in(2, 12)
        || (!fc && (c.hasRenderToTextureMSAA || ext("GL_ARB_framebuffer_object") || ext("GL_APPLE_framebuffer_multisample")
            || (ext("GL_NV_framebuffer_multisample") && ext("GL_NV_framebuffer_blit"))));
    c.maxSamples = 1;
    if (c.hasMSAA || c.hasRenderToTextureMSAA)
    {
        c.maxSamples = layer.GetInteger(ext("GL_IMG_multisampled_render_to_texture") ? GL_MAX_SAMPLES_IMG : GL_MAX_SAMPLES);
        // A maximum of 0 means no multisampling after all: both switches go off again and the
        // count returns to 1.
        if (c.maxSamples == 0)
        {
            c.hasMSAA = false;
            c.hasRenderToTextureMSAA = false;
            c.maxSamples = 1;
        }
    }

    // The remaining rows.
    c.hasSRGBDecode = !fc && ext("GL_EXT_texture_sRGB_decode");
    c.hasSRGBWriteControl = desktop || ext("GL_EXT_sRGB_write_control") || ext("GL_ARB_framebuffer_sRGB");
    c.hasTextureView = in(10, 12) || (!fc && (ext("GL_ARB_texture_view") || ext("GL_OES_texture_view") || ext("GL_EXT_texture_view")));
    c.isNotES2 = L != kGLLevelES20;
    // Part of the level on ES 3.0 up and desktop 4.2 up. At the ES 2.0 level
    // GL_EXT_texture_storage counts only with the mip level clamp extension, or when the version
    // string names an ES major version above 2.
    c.hasTextureStorage = in(2, 4) || in(9, 12)
        || (!fc && (ext("GL_ARB_texture_storage")
            || (ext("GL_EXT_texture_storage") && (L != kGLLevelES20 || ext("GL_APPLE_texture_max_level") || c.glesMajorVersion > 2))));
    // What the texture code of an ES 2.0 context reads: immutable storage through the
    // extension's entry points.
    c.hasES2TextureStorage = L == kGLLevelES20 && c.hasTextureStorage;
    graphicsCaps.sparseTextures = (!fc && (ext("GL_ARB_sparse_texture") || ext("GL_EXT_sparse_texture"))) ? 1 : 0;
    c.hasTextureBuffer = in(10, 12) || (!fc && in(3, 4) && ext("GL_EXT_texture_buffer"));
    // The named series are refused whatever level or extensions the context reports; each entry
    // covers the models whose number starts with its digit.
    c.hasTextureSwizzle = !(Contains(renderer, "Radeon HD 2") || Contains(renderer, "Radeon HD 3") || Contains(renderer, "Radeon HD 4"))
        && (in(6, 12) || in(2, 4) || (!fc && (ext("GL_ARB_texture_swizzle") || ext("GL_EXT_texture_swizzle"))));
    c.isES = !desktop;
    // On levels 1 to 4 the extensions are not asked, so there the bit can come only from the
    // level's table.
    if (in(7, 12) || (!in(1, 4) && !fc && (ext("GL_ARB_texture_cube_map_array") || ext("GL_OES_texture_cube_map_array") || ext("GL_EXT_texture_cube_map_array"))))
        shaderCaps |= kShaderCapCubeArray;
    c.hasDirectStateAccess = L == 12 || (!fc && (ext("GL_EXT_direct_state_access") || ext("GL_ARB_direct_state_access")));
    graphicsCaps.copyTextureSupport = (in(10, 12) || L == 4) ? 0x1F
        : (!fc && (ext("GL_ARB_copy_image") || ext("GL_OES_copy_image") || ext("GL_EXT_copy_image"))) ? 0x1F : 0;
    c.isDesktopContext = desktop || HasCommandLineArgument(EngineString("force-desktop-glcontext"));
    c.hasSamplerObjects = in(6, 12) || in(2, 4) || (!fc && ext("GL_ARB_sampler_objects"));
    c.hasInternalFormatQuery2 = in(10, 12) || (!fc && ext("GL_ARB_internalformat_query2"));
    // 32 is the number of units the call layer keeps bindings for.
    c.maxTextureUnits = Min(layer.GetInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 32);
    graphicsCaps.maxTexUnits = c.maxTextureUnits;
    c.hasVertexTextureUnits = layer.GetInteger(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS) > 0 ? 1 : 0;
    graphicsCaps.maxTextureSize = layer.GetInteger(GL_MAX_TEXTURE_SIZE);
    graphicsCaps.maxCubeMapSize = layer.GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    // 1 means no anisotropic filtering. The limit is queried only when an extension defines it, as
    // the query is a GL error otherwise.
    int32_t anisotropy = 1;
    if (!fc && (ext("GL_EXT_texture_filter_anisotropic") || ext("WEBKIT_EXT_texture_filter_anisotropic")))
        anisotropy = layer.GetInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT);
    graphicsCaps.maxAnisoLevel = anisotropy;
    // A 16-bit ES back buffer makes the 16-bit render-texture format the default one.
    // (Asked on ES only: core profiles have no such queries.)
    c.backBufferFormatHint = 0;
    if (es)
    {
        const GLFramebufferBits bits = layer.GetFramebufferBits();
        c.backBufferFormatHint = bits.red == 5 && bits.green == 6 && bits.blue == 5 ? 4 : 0;
    }
    c.hasPackedDepthStencil = in(2, 12) || (L == 1 && (ext("GL_OES_packed_depth_stencil") || ext("GL_EXT_packed_depth_stencil")));
    // Has to come before the depth-stencil texture row, which is turned off where depth cube maps
    // are unavailable.
    c.noDepthCubemap = L == 1 && c.isAdreno && !ext("GL_OES_depth_texture_cube_map");
    c.hasInvalidateFramebuffer = in(2, 4) || in(10, 12) || (!fc && (ext("GL_ARB_invalidate_subdata") || ext("GL_EXT_discard_framebuffer")));
    // Without framebuffer blits, the multisample extension still brings separate read and draw
    // targets, so the two answers can differ.
    if (in(2, 12) || (!fc && ((ext("GL_NV_framebuffer_blit") && ext("GL_NV_read_buffer")) || ext("GL_ARB_framebuffer_blit"))))
    {
        c.hasBlitFramebuffer = true;
        c.hasSeparateReadDrawFramebuffers = true;
    }
    else
    {
        c.hasBlitFramebuffer = false;
        c.hasSeparateReadDrawFramebuffers = ext("GL_APPLE_framebuffer_multisample");
    }
    c.hasBlitScaled = !fc && ext("GL_EXT_framebuffer_multisample_blit_scaled");
    c.avoidES2CompatibilityOnDesktop = desktop && (!ext("GL_ARB_ES2_compatibility") || c.isIntel || c.isAMD);
    c.hasDrawBuffers = in(2, 12) || (L == 1 && (ext("WEBGL_draw_buffers") || (ext("GL_NV_draw_buffers") && ext("GL_NV_fbo_color_attachments"))));
    c.hasDepth24 = L == 1 ? ext("GL_OES_depth24") : true;
    c.hasDepthTextures = L != 1
        || ext("GL_OES_depth_texture") || ext("GL_GOOGLE_depth_texture") || ext("WEBGL_depth_texture") || ext("GL_WEBGL_depth_texture")
        || ext("GL_ARB_depth_texture");
    c.hasDepthStencilTextures = c.hasDepthTextures && !c.noDepthCubemap && c.hasPackedDepthStencil;
    c.hasShadowComparison = L != 1;
    c.hasMipLevelClamp = L != 1 || (!fc && ext("GL_APPLE_texture_max_level"));
    c.hasMirrorOnceWrap = in(11, 12)
        || (!fc && (ext("GL_EXT_texture_mirror_clamp_to_edge") || ext("GL_ARB_texture_mirror_clamp_to_edge") || ext("GL_EXT_texture_mirror_clamp")
            || ext("GL_ATI_texture_mirror_once")));
    c.has3DTextures = L != 1 || ext("GL_OES_texture_3D");
    // What the texture classes read of the same answers.
    // ES 2.0 has restricted non-power-of-two textures unless the extension lifts it (not
    // when clamped, and never on VideoCore).
    graphicsCaps.npotSupport = L != 1 ? 2 : ((fc || c.isVideoCore) ? 1 : (ext("GL_OES_texture_npot") ? 2 : 1));
    // Image effects (what scripts read as SystemInfo.supportsImageEffects: any level
    // above 0) go as far as non-power-of-two textures do: restricted on an ES 2.0 GPU
    // without full support.
    graphicsCaps.renderTextureSupportLevel = graphicsCaps.npotSupport;
    graphicsCaps.hasHalfFloatFiltering = L != 1 || ext("GL_OES_texture_half_float_linear") || ext("GL_ARB_texture_float");
    // Filtering 32-bit float textures is optional even in ES 3, so unlike the half-float row, no
    // ES level grants it.
    graphicsCaps.hasFloatFiltering = desktop || ext("GL_OES_texture_float_linear") || ext("GL_ARB_texture_float");
    // Every vertex format takes one to four components; half floats need ES 3 or an
    // extension before it.
    for (uint32_t& dimensions : graphicsCaps.vertexFormatDimensions)
        dimensions = 0xFu;
    constexpr int kVertexFormatHalf = 1;
    graphicsCaps.vertexFormatDimensions[kVertexFormatHalf] = (in(2, 12) || (!fc && ext("GL_OES_vertex_half_float"))) ? 0xFu : 0u;
    graphicsCaps.hasDepthFiltering = L != 1;
    graphicsCaps.hasMirrorOnceWrap = c.hasMirrorOnceWrap;
    graphicsCaps.hasImmutableTextureStorage = c.hasTextureStorage;
    graphicsCaps.has3DTextures = c.has3DTextures;
    graphicsCaps.has2DArrayTextures = L != 1;
    graphicsCaps.hasCubeArrayTextures = (shaderCaps & kShaderCapCubeArray) != 0;
    // A context without array textures still has one layer per texture.
    graphicsCaps.maxTextureArraySlices = (shaderCaps & kShaderCap2DArray) != 0 ? layer.GetInteger(GL_MAX_ARRAY_TEXTURE_LAYERS) : 1;
    // Desktop 4.0 up has it; 3.2 and 3.3 need the extension, and the ES levels report none.
    c.hasIndependentBlend = in(7, 12) || (in(5, 6) && ext("GL_ARB_draw_buffers_blend"));
    c.hasBlendMinMax = L != 1 || ext("GL_EXT_blend_minmax");
    c.hasSRGBWrite = desktop || in(2, 4) || (L == 1 && ext("GL_EXT_sRGB"));
    c.hasShadowMaps = L != 1 || c.hasDepthTextures;
    graphicsCaps.hasSRGBTextures = L != 1 || (ext("GL_EXT_sRGB") && (ext("GL_NV_sRGB_formats") || c.isIntel));
    // A project in linear colour space samples its colour textures with sRGB decoding
    // and writes its targets with sRGB encoding: the start-up requirement check lets it
    // run where the context does both.
    graphicsCaps.featureFlags[1] = c.hasSRGBWrite && graphicsCaps.hasSRGBTextures;
    graphicsCaps.hasRawShadowDepthSampling = c.hasShadowMaps;
    // One target is the least a context has, and the count stops at 8. Six attachments give a
    // count of 6, which sets kShaderCapMRT4 and deferred shading but not kShaderCapMRT8.
    c.renderTargetCount = 1;
    if (c.hasDrawBuffers)
    {
        const int32_t attachments = layer.GetInteger(GL_MAX_COLOR_ATTACHMENTS);
        if (attachments >= 1)
            c.renderTargetCount = Min(attachments, 8);
    }
    if (c.renderTargetCount >= 4)
        shaderCaps |= kShaderCapMRT4;
    if (c.renderTargetCount >= 8)
        shaderCaps |= kShaderCapMRT8;
    graphicsCaps.maxMRTs = c.renderTargetCount;
    graphicsCaps.hasSeparateMRTBlend = c.hasIndependentBlend;
    graphicsCaps.hasBlendMinMax = c.hasBlendMinMax;
    // glLogicOp is desktop GL's only.
    graphicsCaps.hasBlendLogicOps = desktop;
    graphicsCaps.hasDeferredShading = c.renderTargetCount >= 4;
    graphicsCaps.hasPrePassRenderLoop = true;
    // Every GL level can copy the current target into a texture.
    graphicsCaps.grabCapabilityCount = 1;
    // Differs from hasES2Compatibility below in leaving out one GPU family on desktop: the
    // functions can exist there without being used.
    if (in(1, 4))
        c.useES2CompatibilityFunctions = true;
    else if (in(8, 12))
        c.useES2CompatibilityFunctions = !c.isIntel;
    else
        c.useES2CompatibilityFunctions = !fc && ext("GL_ARB_ES2_compatibility") && !c.isIntel;
    c.framebufferAttachTarget = (c.hasSeparateReadDrawFramebuffers && c.isVivante) ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    c.hasES2Compatibility = in(8, 12) || in(1, 4) || (!fc && ext("GL_ARB_ES2_compatibility"));
    graphicsCaps.maxRenderTextureSize = layer.GetInteger(GL_MAX_RENDERBUFFER_SIZE);
    c.has32BitIndices = in(2, 12) || (!fc && ext("GL_OES_element_index_uint"));
    graphicsCaps.has32BitIndices = c.has32BitIndices;
    c.hasMapBuffer = desktop || (!fc && (ext("GL_OES_mapbuffer") || ext("GL_ARB_vertex_buffer_object")));
    c.hasMapBufferRange = in(2, 12) || (!fc && (ext("GL_EXT_map_buffer_range") || ext("GL_ARB_map_buffer_range")));
    c.hasMapBufferRangeForUploads = c.hasMapBufferRange;
    c.hasCopyBuffer = in(2, 12) || (!fc && ext("GL_ARB_copy_buffer"));
    c.hasVertexArrayObjects = in(3, 12) || ext("GL_ARB_vertex_array_object") || ext("GL_OES_vertex_array_object");
    // 2 on desktop; 0 for the recognised older GPUs at level 1; 1 for everything else.
    graphicsCaps.activeTier = desktop ? 2 : (L == 1 ? (IsLegacyMobileGPU(renderer) ? 0 : 1) : 1);
    c.hasES3Compatibility = desktop && ext("GL_ARB_ES3_compatibility");
    c.hasES31Compatibility = desktop && ext("GL_ARB_ES3_1_compatibility");
    c.hasFragmentHighPrecision = true;
    // ES 2.0 makes high precision optional in fragment shaders and answers with zero range and
    // precision where it is absent. Other levels keep true.
    if (L == 1 && layer.Table().slots[kGLF_glGetShaderPrecisionFormat] != nullptr)
    {
        GLint range[2] = {};
        GLint precision = 0;
        GL_CALL(layer.Table(), glGetShaderPrecisionFormat)(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
        c.hasFragmentHighPrecision = !(range[0] == 0 && range[1] == 0 && precision == 0);
    }
    c.hasShaderTextureLod = L == 1 ? ext("GL_EXT_shader_texture_lod") : true;
    c.hasFenceSync = in(2, 12);
    // Asked on the ES 3 levels only; elsewhere both stay false from Clear.
    if (in(2, 4) && !fc)
    {
        c.hasMultiview = ext("GL_OVR_multiview");
        c.hasMultiviewMSAA = ext("GL_OVR_multiview_multisampled_render_to_texture");
    }
    c.adrenoCopy = c.isAdreno;
    c.isAdreno4xxOrLaterES = es && (Contains(renderer, "Adreno (TM) 4") || Contains(renderer, "Adreno (TM) 5") || Contains(renderer, "Adreno (TM) 6"));
    c.vivanteCopy = c.isVivante;
    c.instancingBatchLimit = (c.isAdreno || c.isPowerVR) ? 128 : -1;
    c.instancingArraySize = (c.isAdreno || c.isPowerVR) ? 128 : 2;
    // The list grows with the level, and the device's copy keeps its order: level 9 gives 6, 7;
    // level 10 gives 6, 7, 8; level 4 gives 4, 3, 2; level 1 gives only 5.
    c.shaderProgramTypeCount = 0;
    auto addProgramType = [&](int32_t type) { c.shaderProgramTypes[c.shaderProgramTypeCount++] = type; };
    if (desktop)
    {
        addProgramType(6);
        if (in(8, 12))
            addProgramType(7);
        if (in(10, 12))
            addProgramType(8);
    }
    else if (L == 1)
        addProgramType(5);
    else if (in(2, 4))
    {
        addProgramType(4);
        if (in(3, 4))
            addProgramType(3);
        if (L == 4)
            addProgramType(2);
    }
    for (int i = 0; i < c.shaderProgramTypeCount; ++i)
        graphicsCaps.supportedProgramTypes[i] = c.shaderProgramTypes[i];
    graphicsCaps.supportedProgramTypeCount = c.shaderProgramTypeCount;
    // Level 4 still accepts the extensions when clamped; the tessellation and advanced blending
    // rows make the same exception.
    if (desktop || ((!fc || L == 4) && (ext("GL_ARB_geometry_shader4") || ext("GL_OES_geometry_shader") || ext("GL_EXT_geometry_shader"))))
        shaderCaps |= kShaderCapGeometry;
    c.isDesktopLevel = desktop;
    if (in(7, 12) || ((!fc || L == 4) && (ext("GL_ARB_tessellation_shader") || ext("GL_OES_tessellation_shader") || ext("GL_EXT_tessellation_shader"))))
        shaderCaps |= kShaderCapTessellation;
    // At most 4, the number of transform feedback bindings the call layer caches. Levels 2 to 6
    // are held to one, and a count of 0 switches the feature off.
    if (L == 1)
        c.maxTransformFeedbackBuffers = 0;
    else if (in(7, 12))
        c.maxTransformFeedbackBuffers = Min(layer.GetInteger(GL_MAX_TRANSFORM_FEEDBACK_BUFFERS), 4);
    else
        c.maxTransformFeedbackBuffers = in(2, 6) ? 1 : 0;
    c.hasTransformFeedback = c.maxTransformFeedbackBuffers > 0;
    c.minBufferSize = 64;
    // ES 2.0 counts in four-component vectors, so 128 vectors are recorded as 512 components.
    c.maxVertexUniformComponents = L == 1 ? 4 * layer.GetInteger(GL_MAX_VERTEX_UNIFORM_VECTORS) : layer.GetInteger(GL_MAX_VERTEX_UNIFORM_COMPONENTS);
    c.hasUniformBuffers = in(2, 12) || (!fc && ext("GL_ARB_uniform_buffer_object"));
    // Without uniform buffers the block size stays 0, and the device's constant buffer limit with
    // it. The binding count stops at 64, the size of the call layer's cache.
    if (c.hasUniformBuffers)
    {
        c.maxUniformBlockSize = layer.GetInteger(GL_MAX_UNIFORM_BLOCK_SIZE);
        c.maxUniformBufferBindings = Min(layer.GetInteger(GL_MAX_UNIFORM_BUFFER_BINDINGS), 64);
    }
    graphicsCaps.maxConstantBufferSize = uint32_t(c.maxUniformBlockSize);
    // Instancing also needs uniform buffers here. The else branch removes a bit the level's table
    // may have set, so hasInstancing follows this test alone.
    if (c.hasUniformBuffers
        && (in(2, 12) || (!fc && (ext("GL_NV_draw_instanced") || ext("GL_EXT_draw_instanced") || ext("GL_ARB_draw_instanced") || ext("ANGLE_instanced_arrays")))))
        shaderCaps |= kShaderCapInstancing;
    else
        shaderCaps &= ~kShaderCapInstancing;
    c.hasInstancing = (shaderCaps & kShaderCapInstancing) != 0;
    // 15 matches the number of attribute records the call layer keeps.
    c.maxVertexAttributes = Min(layer.GetInteger(GL_MAX_VERTEX_ATTRIBS), 15);
    c.useOwnBufferTargets = c.isMali;
    c.hasAdvancedBlend = (!fc || L == 4) && (ext("GL_KHR_blend_equation_advanced") || ext("GL_NV_blend_equation_advanced"));
    graphicsCaps.hasBlendAdvanced = c.hasAdvancedBlend;
    // Where this is false while the blend modes exist, overlapping draws need the call layer's
    // BlendBarrier between them.
    c.hasAdvancedBlendCoherent = !fc && (ext("GL_KHR_blend_equation_advanced_coherent") || ext("GL_NV_blend_equation_advanced_coherent"));
    c.isDesktopLevelCopy = desktop;
    // The listed families are refused even when they report the extension; the timer row after it
    // reads the result.
    c.hasDisjointTimerQuery = !c.isNVIDIA && !c.isTegra && !c.isAdreno && !fc && ext("GL_EXT_disjoint_timer_query");
    graphicsCaps.hasGPUTimerQueries = in(6, 12) || (!fc && (ext("GL_ARB_timer_query") || ext("GL_NV_timer_query") || c.hasDisjointTimerQuery));
    c.hasClipDistance = desktop || (!fc && ext("GL_EXT_clip_cull_distance"));
    c.hasDepthClamp = desktop || (!fc && ext("GL_ARB_depth_clamp"));
    c.hasMultisampledTextures = desktop || in(3, 4);
    graphicsCaps.hasMultiSampledTextures = c.hasMultisampledTextures;
    c.hasTextureStorageMultisample = in(10, 12) || in(3, 4);
    c.hasPolygonMode = desktop;
    c.hasSeamlessCubeMap = desktop;
    c.hasProgramPointSize = desktop;

    // The local is stored only now, after the last row that changes it; a bit set in it further
    // down would be lost.
    c.shaderCapabilities = shaderCaps;
    graphicsCaps.shaderCaps = shaderCaps;
    graphicsCaps.backend.apiLevel = L;
    graphicsCaps.backend.majorVersion = major;
    graphicsCaps.backend.minorVersion = minor;
    graphicsCaps.backend.maxInstanceCount = c.instancingBatchLimit;

    DetectGLFormatSupport(layer, graphicsCaps, L, fc);
    DetectGLRenderTargetCaps(layer, graphicsCaps, c);
}
