/*
 * Prepares the object system for the UI tests and cleans up after each of them. At static
 * initialisation a registrar is handed the function that registers the canvas types and the
 * message counter. The fixture then builds GameObjects and meshes, remembering parentless objects
 * and meshes in two lists. TearDown empties both lists and checks that no root canvas is left in
 * the registry. The buffer device pairs each null-device buffer with bytes in a map, keyed by the
 * buffer's pointer.
 */
#include "Modules/ui/tests/UITestSupport.h"

#include "Modules/ui/UIMessages.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <algorithm>
#include <numeric>

TypeRecord UIMessageCounter::s_TypeRecord;

namespace
{
void InitializeCounter()
{
    // The casts in both callbacks hold because they are registered for the counter's own type
    // record.
    GetMessageHandler().RegisterMessageCallback(&UIMessageCounter::s_TypeRecord, kOnCanvasGroupChanged,
        [](Object* receiver, int32_t, MessageData&) { ++static_cast<UIMessageCounter*>(receiver)->groupChanged; }, nullptr);
    GetMessageHandler().RegisterMessageCallback(&UIMessageCounter::s_TypeRecord, kOnCanvasHierarchyChanged,
        [](Object* receiver, int32_t, MessageData&) { ++static_cast<UIMessageCounter*>(receiver)->hierarchyChanged; }, nullptr);
}

void RegisterUITestTypes()
{
    RegisterCanvasRendererType();
    RegisterCanvasGroupType();
    RegisterCanvasType();
    // Static, so the registration record stays valid after this function returns.
    static TypeRegistrationInfo s_Counter = MakeTypeRegistrationInfo(&UIMessageCounter::s_TypeRecord, &Component::s_TypeRecord,
        "UIMessageCounter", "", 1000931, int32_t(sizeof(UIMessageCounter)), false, false);
    // The factory and the class initialiser are filled in before RegisterType, so the type is
    // registered with both in place.
    s_Counter.factory = ProduceObjectOfClass<UIMessageCounter>;
    s_Counter.initializeClass = InitializeCounter;
    TypeRegistry::RegisterType(s_Counter);
}

TestTypeRegistrar s_UITypes(RegisterUITestTypes);
} // namespace

GfxBuffer* MemoryBufferDevice::CreateBuffer(const GfxBufferDesc& desc, const void* initialData)
{
    GfxBuffer* buffer = NullGfxDevice::CreateBuffer(desc, initialData);
    // Filled with 0xEE rather than zeros, so bytes that no job wrote stand out. BeginBufferWrite
    // returns pointers into this vector, which end with DeleteBuffer.
    memory[buffer].assign(desc.size, 0xEE);
    ++created;
    return buffer;
}

void MemoryBufferDevice::DeleteBuffer(GfxBuffer* buffer)
{
    memory.erase(buffer);
    ++deleted;
    NullGfxDevice::DeleteBuffer(buffer);
}

void UITest::TearDown()
{
    // Newest roots go first. Meshes follow after all roots, so components that use a mesh are gone
    // before it is.
    for (auto it = m_Roots.rbegin(); it != m_Roots.rend(); ++it)
        DestroyObjectImmediate(*it);
    m_Roots.clear();
    for (Object* asset : m_Assets)
        DestroyObjectImmediate(asset);
    m_Assets.clear();
    if (GetCanvasRegistry() != nullptr)
    {
        EXPECT_TRUE(Registry().GetRootCanvases().empty());
    }
}

GameObject* UITest::MakeUIObject(const char* name, GameObject* parent)
{
    GameObject* gameObject = CreateGameObjectWithComponents(name, "RectTransform", nullptr);
    // Only parentless objects are listed. A child is destroyed along with its root, and listing it
    // too would destroy it twice.
    if (parent != nullptr)
        gameObject->GetTransformPtr()->SetParent(parent->GetTransformPtr());
    else
        m_Roots.push_back(gameObject);
    return gameObject;
}

void UITest::DestroyNow(GameObject* root)
{
    // Taken off the list first, or TearDown would destroy the same object again.
    m_Roots.erase(std::remove(m_Roots.begin(), m_Roots.end(), root), m_Roots.end());
    DestroyObjectImmediate(root);
}

Component* UITest::AddOfType(GameObject* gameObject, const TypeRecord* type)
{
    EngineString error;
    Component* component = AddComponent(*gameObject, type, nullptr, &error);
    // A failed add is reported with the engine's error text, but the test runs on and the caller
    // receives null.
    EXPECT_NE(nullptr, component) << error.c_str();
    return component;
}

Mesh* UITest::MakeMesh(const std::vector<uint32_t>& subMeshVertexCounts, const char* name)
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    mesh->Reset();
    mesh->SetName(name);
    const uint32_t total = std::accumulate(subMeshVertexCounts.begin(), subMeshVertexCounts.end(), 0u);
    std::vector<Vector3f> positions(total);
    // Gives every vertex its own position: 0 is (0,0), 1 is (1,1), 99 is (99,1), 100 is (0,2) and
    // 101 is (1,3). Each hundred takes two new y values.
    for (uint32_t i = 0; i < total; ++i)
        positions[i] = Vector3f(float(i % 100), float(i % 2 + (i / 100) * 2), 0.0f);
    mesh->SetVertices(positions.data(), total);
    // Indices are 32-bit, so the total may exceed what 16-bit indices can address.
    mesh->SetIndexFormat(kMeshIndexFormat32);
    mesh->SetSubMeshCount(uint32_t(subMeshVertexCounts.size()), false);
    uint32_t first = 0;
    for (size_t s = 0; s < subMeshVertexCounts.size(); ++s)
    {
        std::vector<uint32_t> indices(subMeshVertexCounts[s]);
        // Indices count on across submeshes: for {3, 6} the first gets 0 to 2 and the second 3 to
        // 8.
        std::iota(indices.begin(), indices.end(), first);
        first += subMeshVertexCounts[s];
        EXPECT_TRUE(mesh->SetTriangles(indices.data(), uint32_t(indices.size()), int(s), kPrimitiveTriangles, 0, 0));
    }
    m_Assets.push_back(mesh);
    return mesh;
}

void UITest::UpdateAllCanvases()
{
    // Iterates over a copy, so an update that changes the registry's list cannot disturb the loop.
    const std::vector<Canvas*> roots = Registry().GetRootCanvases();
    for (Canvas* canvas : roots)
        canvas->UpdateBatches(false);
}
