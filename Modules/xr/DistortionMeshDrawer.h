#pragma once

#include <cstdint>

class Mesh;
class RenderTexture;
class Shader;
struct VRDeviceBackendRecord;

// The lens-warped mirror of back ends whose mirror mode is 4: each eye is drawn through
// a grid mesh the back end supplies (its getDistortionMesh), the left eye into the left
// half of the target, the right eye into the right half, with the built-in shader
// "Hidden/VR/Internal-VRDistortion". The eye texture manager holds one. Main thread.
class DistortionMeshDrawer
{
public:
    static constexpr uint32_t kDefaultGridSize = 40;

    DistortionMeshDrawer() = default;
    ~DistortionMeshDrawer() { Release(); }
    DistortionMeshDrawer(const DistortionMeshDrawer&) = delete;
    DistortionMeshDrawer& operator=(const DistortionMeshDrawer&) = delete;

    // Finds the shader, (re)makes the material when it is missing or was destroyed, and
    // builds a missing mesh, or both again when the back end says its distortion
    // changed.
    void Prepare(const VRDeviceBackendRecord& record);
    // Fills the mesh of the eye from the back end's grid (40 x 40 when the record gives
    // none): positions squeezed into the eye's half of the unit square, UV0 as given.
    static void BuildMesh(const VRDeviceBackendRecord& record, int32_t eye, Mesh& mesh);
    // Both eyes into the target (null: the back buffer); the material keeps no texture.
    void Draw(RenderTexture* left, RenderTexture* right, RenderTexture* target);
    // Destroys the material and both meshes.
    void Release();

    const Mesh* GetMesh(int32_t eye) const { return eye == 0 || eye == 1 ? m_Meshes[eye] : nullptr; }
    int32_t GetMaterialInstanceID() const { return m_Material; }

private:
    Shader* m_Shader = nullptr;
    int32_t m_Material = 0;
    Mesh* m_Meshes[2] = {};
};
