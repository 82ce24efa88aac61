#include "tools/quarn-load/AssetSummaries.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/TypeRegistry.h"

#include <cstdio>

bool PrintAssetSummary(Object& object)
{
    if (object.GetType() == &Mesh::s_TypeRecord)
    {
        Mesh& mesh = static_cast<Mesh&>(object);
        const AABB& bounds = mesh.GetLocalAABB();
        printf("mesh %s vertices=%u submeshes=%d indices=%u bounds=(%g, %g, %g)/(%g, %g, %g)\n", mesh.GetName(), mesh.GetVertexCount(),
            mesh.GetSubMeshCount(), mesh.GetTotalIndexCount(), bounds.m_Center.x, bounds.m_Center.y, bounds.m_Center.z, bounds.m_Extent.x,
            bounds.m_Extent.y, bounds.m_Extent.z);
        return true;
    }
    return false;
}
