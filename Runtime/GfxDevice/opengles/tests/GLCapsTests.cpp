/*
 * Checks how start-up turns what a GL context reports into the two capability records, GetGLCaps()
 * and GetGraphicsCaps(). Each test describes a context through `fake` (version numbers, version
 * text, renderer, extensions, integer limits), runs InitLayer on a GLCallLayer with a requested
 * level, then compares the records with what that context should give. The description, and any
 * command line or callback, has to be in place before InitLayer runs. `fake` keeps its values from
 * one loop pass to the next, so the table-driven tests set again each input that differs between
 * rows.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"
#include "Runtime/math/ColorSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using GLCapsTest = FakeGLTest;

// The request is a ceiling, and the reported version decides how far below it the grant falls.
// With 12 requested, 3.1 and 3.2 both give 5, 3.3 gives 6, 4.1 gives 8 and 4.5 gives 12; 4.6 gives
// no more than 4.5. A 4.5 context asked for 6 gets 6, while a 3.0 context asked for 4 drops to 2.
TEST_F(GLCapsTest, GrantedLevelFollowsTheReportedVersion)
{
    // The levels are written as raw numbers here, unlike the kGLLevel constants of the later
    // tables, so renumbering those constants changes what these rows ask for and expect.
    struct Case
    {
        int major, minor, requested, granted;
    };
    const Case cases[] = {
        {3, 1, 12, 5}, {3, 2, 12, 5}, {3, 3, 12, 6}, {4, 1, 12, 8}, {4, 5, 12, 12}, {4, 6, 12, 12}, {4, 5, 6, 6},
        {3, 0, 4, 2}, {3, 2, 4, 4}, {3, 1, 3, 3},
    };
    for (const Case& c : cases)
    {
        fake.major = c.major;
        fake.minor = c.minor;
        GLCallLayer layer;
        EXPECT_EQ(InitLayer(layer, c.requested), c.granted) << c.major << "." << c.minor << " asked " << c.requested;
        EXPECT_EQ(GetGLCaps().level, c.granted);
        // Just the low twelve bits have to match the level's table entry. Bit 0x8000 lies outside
        // the mask because it follows the random-write targets, which depend on the context's
        // reported limits and not on the level alone.
        EXPECT_EQ(GetGraphicsCaps().shaderCaps & 0xFFFu, GetGLContextLevelInfo(c.granted).shaderCapabilities & 0xFFFu);
    }
}

// GPU skinning only in its compute form: a core context of 4.3 up whose kernels bind the
// four skinning buffers as storage buffers; never through a skinning state of its own.
TEST_F(GLCapsTest, ComputeSkinningNeedsACoreContextOf43WithFourStorageBuffers)
{
    struct Case
    {
        int major, minor, requested, storageBindings;
        bool computeSkinning;
    };
    // The failing rows each break one condition. Three bindings on 4.5 fall one short of four, 4.2
    // with eight bindings is one version too low, and the ES 3.1 row has bindings to spare but is
    // not a core context. The 4.3 row passes with exactly the minimum of both.
    const Case cases[] = {
        {4, 5, kGLLevelCore45, 8, true},
        {4, 3, kGLLevelCore43, 4, true},
        {4, 5, kGLLevelCore45, 3, false},
        {4, 2, kGLLevelCore42, 8, false},
        {3, 2, kGLLevelES31, 8, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " asked " << c.requested << ", " << c.storageBindings
                                        << " storage buffers");
        fake.major = c.major;
        fake.minor = c.minor;
        // Compute through extensions below 4.3 too.
        fake.extensions = {"GL_ARB_compute_shader", "GL_ARB_shader_image_load_store", "GL_ARB_shader_storage_buffer_object"};
        fake.integers[0x90DD] = c.storageBindings; // GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS
        GLCallLayer layer;
        InitLayer(layer, c.requested);
        const GraphicsCaps& caps = GetGraphicsCaps();
        // All three answers must agree in every row: a context that fails the compute conditions
        // may not report GPU skinning in some other form.
        EXPECT_EQ(caps.hasGPUSkinning, c.computeSkinning);
        EXPECT_EQ(caps.hasComputeSkinning, c.computeSkinning);
        EXPECT_EQ(caps.CanSkinWithCompute(), c.computeSkinning);
    }
}

// The image units a compute-capable context offers (bounded by its storage-buffer
// bindings) are the device's random-write targets: shaders with random-write
// parameters and the scripts' random-write bindings are checked against them.
TEST_F(GLCapsTest, RandomWriteTargetsAreTheImageUnitsOfAComputeContext)
{
    struct Case
    {
        // glImageUnits is the count expected in the GL record and randomWriteTargets the one
        // expected in the device record, which has a lower ceiling.
        int major, minor, requested, imageUnits, storageBindings, glImageUnits, randomWriteTargets;
    };
    // Two bounds apply in turn. The GL count is the smallest of image units, storage bindings and
    // 24: 32 and 32 give 24, 32 and 4 give 4. The device count is that result cut to 8, so 24
    // becomes 8 and 4 stays 4. The core 3.3 row reports 8 and 8 but gets 0 for both.
    const Case cases[] = {
        {4, 5, kGLLevelCore45, 8, 24, 8, 8},
        {4, 5, kGLLevelCore45, 32, 32, 24, 8}, // the device's eight slots
        {4, 5, kGLLevelCore45, 32, 4, 4, 4},
        {3, 2, kGLLevelES31, 4, 8, 4, 4},
        {3, 3, kGLLevelCore33, 8, 8, 0, 0}, // no compute
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " asked " << c.requested << ", " << c.imageUnits
                                        << " image units, " << c.storageBindings << " storage buffers");
        fake.major = c.major;
        fake.minor = c.minor;
        fake.integers[0x8F38] = c.imageUnits; // GL_MAX_IMAGE_UNITS
        fake.integers[0x90DD] = c.storageBindings; // GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS
        // Starts each case from a cleared GL record, so the counts checked below come from this
        // case's InitLayer and not from the row before; the last row expects 0 right after a row
        // that expects 4.
        GetGLCaps().Clear();
        GLCallLayer layer;
        InitLayer(layer, c.requested);
        EXPECT_EQ(GetGLCaps().maxImageUnits, c.glImageUnits);
        EXPECT_EQ(GetGraphicsCaps().maxRandomWriteTargets, c.randomWriteTargets);
        // The shader capability bit and the target count have to move together: the bit is set
        // exactly when at least one target exists, so the core 3.3 row must leave it clear.
        EXPECT_EQ((GetGraphicsCaps().shaderCaps & 0x8000u) != 0, c.randomWriteTargets > 0);
    }
}

// The driver's attribute limit is passed on unchanged up to 15 and cut there: 8 stays 8, 15 stays
// 15, and both 16 and 32 become 15. The pair 15 and 16 pins the edge, since a cut at 16 would pass
// the other two values but not 16.
TEST_F(GLCapsTest, AttributeSlotsStopAtFifteen)
{
    for (int attributes : {8, 15, 16, 32})
    {
        fake.integers[0x8869] = attributes; // GL_MAX_VERTEX_ATTRIBS
        GLCallLayer layer;
        InitLayer(layer, kGLLevelCore45);
        EXPECT_EQ(GetGLCaps().maxVertexAttributes, attributes < 15 ? attributes : 15) << attributes;
    }
}

// The version text yields three things: the ES major version (0 for desktop), the driver version
// and the device version. The driver version is what follows the number in an ES string, or "n/a"
// when nothing does. A desktop string gives "n/a" even with vendor text after its number.
TEST_F(GLCapsTest, VersionStringWords)
{
    struct Case
    {
        const char* version;
        int major;
        int level;
        int glesMajor;
        const char* driver;
        const char* device;
    };
    // The device version gains an "OpenGL " prefix only where the text lacks one, so the ES
    // strings come through unchanged. An empty version text is accepted as desktop and leaves just
    // the prefix with its trailing space.
    const Case cases[] = {
        {"4.6.0 NVIDIA 535.54", 4, kGLLevelCore45, 0, "n/a", "OpenGL 4.6.0 NVIDIA 535.54"},
        {"OpenGL ES 3.2 Mesa-22.3.6", 3, kGLLevelES31AEP, 3, "Mesa-22.3.6", "OpenGL ES 3.2 Mesa-22.3.6"},
        {"OpenGL ES 3.2", 3, kGLLevelES31AEP, 3, "n/a", "OpenGL ES 3.2"},
        {"", 4, kGLLevelCore45, 0, "n/a", "OpenGL "},
    };
    for (const Case& c : cases)
    {
        fake.version = c.version;
        fake.major = c.major;
        // The minor number is 2 in every row, whatever the text says: the first row reports 4.2
        // through the integers while its text reads 4.6.0. The expected strings therefore follow
        // the text and not the numbers.
        fake.minor = 2;
        GLCallLayer layer;
        InitLayer(layer, c.level);
        EXPECT_EQ(GetGLCaps().glesMajorVersion, c.glesMajor) << c.version;
        EXPECT_EQ(std::string(GetGraphicsCaps().driverVersionString.c_str()), c.driver) << c.version;
        EXPECT_EQ(std::string(GetGraphicsCaps().fixedVersionString.c_str()), c.device) << c.version;
    }
}

TEST_F(GLCapsTest, StartupLinesAndExtensionList)
{
    // The capture has to exist before InitLayer, since the lines checked below are printed during
    // that call.
    LogCapture capture;
    fake.vendor = "V";
    fake.renderer = "R";
    fake.version = "OpenGL ES 3.2 X";
    fake.major = 3;
    fake.minor = 2;
    fake.extensions = {"GL_A", "GL_B"};
    GLCallLayer layer;
    InitLayer(layer, kGLLevelES31AEP);
    const auto& printed = capture.Printed();
    // Looks for a whole printed line, padding and line break included, but not for its position,
    // so other start-up output may come between the expected lines.
    auto has = [&printed](const std::string& line) { return std::find(printed.begin(), printed.end(), line) != printed.end(); };
    EXPECT_TRUE(has("Renderer: R\n"));
    EXPECT_TRUE(has("Vendor:   V\n"));
    EXPECT_TRUE(has("Version:  OpenGL ES 3.2 X\n"));
    EXPECT_TRUE(has("GLES:     3\n"));
    // At this level the names come from a list and not from one driver string, so the logged line
    // is put together with a space before each name, the first one too.
    EXPECT_TRUE(has(" GL_A GL_B\n"));
}

// The extension list goes to the log a line at a time, each line at most 1,023
// characters: a driver's list that breaks its text into lines, or ends with a line
// break, gives those lines and no empty ones; a line longer than that is cut.
TEST_F(GLCapsTest, ExtensionListIsLoggedByLinesOfAtMost1023Characters)
{
    fake.major = 2;
    fake.minor = 0;
    fake.version = "OpenGL ES 2.0 X";
    const std::string longName(1030, 'x');
    // This covers the awkward breaks at once: one at the very start, a doubled one in the middle,
    // both "\r\n" and "\n" endings, one at the end, and a name of 1,030 characters.
    fake.extensionString = "\r\nGL_A GL_B\r\n\r\nGL_C\n" + longName + "\r\n";
    LogCapture capture;
    GLCallLayer layer;
    InitLayer(layer, kGLLevelES20);
    // Works on a copy, as the lines up to the marker are erased from it below.
    std::vector<std::string> printed = capture.Printed();
    const auto first = std::find(printed.begin(), printed.end(), "GLES:     2\n");
    // Stops the test when the marker line is missing; otherwise first + 1 would step past the end
    // of the vector.
    ASSERT_NE(first, printed.end());
    printed.erase(printed.begin(), first + 1);
    // Cutting loses nothing: the 1,030 characters come out as a line of 1,023 and a line of the
    // remaining 7. The comparison covers everything printed after the GLES line, so an empty line,
    // a stray "\r" or any later start-up output would fail it.
    const std::vector<std::string> expected = {"GL_A GL_B\n", "GL_C\n", longName.substr(0, 1023) + "\n", longName.substr(1023) + "\n"};
    EXPECT_EQ(printed, expected);
}

// The same context is started twice, first freely and then with -force-clamped. The free run shows
// that these extensions do raise the capabilities, without which the low values of the clamped run
// would prove nothing.
TEST_F(GLCapsTest, ForceClampedIgnoresExtensionsBeyondTheLevel)
{
    fake.major = 3;
    fake.minor = 2;
    fake.extensions = {"GL_ARB_sparse_texture", "GL_EXT_texture_filter_anisotropic", "GL_ARB_copy_image"};
    // The anisotropy limit the driver reports. It reaches maxAnisoLevel as 16 in the free run,
    // while the clamped run ignores it and keeps 1.
    fake.integers[0x84FF] = 16;
    {
        GLCallLayer layer;
        InitLayer(layer, kGLLevelCore32);
        EXPECT_EQ(GetGraphicsCaps().sparseTextures, 1);
        EXPECT_EQ(GetGraphicsCaps().maxAnisoLevel, 16);
        EXPECT_EQ(GetGraphicsCaps().copyTextureSupport, 0x1Fu);
    }
    // The switch must be on the command line before the second InitLayer. The block above ends
    // first, so the free run's layer is already gone when this one starts.
    ScopedCommandLine commandLine({"-force-clamped"});
    GLCallLayer layer;
    InitLayer(layer, kGLLevelCore32);
    EXPECT_TRUE(GetGLCaps().forceClamped);
    EXPECT_EQ(GetGraphicsCaps().sparseTextures, 0);
    EXPECT_EQ(GetGraphicsCaps().maxAnisoLevel, 1);
    EXPECT_EQ(GetGraphicsCaps().copyTextureSupport, 0u);
}

// Vertex array objects are an exception to clamping: on ES 2.0 their extension still counts,
// whereas 32-bit indices stay off.
TEST_F(GLCapsTest, VertexArrayObjectsOnES2ConsultExtensionsEvenWhenClamped)
{
    fake.major = 2;
    fake.minor = 0;
    fake.version = "OpenGL ES 2.0 X";
    fake.extensionString = "GL_OES_vertex_array_object";
    ScopedCommandLine commandLine({"-force-clamped"});
    GLCallLayer layer;
    InitLayer(layer, kGLLevelES20);
    EXPECT_TRUE(GetGLCaps().hasVertexArrayObjects);
    EXPECT_FALSE(GetGLCaps().has32BitIndices);
}

// Float filtering and half-float vertices on ES 2.0 come from extensions: the
// desktop float-texture extension gives both filterings, the vertex extension the
// half-float vertex format (not when clamped); ES 3.0 and desktop have all of them.
TEST_F(GLCapsTest, FloatFilteringAndHalfVerticesFollowTheirExtensions)
{
    const struct
    {
        const char* name;
        int major, minor, level;
        const char* extensions;
        bool clamped;
        bool halfFiltering, floatFiltering;
        uint32_t halfVertices;
    } cases[] = {
        {"ES 2.0 bare", 2, 0, kGLLevelES20, "", false, false, false, 0u},
        {"ES 2.0 float textures", 2, 0, kGLLevelES20, "GL_ARB_texture_float", false, true, true, 0u},
        {"ES 2.0 linear extensions", 2, 0, kGLLevelES20, "GL_OES_texture_half_float_linear GL_OES_texture_float_linear", false, true, true, 0u},
        {"ES 2.0 half vertices", 2, 0, kGLLevelES20, "GL_OES_vertex_half_float", false, false, false, 0xFu},
        {"ES 2.0 half vertices clamped", 2, 0, kGLLevelES20, "GL_OES_vertex_half_float", true, false, false, 0u},
        {"ES 3.0", 3, 0, kGLLevelES30, "", false, true, false, 0xFu},
        {"core 4.5", 4, 5, kGLLevelCore45, "", false, true, true, 0xFu},
    };
    for (const auto& c : cases)
    {
        fake.major = c.major;
        fake.minor = c.minor;
        fake.version = c.level == kGLLevelES20 ? "OpenGL ES 2.0 X" : (c.level == kGLLevelES30 ? "OpenGL ES 3.0 X" : "4.5 (Core Profile) X");
        fake.extensionString = c.extensions;
        // ES 2.0 reads the single string set above and the later levels read this list. Emptying
        // it means the ES 3.0 and core rows show what the level gives by itself.
        fake.extensions.clear();
        // Both arms name the initializer_list type because a bare braced list cannot be an operand
        // of the conditional operator. The object lives for one pass, so a clamped row does not
        // clamp the rows after it.
        ScopedCommandLine commandLine(c.clamped ? std::initializer_list<const char*>{"-force-clamped"} : std::initializer_list<const char*>{});
        GLCallLayer layer;
        InitLayer(layer, c.level);
        const GraphicsCaps& caps = GetGraphicsCaps();
        EXPECT_EQ(caps.hasHalfFloatFiltering, c.halfFiltering) << c.name;
        EXPECT_EQ(caps.hasFloatFiltering, c.floatFiltering) << c.name;
        // Entry 1 is the half-float format, with 0xF when it is usable and 0 when it is not. Entry
        // 0, checked next, is 0xF in every row, clamped or not.
        EXPECT_EQ(caps.vertexFormatDimensions[1], c.halfVertices) << c.name;
        EXPECT_EQ(caps.vertexFormatDimensions[0], 0xFu) << c.name;
    }
}

// What the device record says of 32-bit index buffers is what the GL layer draws with:
// ES 2.0 has them only through the extension, and not when clamped.
TEST_F(GLCapsTest, ThirtyTwoBitIndicesReachTheDeviceRecord)
{
    // `wide` is checked against both records, because a device record that promised 32-bit indices
    // while the GL record denied them would let callers build meshes the layer does not draw.
    const struct
    {
        const char* name;
        int major, minor, level;
        const char* extensions;
        bool clamped;
        bool wide;
    } cases[] = {
        {"ES 2.0 bare", 2, 0, kGLLevelES20, "", false, false},
        {"ES 2.0 with the extension", 2, 0, kGLLevelES20, "GL_OES_element_index_uint", false, true},
        {"ES 2.0 with the extension, clamped", 2, 0, kGLLevelES20, "GL_OES_element_index_uint", true, false},
        {"ES 3.0", 3, 0, kGLLevelES30, "", false, true},
        {"core 4.5", 4, 5, kGLLevelCore45, "", false, true},
    };
    for (const auto& c : cases)
    {
        fake.major = c.major;
        fake.minor = c.minor;
        fake.version = c.level == kGLLevelES20 ? "OpenGL ES 2.0 X" : (c.level == kGLLevelES30 ? "OpenGL ES 3.0 X" : "4.5 (Core Profile) X");
        fake.extensionString = c.extensions;
        fake.extensions.clear();
        ScopedCommandLine commandLine(c.clamped ? std::initializer_list<const char*>{"-force-clamped"} : std::initializer_list<const char*>{});
        GLCallLayer layer;
        InitLayer(layer, c.level);
        EXPECT_EQ(GetGraphicsCaps().has32BitIndices, c.wide) << c.name;
        EXPECT_EQ(GetGLCaps().has32BitIndices, c.wide) << c.name;
    }
}

// Non-power-of-two textures are full everywhere but on ES 2.0, where only the NPOT
// extension lifts the restriction, and not when clamped or on a VideoCore GPU.
TEST_F(GLCapsTest, NonPowerOfTwoAndImageEffectSupportOnES2FollowTheExtension)
{
    // npot is 2 for full support and 1 for the restricted kind. The ES 3.0 and core rows are
    // clamped on purpose: they still expect 2, which shows that their support comes from the level
    // and not from an extension.
    const struct
    {
        const char* name;
        int level;
        const char* extensions;
        const char* renderer;
        bool clamped;
        int32_t npot;
    } cases[] = {
        {"ES 2.0 bare", kGLLevelES20, "", "Fake Renderer", false, 1},
        {"ES 2.0 with the extension", kGLLevelES20, "GL_OES_texture_npot", "Fake Renderer", false, 2},
        {"ES 2.0 with the extension, clamped", kGLLevelES20, "GL_OES_texture_npot", "Fake Renderer", true, 1},
        {"ES 2.0 with the extension on VideoCore", kGLLevelES20, "GL_OES_texture_npot", "VideoCore IV HW", false, 1},
        {"ES 3.0", kGLLevelES30, "", "Fake Renderer", true, 2},
        {"core 4.5", kGLLevelCore45, "", "Fake Renderer", true, 2},
    };
    for (const auto& c : cases)
    {
        // The reported version is derived from the requested level (ES 2.0, ES 3.0 or core 4.5),
        // so the request is not lowered for want of a matching context.
        fake.major = c.level == kGLLevelES20 ? 2 : (c.level == kGLLevelES30 ? 3 : 4);
        fake.minor = c.level == kGLLevelCore45 ? 5 : 0;
        fake.version = c.level == kGLLevelES20 ? "OpenGL ES 2.0 X" : (c.level == kGLLevelES30 ? "OpenGL ES 3.0 X" : "4.5 (Core Profile) X");
        fake.renderer = c.renderer;
        fake.extensionString = c.extensions;
        fake.extensions.clear();
        ScopedCommandLine commandLine(c.clamped ? std::initializer_list<const char*>{"-force-clamped"} : std::initializer_list<const char*>{});
        GLCallLayer layer;
        InitLayer(layer, c.level);
        EXPECT_EQ(GetGraphicsCaps().npotSupport, c.npot) << c.name;
        // Image effects go as far as non-power-of-two textures.
        EXPECT_EQ(GetGraphicsCaps().renderTextureSupportLevel, c.npot) << c.name;
    }
    fake.renderer = "Fake Renderer";
}

// GPU timer queries: every desktop context from 3.3 up has them; below that one of the
// timer extensions gives them, but not when clamped, and the disjoint one not on an
// NVIDIA renderer.
TEST_F(GLCapsTest, TimerQueriesComeWithTheLevelOrATimerExtension)
{
    // The two disjoint-extension rows differ in the renderer alone, and the two ARB rows in
    // clamping alone, so each pair isolates one rule. The clamped core row still expects true, as
    // its queries come with the level.
    const struct
    {
        const char* name;
        int level;
        const char* extensions;
        const char* renderer;
        bool clamped;
        bool timerQueries;
    } cases[] = {
        {"ES 3.0 bare", kGLLevelES30, "", "Fake Renderer", false, false},
        {"ES 3.0 with the disjoint extension", kGLLevelES30, "GL_EXT_disjoint_timer_query", "Fake Renderer", false, true},
        {"ES 3.0 with the disjoint extension on NVIDIA", kGLLevelES30, "GL_EXT_disjoint_timer_query", "NVIDIA Tegra X1", false, false},
        {"ES 2.0 with the NV extension", kGLLevelES20, "GL_NV_timer_query", "Fake Renderer", false, true},
        {"ES 2.0 with the ARB extension", kGLLevelES20, "GL_ARB_timer_query", "Fake Renderer", false, true},
        {"ES 2.0 with the ARB extension, clamped", kGLLevelES20, "GL_ARB_timer_query", "Fake Renderer", true, false},
        {"core 4.5, clamped", kGLLevelCore45, "", "Fake Renderer", true, true},
    };
    for (const auto& c : cases)
    {
        fake.major = c.level == kGLLevelES20 ? 2 : (c.level == kGLLevelES30 ? 3 : 4);
        fake.minor = c.level == kGLLevelCore45 ? 5 : 0;
        fake.version = c.level == kGLLevelES20 ? "OpenGL ES 2.0 X" : (c.level == kGLLevelES30 ? "OpenGL ES 3.0 X" : "4.5 (Core Profile) X");
        fake.renderer = c.renderer;
        fake.extensionString = c.extensions;
        // One extension a case, in the string ES 2.0 reads and the list the later levels read.
        fake.extensions.clear();
        // An empty extension text must add nothing; pushing it would put an extension with an
        // empty name in the list.
        if (*c.extensions != 0)
            fake.extensions.push_back(c.extensions);
        ScopedCommandLine commandLine(c.clamped ? std::initializer_list<const char*>{"-force-clamped"} : std::initializer_list<const char*>{});
        GLCallLayer layer;
        InitLayer(layer, c.level);
        EXPECT_EQ(GetGraphicsCaps().hasGPUTimerQueries, c.timerQueries) << c.name;
    }
    fake.renderer = "Fake Renderer";
}

// ES 2.0 gets immutable texture storage only from the storage extension (with the
// max-level extension or an ES 3 driver behind it) and has one array layer per texture.
TEST_F(GLCapsTest, TextureStorageAndArrayLayersFollowTheLevel)
{
    // `storage` says whether immutable storage is usable at all and `es2Storage` whether it came
    // by the ES 2.0 extension route, so ES 3.0 and core expect true and false. The storage
    // extension alone is not enough on ES 2.0: the second row stays false until the max-level
    // extension joins it.
    const struct
    {
        const char* name;
        int level;
        const char* version;
        const char* extensions;
        bool storage, es2Storage;
        int32_t layers;
    } cases[] = {
        {"ES 2.0 bare", kGLLevelES20, "OpenGL ES 2.0 X", "", false, false, 1},
        {"ES 2.0 storage alone", kGLLevelES20, "OpenGL ES 2.0 X", "GL_EXT_texture_storage", false, false, 1},
        {"ES 2.0 storage with max level", kGLLevelES20, "OpenGL ES 2.0 X", "GL_EXT_texture_storage GL_APPLE_texture_max_level", true, true, 1},
        {"ES 3.0", kGLLevelES30, "OpenGL ES 3.0 X", "", true, false, 256},
        {"core 4.5", kGLLevelCore45, "4.5 (Core Profile) X", "", true, false, 256},
    };
    // Reported to every row alike. The ES 2.0 rows must still come out with 1 layer, so the limit
    // counts only from ES 3.0 up.
    fake.integers[GL_MAX_ARRAY_TEXTURE_LAYERS] = 256;
    for (const auto& c : cases)
    {
        fake.major = c.level == kGLLevelES20 ? 2 : (c.level == kGLLevelES30 ? 3 : 4);
        fake.minor = c.level == kGLLevelCore45 ? 5 : 0;
        fake.version = c.version;
        fake.extensionString = c.extensions;
        fake.extensions.clear();
        // Splits the row's text into the list form that later levels read. A substring search is
        // enough here because neither name is contained in the other.
        for (const char* name : {"GL_EXT_texture_storage", "GL_APPLE_texture_max_level"})
            if (strstr(c.extensions, name) != nullptr)
                fake.extensions.push_back(name);
        GLCallLayer layer;
        InitLayer(layer, c.level);
        EXPECT_EQ(GetGLCaps().hasTextureStorage, c.storage) << c.name;
        EXPECT_EQ(GetGLCaps().hasES2TextureStorage, c.es2Storage) << c.name;
        EXPECT_EQ(GetGraphicsCaps().maxTextureArraySlices, c.layers) << c.name;
    }
}

// Both extensions are present in the fake's list, so the false answers can come only from the
// switch. It acts on HasExtension itself, and the capabilities that depend on an extension fall
// with it: sparseTextures is 0 here but 1 in the unclamped run of the force-clamped test.
TEST_F(GLCapsTest, NoExtensionsAnswersFalseForEveryName)
{
    fake.extensions = {"GL_ARB_sparse_texture", "GL_EXT_debug_label"};
    ScopedCommandLine commandLine({"-no-extensions"});
    GLCallLayer layer;
    InitLayer(layer, kGLLevelCore45);
    EXPECT_FALSE(layer.HasExtension("GL_EXT_debug_label"));
    EXPECT_FALSE(GetGLCaps().hasDebugLabel);
    EXPECT_EQ(GetGraphicsCaps().sparseTextures, 0);
}

// The renderer name selects the GPU family, and the family selects quirks and instancing limits:
// Mali gets an instancing array size of 2, Adreno a batch limit of 128.
TEST_F(GLCapsTest, VendorFamiliesAndBufferTargets)
{
    fake.renderer = "Mali-G78";
    fake.major = 3;
    fake.minor = 2;
    GLCallLayer layer;
    InitLayer(layer, kGLLevelES31AEP);
    EXPECT_TRUE(GetGLCaps().isMali);
    EXPECT_TRUE(GetGLCaps().useOwnBufferTargets);
    EXPECT_TRUE(GetGLCaps().powerVROrMaliQuirks);
    EXPECT_EQ(GetGLCaps().instancingArraySize, 2);
    fake.renderer = "Adreno (TM) 640";
    // Starts the same layer a second time, so the family flags have to be worked out afresh from
    // the new renderer name. 640 counts as 4xx or later.
    InitLayer(layer, kGLLevelES31AEP);
    EXPECT_TRUE(GetGLCaps().isAdreno4xxOrLaterES);
    EXPECT_EQ(GetGLCaps().instancingBatchLimit, 128);
    // This check takes the renderer name directly and does not depend on the context started
    // above.
    EXPECT_TRUE(IsLegacyMobileGPU("PowerVR SGX 544"));
    EXPECT_FALSE(IsLegacyMobileGPU("llvmpipe"));
}

// What the device-information report reads: sRGB textures (on ES 2.0 only with the
// sRGB extension and its formats, or on Intel), raw shadow-depth sampling wherever
// shadow maps render, and motion vectors wherever the two-channel half-float target does.
TEST_F(GLCapsTest, SRGBTexturesRawShadowDepthAndMotionVectorsFollowTheContext)
{
    // Mali-400 with the sRGB extension fails for lack of the formats extension, while the Intel
    // row passes with the same extension text. The depth-texture row shows the two columns are
    // independent: it gains shadow depth and still has no sRGB.
    const struct
    {
        const char* name;
        int major, minor, level;
        const char* renderer;
        const char* extensions;
        bool sRGB, rawShadowDepth;
    } cases[] = {
        {"core 4.5", 4, 5, kGLLevelCore45, "llvmpipe", "", true, true},
        {"ES 3.0", 3, 0, kGLLevelES30, "Mali-G78", "", true, true},
        {"ES 2.0 bare", 2, 0, kGLLevelES20, "Mali-400", "", false, false},
        {"ES 2.0 sRGB without formats", 2, 0, kGLLevelES20, "Mali-400", "GL_EXT_sRGB", false, false},
        {"ES 2.0 sRGB with formats", 2, 0, kGLLevelES20, "Mali-400", "GL_EXT_sRGB GL_NV_sRGB_formats", true, false},
        {"ES 2.0 sRGB on Intel", 2, 0, kGLLevelES20, "Intel HD", "GL_EXT_sRGB", true, false},
        {"ES 2.0 depth textures", 2, 0, kGLLevelES20, "Mali-400", "GL_OES_depth_texture", false, true},
    };
    for (const auto& c : cases)
    {
        fake.major = c.major;
        fake.minor = c.minor;
        fake.renderer = c.renderer;
        fake.version = c.level == kGLLevelES20 ? "OpenGL ES 2.0 X" : (c.level == kGLLevelES30 ? "OpenGL ES 3.0 X" : "4.5 (Core Profile) X");
        fake.extensionString = c.extensions;
        fake.extensions.clear();
        GLCallLayer layer;
        InitLayer(layer, c.level);
        const GraphicsCaps& caps = GetGraphicsCaps();
        EXPECT_EQ(c.sRGB, caps.hasSRGBTextures) << c.name;
        EXPECT_EQ(c.rawShadowDepth, caps.hasRawShadowDepthSampling) << c.name;
        EXPECT_EQ(GetGLCaps().hasShadowMaps, caps.hasRawShadowDepthSampling) << c.name;
        // Entry 13 is the two-channel half-float target. The comparison demands agreement only and
        // would hold with both false, which is why the test ends with a context that must have
        // motion vectors.
        EXPECT_EQ(caps.supportsRenderTextureFormat[13], caps.hasMotionVectors) << c.name;
        // Render textures and image effects at every level, as far as non-power-of-two
        // textures go.
        EXPECT_GT(caps.renderTextureSupportLevel, 0) << c.name;
        EXPECT_EQ(caps.npotSupport, caps.renderTextureSupportLevel) << c.name;
    }
    // Repeats a desktop start after the loop, whose last row left an ES 2.0 context behind. The
    // renderer and the extension text stay as that row set them.
    fake.major = 4;
    fake.minor = 5;
    fake.version = "4.5 (Core Profile) X";
    GLCallLayer layer;
    InitLayer(layer, kGLLevelCore45);
    EXPECT_TRUE(GetGraphicsCaps().hasMotionVectors);
}

// A project in linear colour space starts only where the context both decodes sRGB
// textures and encodes sRGB writes; elsewhere start-up refuses it by name.
TEST_F(GLCapsTest, LinearColourSpaceStartsWhereTheContextReadsAndWritesSRGB)
{
    // On ES 2.0 neither extension is enough by itself: the sRGB one alone and the formats one
    // alone are both refused, and together they pass. Intel again needs the sRGB extension only.
    const struct
    {
        const char* name;
        int major, minor, level;
        const char* renderer;
        const char* extensions;
        bool linear;
    } cases[] = {
        {"core 4.5", 4, 5, kGLLevelCore45, "llvmpipe", "", true},
        {"core 3.2", 3, 2, kGLLevelCore32, "llvmpipe", "", true},
        {"ES 3.0", 3, 0, kGLLevelES30, "Mali-G78", "", true},
        {"ES 2.0 bare", 2, 0, kGLLevelES20, "Mali-400", "", false},
        {"ES 2.0 sRGB without formats", 2, 0, kGLLevelES20, "Mali-400", "GL_EXT_sRGB", false},
        {"ES 2.0 formats without sRGB", 2, 0, kGLLevelES20, "Mali-400", "GL_NV_sRGB_formats", false},
        {"ES 2.0 sRGB with formats", 2, 0, kGLLevelES20, "Mali-400", "GL_EXT_sRGB GL_NV_sRGB_formats", true},
        {"ES 2.0 sRGB on Intel", 2, 0, kGLLevelES20, "Intel HD", "GL_EXT_sRGB", true},
    };
    // Makes the project linear for the whole table. It is set ahead of the loop because the
    // requirement check refuses a context for lacking sRGB when linear colour is what the project
    // uses.
    SetActiveColorSpaceQuery([] { return int(kLinearColorSpace); });
    for (const auto& c : cases)
    {
        fake.major = c.major;
        fake.minor = c.minor;
        fake.renderer = c.renderer;
        fake.version = c.level == kGLLevelES20 ? "OpenGL ES 2.0 X" : (c.level == kGLLevelES30 ? "OpenGL ES 3.0 X" : "4.5 (Core Profile) X");
        fake.extensionString = c.extensions;
        fake.extensions.clear();
        GLCallLayer layer;
        InitLayer(layer, c.level);
        const GraphicsCaps& caps = GetGraphicsCaps();
        EXPECT_EQ(c.linear, caps.HasLinearRendering()) << c.name;
        // The message carries the renderer name exactly as reported, for example "Your GPU
        // (Mali-400) or driver doesn't support linear rendering". An empty result means the
        // context is accepted.
        const std::string refusal = std::string("Your GPU (") + c.renderer + ") or driver doesn't support linear rendering";
        EXPECT_EQ(c.linear ? std::string() : refusal, CheckGPURequirements(caps).c_str()) << c.name;
    }
}

// The renderer query is a GLX extension: it shows in the display's GLX list, not in
// the context's GL list.
const char* g_GLXList = nullptr;
// Kept at namespace scope, like the list above, because FakeQueryRenderer and the reader are plain
// functions without captures; the test changes these variables between cases to change their
// answers.
unsigned int g_MesaMemory = 0;
// Stands in for the GLX query. It answers one attribute and returns 1; for any other it returns 0
// and leaves *value untouched, so the result may be read only after a non-zero return.
int FakeQueryRenderer(int attribute, unsigned int* value)
{
    if (attribute != 0x8187)
        return 0;
    *value = g_MesaMemory;
    return 1;
}

TEST_F(GLCapsTest, VideoMemoryComesFromTheGLXRendererQuery)
{
    struct Case
    {
        const char* glxList;
        bool inGLList;
        unsigned int answer;
        float expected;
    };
    // A listed extension gives the queried size, 2048 as 2048, but an answer of 96 is raised to
    // 128. The last two rows fall back to 512: one has the name in the GL list and no GLX list at
    // all, the other has a longer name that merely begins with it, so names must match as whole
    // words.
    const Case cases[] = {
        {"GLX_ARB_create_context GLX_MESA_query_renderer GLX_SGI_swap_control", false, 2048, 2048.0f},
        {"GLX_MESA_query_renderer", false, 96, 128.0f},
        {nullptr, true, 2048, 512.0f},
        {"GLX_MESA_query_renderer_extra", false, 2048, 512.0f},
    };
    for (const Case& c : cases)
    {
        g_GLXList = c.glxList;
        g_MesaMemory = c.answer;
        fake.extensions.clear();
        if (c.inGLList)
            fake.extensions.push_back("GLX_MESA_query_renderer");
        // The entry point can be found in every case, even where the extension is not listed. The
        // 512 rows therefore depend on the list check and not on a missing function.
        fake.overrides["glXQueryCurrentRendererIntegerMESA"] = reinterpret_cast<GLProc>(&FakeQueryRenderer);
        // The lambda reads the global at each call and may return null, which has to count as a
        // display without GLX extensions.
        SetGLXExtensionsReader([]() { return g_GLXList; });
        GLCallLayer layer;
        InitLayer(layer, kGLLevelCore45);
        EXPECT_EQ(GetGraphicsCaps().videoMemoryMB, c.expected) << (c.glxList ? c.glxList : "(none)");
    }
}
}
