/*
 * Draws a sky material around the camera and turns the same sky into a spherical harmonics ambient
 * probe. Two meshes are built on first use and kept in statics until ReleaseSkyboxMeshes: a box
 * whose face number is also the material's pass number, and a sphere that is finer near the
 * horizon. DrawSkybox sets matrices and sun values and then picks the mesh;
 * RenderSkyboxToAmbientProbe draws six cube faces with the same draw functions, reads each one
 * back and adds it to the probe. The vertex counts are filled in together with the buffers, so a
 * buffer getter has to run before its count is read.
 */
#include "Runtime/legacy-effects/SkyboxDrawing.h"

#include "Runtime/cameras/BuiltinLightingState.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraStandaloneRender.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/ForwardLighting.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/MeshBuffers.h"
#include "Runtime/legacy-effects/Skybox.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
// Channels of both meshes: vertex, colour, texture coordinate 0.
constexpr uint32_t kSkyboxChannels = kShaderChannelMaskVertex | kShaderChannelMaskColor | kShaderChannelMaskTexCoord0;
constexpr int32_t kSkyboxBufferKindVertex = 1;

// The vertex colour is opaque white, so a shader that multiplies by it keeps its own colour.
constexpr SkyboxBoxVertex Corner(float x, float y, float z, float u, float v)
{
    return SkyboxBoxVertex{x, y, z, {255, 255, 255, 255}, u, v};
}

