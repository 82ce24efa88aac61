/*
 * Picks a one-line summary for an object by testing its runtime type, then casts to the matching
 * class and prints from its getters. The tests run in order and the first match returns true, so
 * an object yields at most one line, and one that matches no test falls through to false.
 */
#include "tools/quarn-load/AssetSummaries.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/Texture.h"

#include <cstdio>

bool PrintAssetSummary(Object& object)
{
    // Compares the exact type record, so a class derived from Mesh does not match here, unlike the
    // two tests below.
    if (object.GetType() == &Mesh::s_TypeRecord)
    {
        Mesh& mesh = static_cast<Mesh&>(object);
        const AABB& bounds = mesh.GetLocalAABB();
        printf("mesh %s vertices=%u submeshes=%d indices=%u bounds=(%g, %g, %g)/(%g, %g, %g)\n", mesh.GetName(), mesh.GetVertexCount(),
            mesh.GetSubMeshCount(), mesh.GetTotalIndexCount(), bounds.m_Center.x, bounds.m_Center.y, bounds.m_Center.z, bounds.m_Extent.x,
            bounds.m_Extent.y, bounds.m_Extent.z);
        return true;
    }
    if (object.IsDerivedFrom(&Material::s_TypeRecord))
    {
        Material& material = static_cast<Material&>(object);
        const Shader* shader = material.GetShader();
        printf("material %s shader=%s passes=%d\n", material.GetName(), shader != nullptr ? shader->GetName() : "<none>", material.GetPassCount());
        return true;
    }
    if (object.IsDerivedFrom(&Texture::s_TypeRecord))
    {
        // Streamed textures say whether their upload request has completed.
        Texture& texture = static_cast<Texture&>(object);
        const AsyncUploadHandle& handle = texture.GetAsyncUploadHandle();
        // An empty handle prints uploaded=0 and, through the short circuit, never reaches
        // IsUploadComplete.
        printf("texture %s %s %dx%d uploaded=%d\n", texture.GetName(), object.GetType()->className, texture.GetDataWidth(),
            texture.GetDataHeight(), !handle.IsEmpty() && AsyncUploadManager::IsUploadComplete(handle) ? 1 : 0);
        return true;
    }
    return false;
}
