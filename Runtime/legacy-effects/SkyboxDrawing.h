#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Camera;
class GfxBuffer;
class GfxDevice;
class Material;
class SphericalHarmonicsL2;
class VertexFormat;

// The sky: a material's passes drawn on geometry centred on the camera. The classic
// six-texture material draws one box face a pass; every other sky material draws each
// of its suitable passes on a tessellated sphere. Both meshes live in device buffers
// made on first use and released at engine clean-up. Main thread only.

// A box vertex: position, colour bytes (white) and a 2D texture coordinate; 24 bytes.
struct SkyboxBoxVertex
{
    float x, y, z;
    uint8_t color[4];
    float u, v;
};
static_assert(sizeof(SkyboxBoxVertex) == 24, "a box vertex is 24 bytes");

// A sphere vertex: the unit direction, white, and the same direction as a 3D texture
// coordinate; 28 bytes.
struct SkyboxSphereVertex
{
    Vector3f position;
    uint8_t color[4];
    Vector3f uvw;
};
static_assert(sizeof(SkyboxSphereVertex) == 28, "a sphere vertex is 28 bytes");

constexpr int32_t kSkyboxFaceVertexCount = 6;
constexpr int32_t kSkyboxBoxVertexCount = 36;

// The box's 36 vertices: faces +Z, -Z, +X, -X, +Y, -Y, two triangles each, wound with
// their normals toward the centre.
const SkyboxBoxVertex* GetSkyboxBoxVertices();
// The sphere's vertices: an octahedron subdivided three times, then twice more in the
// band around the horizon (5040 vertices).
dynamic_array<SkyboxSphereVertex> BuildSkyboxSphereVertices();

// The buffers, built on first call (null without a device); the formats, null before the
// vertex formats exist.
GfxBuffer* GetSkyboxBoxBuffer();
GfxBuffer* GetSkyboxSphereBuffer();
int32_t GetSkyboxFaceVertexCount();
int32_t GetSkyboxSphereVertexCount();
VertexFormat* GetSkyboxBoxVertexFormat();
VertexFormat* GetSkyboxSphereVertexFormat();
// At engine clean-up: forgets the sphere format and, with a device, deletes both
// buffers; the next use builds them again.
void ReleaseSkyboxMeshes();

// Whether a material is drawn face by face on the box: exactly six passes and no pass
// of a lit light mode in any subshader.
bool SkyboxDrawsOnBox(const Material& material);
// The world matrix and projection the camera draws its sky with: centred on the camera,
// scaled 10 x far (or just inside the far plane in stereo), the far plane pushed to
// infinity.
Matrix4x4f CalculateSkyboxWorldMatrix(const Camera& camera, bool stereo);
Matrix4x4f CalculateSkyboxProjectionMatrix(const Camera& camera);

// Sets the matrices and the sky lighting, then draws the material on the box or the
// sphere; nothing for a null material. The device matrices come back as they were.
void DrawSkybox(Material* material, Camera& camera);
// Every suitable pass (light mode always, vertex or forward base; normal passes) on the
// sphere, with the device matrices as they are.
void DrawSkyboxMaterial(Material* material);
// The box face of the pass index drawn with that pass.
void DrawSkyboxMaterialPass(Material* material, int32_t pass);
// The scene's sun (or (0, 0, -1) and black without one) as the main light; no vertex
// lights and a black ambient probe.
void SetupSkyboxLighting(const Camera& camera, GfxDevice& device);

// Adds to the probe the second-order harmonics of one 64 x 64 (or any square) cube face
// read back in image format 5 (8-bit ARGB) or 6 (float ARGB), the face as the cube-face
// basis table's row; other formats add nothing. toLinear converts sRGB values first.
void AddCubeFaceToAmbientProbe(int32_t face, const void* pixels, int32_t size, int32_t imageFormat, bool toLinear,
    SphericalHarmonicsL2& probe);
// Renders the material into six 64 x 64 cube views and adds their harmonics to the
// probe; false when the device is unusable or no target could be had.
bool RenderSkyboxToAmbientProbe(Material* material, SphericalHarmonicsL2& probe);

// Installs the camera's sky hooks and the render settings' ambient probe computer.
void InstallSkyboxDrawingHooks();