// One quad, its corners running round the picture from the top left: BoxTable gives a, b, c and d
// the texture coordinates (0,1), (1,1), (1,0) and (0,0).
struct BoxFace
{
    float a[3], b[3], c[3], d[3];
};
// The order is +z, -z, +x, -x, +y, -y. A row's number is the material pass drawn on that face, and
// kCubeFacePass depends on it too, so the rows cannot be reordered on their own.
constexpr BoxFace kBoxFaces[6] = {
    {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},
    {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
    {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}},
    {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
    {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
};

// Expands the quads into an unindexed triangle list, a b c and a c d, so face f fills vertices 6f
// to 6f + 5. Face 2 (+x), for example, takes vertices 12 to 17.
struct BoxTable
{
    SkyboxBoxVertex vertices[kSkyboxBoxVertexCount];
    BoxTable()
    {
        for (int f = 0; f < 6; ++f)
        {
            const BoxFace& face = kBoxFaces[f];
            const SkyboxBoxVertex a = Corner(face.a[0], face.a[1], face.a[2], 0.0f, 1.0f);
            const SkyboxBoxVertex b = Corner(face.b[0], face.b[1], face.b[2], 1.0f, 1.0f);
            const SkyboxBoxVertex c = Corner(face.c[0], face.c[1], face.c[2], 1.0f, 0.0f);
            const SkyboxBoxVertex d = Corner(face.d[0], face.d[1], face.d[2], 0.0f, 0.0f);
            const SkyboxBoxVertex corners[6] = {a, b, c, a, c, d};
            for (int k = 0; k < 6; ++k)
                vertices[f * 6 + k] = corners[k];
        }
    }
};
const BoxTable s_BoxTable;

// The box layout (the default formats of its channels, interleaved in 24 bytes), made
// from the vertex format cache when the graphics start.
struct BoxVertexFormatRecord
{
    ChannelLayout layout = {};
    StaticVertexFormat record;
    BoxVertexFormatRecord()
    {
        BuildInterleavedChannelLayout(int32_t(kSkyboxChannels), DefaultChannelFormats, layout);
        RegisterStaticVertexFormat(record, kSkyboxChannels, &layout);
    }
};
BoxVertexFormatRecord s_BoxFormat;

// The sphere layout: texture coordinate 0 widened to three floats (28 bytes).
ChannelLayout MakeSphereLayout()
{
    VertexFormatPair formats[kShaderChannelCount];
    // Works on a copy, because the default table also describes the box and must keep its own
    // texture coordinate format.
    memcpy(formats, DefaultChannelFormats, sizeof(formats));
    formats[kShaderChannelTexCoord0] = VertexFormatPair{kChannelFormatFloat, 3};
    ChannelLayout layout = {};
    BuildInterleavedChannelLayout(int32_t(kSkyboxChannels), formats, layout);
    return layout;
}

GfxBuffer* s_BoxBuffer = nullptr;
GfxBuffer* s_SphereBuffer = nullptr;
// Both counts stay 0 until the matching buffer is created.
int32_t s_FaceVertexCount = 0;
int32_t s_SphereVertexCount = 0;
VertexFormat* s_SphereFormat = nullptr;

// Normalised with the length as sqrt((x^2 + y^2) + z^2), in single precision.
Vector3f NormalizeSky(const Vector3f& v)
{
    const float length = std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
    return Vector3f(v.x / length, v.y / length, v.z / length);
}

// The middle of the chord pushed out to the unit sphere. The two points must not be opposite each
// other, as their middle would then have no length to divide by.
Vector3f SkyMidpoint(const Vector3f& a, const Vector3f& b)
{
    return NormalizeSky(Vector3f(a.x * 0.5f + b.x * 0.5f, a.y * 0.5f + b.y * 0.5f, a.z * 0.5f + b.z * 0.5f));
}

float DistanceSquared(const Vector3f& a, const Vector3f& b)
{
    const Vector3f d(a.x - b.x, a.y - b.y, a.z - b.z);
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Cuts each triangle into four at its edge midpoints, keeping the winding. The result goes to a
// second array, which must not be the input, since it is cleared first.
void SubdivideUniformly(const dynamic_array<Vector3f>& in, dynamic_array<Vector3f>& out)
{
    out.clear();
    out.reserve(in.size() * 4);
    for (size_t t = 0; t + 2 < in.size(); t += 3)
    {
        const Vector3f& p0 = in[t];
        const Vector3f& p1 = in[t + 1];
        const Vector3f& p2 = in[t + 2];
        const Vector3f m01 = SkyMidpoint(p0, p1);
        const Vector3f m02 = SkyMidpoint(p0, p2);
        const Vector3f m12 = SkyMidpoint(p1, p2);
        for (const Vector3f& v : {p0, m01, m02, m01, p1, m12, m12, m02, m01, p2, m02, m12})
            out.push_back(v);
    }
}

// Adds detail only in a band around y = 0. With a threshold of 0.5, a triangle with heights 0.1,
// 0.2 and 0.4 is cut into three, while one with a corner at 0.6 or -0.6 is copied as it is.
void SubdivideHorizon(const dynamic_array<Vector3f>& in, float threshold, dynamic_array<Vector3f>& out)
{
    out.clear();
    out.reserve(in.size() * 2);
    for (size_t t = 0; t + 2 < in.size(); t += 3)
    {
        const Vector3f& p0 = in[t];
        const Vector3f& p1 = in[t + 1];
        const Vector3f& p2 = in[t + 2];
        const float largest = std::max(std::fabs(p0.y), std::max(std::fabs(p1.y), std::fabs(p2.y)));
        if (largest > threshold)
        {
            out.push_back(p0);
            out.push_back(p1);
            out.push_back(p2);
            continue;
        }
        const float d01 = std::fabs(p1.y - p0.y);
        const float d12 = std::fabs(p1.y - p2.y);
        const float d02 = std::fabs(p2.y - p0.y);
        Vector3f apex, u, o;
        // The edge with the smallest height difference becomes the base u-o and stays whole; the
        // two steeper edges are halved, which adds rows in height rather than columns. Heights 0,
        // 0.02 and 0.3 give differences of 0.02, 0.28 and 0.3, so p2 is the apex. Ties fall to the
        // last case. Each case is a rotation of p0, p1, p2, so the winding survives.
        if (d01 < d12 && d01 < d02)
            apex = p2, u = p0, o = p1;
        else if (d12 < d01 && d12 < d02)
            apex = p0, u = p1, o = p2;
        else
            apex = p1, u = p2, o = p0;
        const Vector3f a = SkyMidpoint(apex, u);
        const Vector3f b = SkyMidpoint(apex, o);
        for (const Vector3f& v : {apex, a, b})
            out.push_back(v);
        // Below the new top triangle remains the quad a, u, o, b. It is cut along its shorter
        // diagonal to avoid slivers: along a-o when b-u is longer, otherwise along b-u.
        if (DistanceSquared(b, u) > DistanceSquared(a, o))
        {
            for (const Vector3f& v : {a, u, o, b, a, o})
                out.push_back(v);
        }
        else
        {
            for (const Vector3f& v : {b, a, u, b, u, o})
                out.push_back(v);
        }
    }
}

// Pass types that take part in lighting; SkyboxDrawsOnBox uses them to keep a lit six-pass
// material off the box.
bool IsLitPassType(int32_t type)
{
    return type == kPassVertex || type == kPassForwardBase || type == kPassForwardAdd || type == kPassPrePassBase || type == kPassPrePassFinal;
}

// Without a cached vertex format the declaration comes straight from the layout, and the channels
// are then not part of the request.
VertexDeclaration* SkyboxDeclaration(GfxDevice& device, VertexFormat* format, const ChannelLayout& layout, uint32_t channels)
{
    return format != nullptr ? format->GetVertexDeclaration(channels, nullptr, 0) : device.GetVertexDeclaration(layout);
}

// Applies the pass and draws the range of the buffer; skipped when the pass cannot be set.
void DrawSkyPass(GfxDevice& device, Material& material, Shader* shader, RuntimePass* pass, int32_t passIndex, GfxBuffer* buffer,
    uint32_t stride, const DrawBuffersRange& range, VertexFormat* format, const ChannelLayout& layout)
{
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (globals == nullptr || buffer == nullptr)
        return;
    // The result is the set of channels the pass reads, with -1 for a pass that could not be set.
    // It chooses the declaration and goes to AddDefaultVertexStreams next to the channels the mesh
    // really has.
    const int32_t channels = material.SetPassWithShader(pass, *globals, shader, passIndex, true);
    if (channels == -1)
        return;
    MeshBuffers buffers;
    buffers.AppendStream(buffer, stride);
    buffers.vertexDecl = SkyboxDeclaration(device, format, layout, uint32_t(channels));
    AddDefaultVertexStreams(device, buffers, range, uint32_t(channels), kSkyboxChannels);
    device.DrawBuffers(nullptr, buffers.streams, buffers.streamCount, &range, 1, buffers.vertexDecl, uint32_t(channels));
}

// A function static, so the layout is made at the first draw and the reference stays valid
// afterwards.
const ChannelLayout& SphereLayout()
{
    static const ChannelLayout s_Layout = MakeSphereLayout();
    return s_Layout;
}

// Looks a built-in vector up by name; the fallback index stands if the lookup leaves the value
// alone.
int SkyBuiltinVector(const char* name, int fallback)
{
    int index = fallback;
    FindBuiltinVector(name, &index);
    return index;
}

// The light's local -z in world space, which points from the scene back towards the sun. A missing
// sun or transform gives plain (0, 0, -1).
Vector3f SunDirection(Light* sun)
{
    Transform* transform = sun != nullptr && sun->GetGameObjectPtr() != nullptr ? sun->GetGameObjectPtr()->GetTransformPtr() : nullptr;
    return transform != nullptr ? transform->TransformDirection(Vector3f(0.0f, 0.0f, -1.0f)) : Vector3f(0.0f, 0.0f, -1.0f);
}

Light* SceneSun()
{
    const RenderSettings* settings = GetRenderSettingsOrNull();
    return settings != nullptr ? settings->GetSun() : nullptr;
}

// Null when the camera's object has no skybox, the skybox is disabled, or its material does not
// resolve.
Material* CameraSkyboxMaterial(GameObject& cameraObject)
{
    Skybox* skybox = cameraObject.QueryComponent<Skybox>();
    return skybox != nullptr && skybox->GetEnabled() ? skybox->GetMaterial() : nullptr;
}

bool ComputeProbeFromSkybox(int32_t materialInstanceID, SphericalHarmonicsL2& probe)
{
    Material* material = PPtr<Material>(materialInstanceID).Get();
    return material != nullptr && RenderSkyboxToAmbientProbe(material, probe);
}

// The cube-face basis: rows A, B and C of each face's view; the face looks along -C.
const Vector3f kCubeFaceBasis[6][3] = {
    {Vector3f(0, 0, -1), Vector3f(0, -1, 0), Vector3f(-1, 0, 0)},
    {Vector3f(0, 0, 1), Vector3f(0, -1, 0), Vector3f(1, 0, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, 1, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, -1)},
    {Vector3f(-1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1)},
};
// Box pass for each cube face. Cube face 0 looks along +x, which is row 2 of kBoxFaces; face 4
// looks along +z, which is row 0.
constexpr int32_t kCubeFacePass[6] = {2, 3, 4, 5, 0, 1};
// Each factor is the basis constant times the cosine lobe's band weight: 1, 2/3 and 1/4. For
// example 0.4886025 * 2/3 = 0.3257350 and 1.0925485 / 4 = 0.2731371. The negative signs match the
// negative terms of the basis in AddCubeFaceToAmbientProbe and cancel them.
constexpr float kSHOutputFactors[9] = {0.2820948f, -0.3257350f, 0.3257350f, -0.3257350f, 0.2731371f, -0.2731371f, 0.0788479f,
    -0.2731371f, 0.1365685f};
constexpr int32_t kImageFormatARGB32 = 5;
constexpr int32_t kImageFormatARGBFloat = 6;
constexpr int32_t kProbeFaceSize = 64;

// The sRGB curve up to 1, where 0.5 becomes about 0.214. Brighter values from a float target
// follow a plain 2.2 power, so 2 becomes about 4.6. Negative input takes the linear branch and
// never reaches the power.
float SRGBToLinear(float c)
{
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    if (c == 1.0f)
        return 1.0f;
    return std::pow(c, 2.2f);
}
} // namespace

const SkyboxBoxVertex* GetSkyboxBoxVertices()
{
    return s_BoxTable.vertices;
}

dynamic_array<SkyboxSphereVertex> BuildSkyboxSphereVertices()
{
    const Vector3f up(0, 1, 0), down(0, -1, 0), px(1, 0, 0), nx(-1, 0, 0), pz(0, 0, 1), nz(0, 0, -1);
    // The arrays live only while the sphere is built (the vertices until their upload).
    dynamic_array<Vector3f> current(kMemTempAlloc);
    // An octahedron: four triangles around the upper pole, then four around the lower one.
    for (const Vector3f& v : {up, nz, px, up, px, pz, up, pz, nx, up, nx, nz, down, px, nz, down, pz, px, down, nx, pz, down, nz, nx})
        current.push_back(NormalizeSky(v));
    dynamic_array<Vector3f> next(kMemTempAlloc);
    // Three rounds take the 8 triangles to 32, 128 and 512. Each round writes to the spare array
    // and swaps, so the result is back in current.
    for (int step = 0; step < 3; ++step)
    {
        SubdivideUniformly(current, next);
        current.swap(next);
    }
    // The band narrows from |y| up to 0.5 to |y| up to 0.25, so triangles nearest the horizon can
    // be cut twice.
    for (int step = 0; step < 2; ++step)
    {
        SubdivideHorizon(current, std::pow(0.5f, float(step + 1)), next);
        current.swap(next);
    }
    dynamic_array<SkyboxSphereVertex> vertices(current.size(), kMemTempAlloc);
    // On a unit sphere the position is also the direction from the centre, so it doubles as the
    // three-component texture coordinate.
    for (size_t i = 0; i < current.size(); ++i)
        vertices[i] = SkyboxSphereVertex{current[i], {255, 255, 255, 255}, current[i]};
    return vertices;
}

// Creates the buffer on the first call that finds a device and returns null while there is none.
// The face count is set here as well, and DrawSkyboxMaterialPass reads it right after this call.
GfxBuffer* GetSkyboxBoxBuffer()
{
    GfxDevice* device = GetGfxDevice();
    if (s_BoxBuffer == nullptr && device != nullptr)
    {
        s_FaceVertexCount = kSkyboxFaceVertexCount;
        GfxBufferDesc desc;
        desc.size = uint32_t(sizeof(s_BoxTable.vertices));
        desc.target = kSkyboxBufferKindVertex;
        s_BoxBuffer = device->CreateBuffer(desc, s_BoxTable.vertices);
    }
    return s_BoxBuffer;
}

GfxBuffer* GetSkyboxSphereBuffer()
{
    GfxDevice* device = GetGfxDevice();
    if (s_SphereBuffer == nullptr && device != nullptr)
    {
        const dynamic_array<SkyboxSphereVertex> vertices = BuildSkyboxSphereVertices();
        GfxBufferDesc desc;
        desc.size = uint32_t(vertices.size() * sizeof(SkyboxSphereVertex));
        desc.target = kSkyboxBufferKindVertex;
        s_SphereBuffer = device->CreateBuffer(desc, vertices.data());
        s_SphereVertexCount = int32_t(vertices.size());
    }
    return s_SphereBuffer;
}

int32_t GetSkyboxFaceVertexCount()
{
    return s_FaceVertexCount;
}

int32_t GetSkyboxSphereVertexCount()
{
    return s_SphereVertexCount;
}

VertexFormat* GetSkyboxBoxVertexFormat()
{
    return s_BoxFormat.record.format;
}

// Looked up late and kept only when a cache exists, so a call made before then returns null and a
// later one tries again.
VertexFormat* GetSkyboxSphereVertexFormat()
{
    if (s_SphereFormat == nullptr)
        if (VertexFormatCache* cache = GetVertexFormatCache())
            s_SphereFormat = cache->GetVertexFormat(SphereLayout());
    return s_SphereFormat;
}

void ReleaseSkyboxMeshes()
{
    // The format came from the vertex format cache, so the pointer is only forgotten here, not
    // deleted.
    s_SphereFormat = nullptr;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    if (s_BoxBuffer != nullptr)
        device->DeleteBuffer(s_BoxBuffer);
    if (s_SphereBuffer != nullptr)
        device->DeleteBuffer(s_SphereBuffer);
    s_BoxBuffer = nullptr;
    s_SphereBuffer = nullptr;
}

// Chooses between one pass per box face and all passes on the sphere. The box needs exactly six
// passes, none of them lit.
bool SkyboxDrawsOnBox(const Material& material)
{
    if (material.GetPassCount() != 6)
        return false;
    Shader* shader = material.GetShader();
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (runtime == nullptr)
        return true;
    // Looks through every subshader, not just the active one, so a single forward base pass in any
    // of them sends the material to the sphere.
    for (int32_t s = 0; s < runtime->GetSubShaderCount(); ++s)
    {
        const RuntimeSubShader& subShader = runtime->GetSubShader(s);
        for (const RuntimePass* pass : subShader.passes)
            if (IsLitPassType(pass->state.passType))
                return false;
    }
    return true;
}

// Scales the unit mesh and then moves it to the camera, which stays at its centre. The camera's
// rotation is left out, so the sky keeps its orientation in the world. With a far distance of 1000
// the scale is about 571.6 in stereo, putting the corners 990 away, and 10000 otherwise.
Matrix4x4f CalculateSkyboxWorldMatrix(const Camera& camera, bool stereo)
{
    const Transform* transform = camera.GetGameObjectPtr() != nullptr ? camera.GetGameObjectPtr()->GetTransformPtr() : nullptr;
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    // In stereo the box's corners lie at 0.99 of the far distance (1 / sqrt 3 of the
    // corner's length); otherwise far beyond it, the projection has no far plane.
    const float scale = stereo ? camera.GetFar() * 0.99f * 0.57735026f : 10.0f * camera.GetFar();
    Matrix4x4f translate, scaling;
    translate.SetTranslate(position);
    scaling.SetScale(Vector3f(scale, scale, scale));
    return translate * scaling;
}

Matrix4x4f CalculateSkyboxProjectionMatrix(const Camera& camera)
{
    // The near plane is drawn in to a hundredth of the camera's, well inside the sky mesh.
    const float nearDistance = camera.GetNear() * 0.01f;
    Matrix4x4f projection;
    if (camera.GetOrthographic())
        projection.SetIdentity();
    else
        projection = camera.GetSkyboxProjectionMatrix(nearDistance);
    // The far plane at infinity, kept off the depth range's end by an epsilon the
    // device's capabilities scale.
    const float epsilon = 0.000001f * GetGraphicsCaps().projectionEpsilonFactor;
    // For a perspective camera a point at distance d ends at depth 1 - epsilon - (2 - epsilon) *
    // near / d: exactly -1 on the near plane and approaching 1 - epsilon far away, so no distance
    // is clipped at the far end. The -1 in the bottom row makes w grow with distance, for the
    // identity matrix of an orthographic camera as well.
    projection.Get(2, 2) = epsilon - 1.0f;
    projection.Get(3, 2) = -1.0f;
    projection.Get(2, 3) = (epsilon - 2.0f) * nearDistance;
    return projection;
}

void SetupSkyboxLighting(const Camera& camera, GfxDevice& device)
{
    (void)camera;
    // Without a sun the sky gets a black light from a fixed direction, rather than whatever an
    // earlier draw left in the built-in values.
    Vector3f direction(0.0f, 0.0f, -1.0f);
    ColorRGBA color(0.0f, 0.0f, 0.0f, 0.0f);
    // The sun lights the sky in every render, a reflection probe's capture included, so
    // a procedural sky's sun shows in the cube maps and the reflections they give.
    if (Light* sun = SceneSun())
    {
        color = sun->GetLightData().finalColor;
        direction = SunDirection(sun);
    }
    BuiltinShaderParamValues& builtins = device.GetBuiltinParamValues();
    static const int s_Direction = SkyBuiltinVector("_WorldSpaceLightPos0", 34);
    static const int s_Color = SkyBuiltinVector("_LightColor0", 35);
    // The zero in w marks a direction, not a position.
    builtins.SetVector(s_Direction, direction.x, direction.y, direction.z, 0.0f);
    builtins.SetVector(s_Color, color.r, color.g, color.b, color.a);
    builtins.changed = true;
    if (ShaderPassContext* globals = GetDefaultPassContextPtr())
    {
        // No vertex lights and a black probe, so lighting set for scene objects does not carry
        // over into the sky's passes.
        SetupVertexLights(0, nullptr, device.GetViewMatrix(), builtins, *globals);
        SphericalHarmonicsL2 black;
        black.SetZero();
        SetProbeSHDirect(builtins, *globals, black, false);
    }
}

// Draws the passes of the active subshader over the whole sphere, in order. Does nothing without a
// material, a device or a usable subshader.
void DrawSkyboxMaterial(Material* material)
{
    GfxDevice* device = GetGfxDevice();
    if (material == nullptr || device == nullptr)
        return;
    // Must come before the loop: creating the buffer is what sets s_SphereVertexCount.
    GfxBuffer* buffer = GetSkyboxSphereBuffer();
    Shader* shader = material->GetShader();
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    RuntimeSubShader* subShader = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    if (subShader == nullptr)
        return;
    const int32_t passCount = material->GetPassCount();
    for (int32_t i = 0; i < passCount && size_t(i) < subShader->passes.size(); ++i)
    {
        RuntimePass* pass = subShader->passes[size_t(i)];
        const int32_t type = pass->state.passType;
        // Always, vertex and forward base passes are drawn; additive, deferred and other types are
        // skipped, as are passes that are not of the normal kind.
        if ((type != kPassAlways && type != kPassVertex && type != kPassForwardBase) || pass->kind != RuntimePass::kNormal)
            continue;
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangles;
        range.vertexCount = uint32_t(s_SphereVertexCount);
        DrawSkyPass(*device, *material, shader, pass, i, buffer, sizeof(SkyboxSphereVertex), range, GetSkyboxSphereVertexFormat(), SphereLayout());
    }
}

// Draws one pass on the box face of the same number. A number outside 0 to 5, or beyond the
// subshader's passes, draws nothing.
void DrawSkyboxMaterialPass(Material* material, int32_t pass)
{
    GfxDevice* device = GetGfxDevice();
    if (material == nullptr || device == nullptr || pass < 0 || pass >= 6)
        return;
    GfxBuffer* buffer = GetSkyboxBoxBuffer();
    Shader* shader = material->GetShader();
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    RuntimeSubShader* subShader = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    if (subShader == nullptr || size_t(pass) >= subShader->passes.size())
        return;
    RuntimePass* runtimePass = subShader->passes[size_t(pass)];
    if (runtimePass->kind != RuntimePass::kNormal)
        return;
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangles;
    // With six vertices a face, pass 2 starts at vertex 12 and draws the +x face.
    range.firstVertex = uint32_t(pass * s_FaceVertexCount);
    range.vertexCount = uint32_t(s_FaceVertexCount);
    DrawSkyPass(*device, *material, shader, runtimePass, pass, buffer, sizeof(SkyboxBoxVertex), range, GetSkyboxBoxVertexFormat(),
        s_BoxFormat.layout);
}

void DrawSkybox(Material* material, Camera& camera)
{
    GfxDevice* device = GetGfxDevice();
    if (material == nullptr || device == nullptr)
        return;
    // Puts the device's matrices back when the function returns, on the early return after the
    // sphere too.
    GfxDeviceMatricesSaver saved;
    // A stereo camera whose XR device cannot take a far plane at infinity gets the sky
    // as geometry just inside its far plane, in the eye matrices the device set.
    VRDeviceModuleInterface* xr = camera.IsRenderingStereo() ? GetVRDeviceModule() : nullptr;
    const bool stereo = xr != nullptr && !xr->SupportsInfiniteSkybox();
    if (stereo)
        device->SetWorldMatrix(CalculateSkyboxWorldMatrix(camera, true));
    else
    {
        // Only this branch replaces the projection; the combined matrix has to be refreshed before
        // anything is drawn with it.
        device->SetProjectionMatrix(CalculateSkyboxProjectionMatrix(camera));
        device->UpdateViewProjectionMatrix();
        device->SetWorldMatrix(CalculateSkyboxWorldMatrix(camera, false));
    }
    SetupSkyboxLighting(camera, *device);
    if (!SkyboxDrawsOnBox(*material))
    {
        DrawSkyboxMaterial(material);
        return;
    }
    for (int32_t pass = 0; pass < 6; ++pass)
        DrawSkyboxMaterialPass(material, pass);
}

// Projects one square face onto nine coefficients per colour channel and adds the result to
// whatever the probe already holds. Rows must run from the top: on face 0 row 0 gives a direction
// with positive y. Bad arguments leave the probe untouched, and a size of 1 is refused because the
// step divides by size - 1.
void AddCubeFaceToAmbientProbe(int32_t face, const void* pixels, int32_t size, int32_t imageFormat, bool toLinear, SphericalHarmonicsL2& probe)
{
    if (face < 0 || face >= 6 || pixels == nullptr || size < 2 || (imageFormat != kImageFormatARGB32 && imageFormat != kImageFormatARGBFloat))
        return;
    const Vector3f& A = kCubeFaceBasis[face][0];
    const Vector3f& B = kCubeFaceBasis[face][1];
    const Vector3f& C = kCubeFaceBasis[face][2];
    SphericalHarmonicsL2 accumulated;
    accumulated.SetZero();
    float weightSum = 0.0f;
    const float L = float(size);
    // Steps through texel centres on a face spanning -1 to 1. For 64 texels the step is 0.03125,
    // the first centre is -0.984375 and the last 0.984375.
    const float step = 2.0f * (1.0f - 1.0f / L) / (L - 1.0f);
    const float offset = 1.0f / L - 1.0f;
    for (int32_t j = 0; j < size; ++j)
    {
        for (int32_t i = 0; i < size; ++i)
        {
            const float a = float(i) * step + offset;
            const float b = float(j) * step + offset;
            const float d = a * a + b * b + 1.0f;
            // Proportional to the solid angle a texel covers: 4 in the middle of the face, about
            // 0.77 near a corner. The common scale does not matter, since the sum is divided out
            // at the end.
            const float weight = 4.0f / (d * std::sqrt(d));
            const Vector3f dir = NormalizeSky(Vector3f(a * A.x + b * B.x - C.x, a * A.y + b * B.y - C.y, a * A.z + b * B.z - C.z));
            float color[3];
            const size_t texel = size_t(j) * size_t(size) + size_t(i);
            for (int c = 0; c < 3; ++c)
            {
                // Texels are stored alpha first, so the + 1 skips alpha. Bytes are scaled to 0 to
                // 1, while floats keep values above 1.
                if (imageFormat == kImageFormatARGB32)
                    color[c] = float(static_cast<const uint8_t*>(pixels)[texel * 4 + 1 + size_t(c)]) / 255.0f;
                else
                    color[c] = static_cast<const float*>(pixels)[texel * 4 + 1 + size_t(c)];
                if (toLinear)
                    color[c] = SRGBToLinear(color[c]);
            }
            const float basis[9] = {0.2820948f, -0.4886025f * dir.y, 0.4886025f * dir.z, -0.4886025f * dir.x, 1.0925485f * dir.x * dir.y,
                -1.0925485f * dir.y * dir.z, 0.9461747f * (dir.z * dir.z - 0.33333334f), -1.0925485f * dir.x * dir.z,
                0.5462742f * (dir.x * dir.x - dir.y * dir.y)};
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 9; ++k)
                    accumulated[c * 9 + k] += weight * basis[k] * color[c];
            weightSum += weight;
        }
    }
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 9; ++k)
            accumulated[c * 9 + k] *= kSHOutputFactors[k];
    // Scales the face's weights to the full sphere of 4 pi and then takes a sixth, so all faces
    // count alike. An all-white face adds 0.2820948^2 * 12.566371 / 6, or 1/6, to the constant
    // term, and six of them add up to 1.
    probe.AddWeighted(accumulated, (12.566371f / weightSum) / 6.0f);
}

// Renders the sky into a small temporary target, face by face, and adds each face to the probe,
// which is not cleared here. The material must not be null. Returns false, with the probe
// unchanged, when the device, its state or a target is not available.
bool RenderSkyboxToAmbientProbe(Material* material, SphericalHarmonicsL2& probe)
{
    GfxDevice* device = GetGfxDevice();
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (device == nullptr || pool == nullptr || globals == nullptr)
        return false;
    bool beganFrame = false;
    // A frame is begun only if none is open, and beganFrame makes each later exit end exactly the
    // frame started here.
    if (!device->IsInsideFrame())
    {
        device->BeginFrame();
        beganFrame = true;
    }
    if (!device->IsValidState())
    {
        if (beganFrame)
            device->EndFrame();
        return false;
    }
    constexpr int32_t kHalfFloatTarget = 2;
    constexpr int32_t kDepthBuffer = 2;
    RenderTexture* target = nullptr;
    int32_t imageFormat = kImageFormatARGB32;
    // Half float keeps sky values above 1. The image format is chosen along with the target,
    // because readback and the probe sum both go by it; if no such target can be had, the 8-bit
    // pair takes over.
    if (GetGraphicsCaps().supportsRenderTextureFormat[kHalfFloatTarget])
    {
        target = pool->GetTempBufferFromFlags(kProbeFaceSize, kProbeFaceSize, kDepthBuffer, kHalfFloatTarget, 0, 0, 1, 0);
        imageFormat = kImageFormatARGBFloat;
    }
    if (target == nullptr)
    {
        target = pool->GetTempBufferFromFlags(kProbeFaceSize, kProbeFaceSize, kDepthBuffer, 0, 0, 0, 1, 0);
        imageFormat = kImageFormatARGB32;
    }
    if (target == nullptr)
    {
        if (beganFrame)
            device->EndFrame();
        return false;
    }

    SavedCameraRenderState savedState;
    savedState.Save(*globals);
    Image image(kProbeFaceSize, kProbeFaceSize, imageFormat);
    RenderTexture::SetActive(target, 0, -1, 0, 0);
    const bool invertCulling = device->GetInvertCulling();
    // The face views are pure rotations (A cross B equals C on each face), and culling is inverted
    // while they are drawn. The previous setting is put back after the loop.
    device->SetInvertCulling(true);
    Matrix4x4f projection;
    // 90 degrees at aspect 1 covers one cube face exactly, so the six views meet without gap or
    // overlap.
    projection.SetPerspective(90.0f, 1.0f, 0.1f, 10.0f);
    device->SetProjectionMatrix(projection);

    const Vector3f sunDirection = SunDirection(SceneSun());
    BuiltinShaderParamValues& builtins = device->GetBuiltinParamValues();
    static const int s_Direction = SkyBuiltinVector("_WorldSpaceLightPos0", 34);
    static const int s_Color = SkyBuiltinVector("_LightColor0", 35);
    builtins.SetVector(s_Direction, sunDirection.x, sunDirection.y, sunDirection.z, 0.0f);
    // The sun's direction still shapes the sky, but its colour is black, so a shader reading
    // _LightColor0 adds no sunlight to the ambient probe.
    builtins.SetVector(s_Color, 0.0f, 0.0f, 0.0f, 0.0f);
    builtins.changed = true;

    // The probe is summed from linear colours, so the texels are decoded when the target is sRGB
    // or the project works in gamma space.
    const bool toLinear = target->IsSRGBEffective() || GetActiveColorSpace() == kGammaColorSpace;
    const bool sixSided = material->GetPassCount() == 6;
    for (int32_t face = 0; face < 6; ++face)
    {
        Matrix4x4f view;
        view.SetBasisTransposed(kCubeFaceBasis[face][0], kCubeFaceBasis[face][1], kCubeFaceBasis[face][2]);
        device->SetViewMatrix(view);
        device->Clear(7, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
        if (sixSided)
            DrawSkyboxMaterialPass(material, kCubeFacePass[face]);
        else
            DrawSkyboxMaterial(material);
        device->ReadbackImage(image.AsPixelBuffer(), 0, 0, kProbeFaceSize, kProbeFaceSize, 0, 0);
        // Every device hands the rows over bottom first, a target drawn with the
        // projection inverted (the Vulkan device's render textures) too: the face is
        // turned upside down on each of them alike.
        image.FlipImageY();
        AddCubeFaceToAmbientProbe(face, image.GetImageData(), kProbeFaceSize, image.GetFormat(), toLinear, probe);
    }

    device->SetInvertCulling(invertCulling);
    // State is restored before the target returns to the pool, and both happen before a frame
    // begun here is closed.
    savedState.Restore(*globals);
    pool->ReleaseTempBuffer(target);
    if (beganFrame)
        device->EndFrame();
    return true;
}

// Stores plain function pointers, so calling it again changes nothing.
void InstallSkyboxDrawingHooks()
{
    LegacyEffectHooks& hooks = GetLegacyEffectHooks();
    hooks.cameraSkyboxMaterial = CameraSkyboxMaterial;
    hooks.drawSkybox = DrawSkybox;
    SetSkyboxAmbientProbeComputer(ComputeProbeFromSkybox);
}
