/*
 * Draws textured rectangles over a camera's picture and finds which one lies under a screen
 * position. Elements queue their instance IDs with one shared manager. GUILayer::Render applies
 * that queue, resolves the IDs, sorts the elements by depth and has each one whose layer passes
 * the culling mask draw itself. GUILayer::HitTest walks the same set and returns the hit element
 * of greatest depth. GUITexture keeps a property sheet built from its texture's size and mip
 * limit, which Draw rebuilds when either has changed. The manager exists between the class
 * initialization and cleanup of GUILayer, so its users test it for null.
 */
#include "Runtime/legacy-effects/GUIElement.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/legacy-effects/GUITextureDraw.h"
#include "Runtime/math/Color.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryPool.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MemoryPoolList.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

namespace
{
inline constexpr char kGUITextureReferenceTypeString[] = "PPtr<Texture>";

// The set's nodes come from one pool (block size enough for a set node of an id);
// anything else, and every node while the pool is not there, from the heap.
constexpr int kGUIElementNodeSize = 48;
MemoryPool* s_GUIElementNodePool = nullptr;

void CreateGUIElementNodePool(void*)
{
    // A repeated call keeps the existing pool, since nodes may still live in it.
    if (s_GUIElementNodePool != nullptr)
        return;
    s_GUIElementNodePool = CreatePooledClassMemoryPool(kGUIElementNodeSize);
    RegisterMemoryPool(s_GUIElementNodePool);
}

void DestroyGUIElementNodePool(void*)
{
    DestroyPooledClassMemoryPool(s_GUIElementNodePool);
    s_GUIElementNodePool = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_GUIElementNodePoolRegistration(CreateGUIElementNodePool, DestroyGUIElementNodePool, 1);
// Placed after the registration object on purpose: exit handlers run in reverse order of
// registration and construction, so Unregister runs before that object's destructor.
[[maybe_unused]] const int s_GUIElementNodePoolAtExit = std::atexit([] { s_GUIElementNodePoolRegistration.Unregister(); });

// Stateless allocator over the file's one pool. std::set rebinds it from int32_t to its own node
// type, which is why the converting constructor is needed and why sizeof(T) below measures a whole
// node, not an ID.
template<class T>
struct GUIElementNodeAllocator
{
    typedef T value_type;
    GUIElementNodeAllocator() = default;
    template<class U>
    GUIElementNodeAllocator(const GUIElementNodeAllocator<U>&)
    {
    }
    T* allocate(size_t count)
    {
        if (count == 1 && sizeof(T) <= size_t(kGUIElementNodeSize) && s_GUIElementNodePool != nullptr)
            return static_cast<T*>(s_GUIElementNodePool->Allocate());
        return static_cast<T*>(MallocWithLabel(sizeof(T) * count, 16, kMemPoolAlloc, 0, __FILE__, __LINE__));
    }
    void deallocate(T* pointer, size_t count)
    {
        // Repeats the test made in allocate, because nothing in the block tells where it came
        // from. A node must therefore be freed while the pool is in the same state, there or not
        // there, as when it was allocated.
        if (count == 1 && sizeof(T) <= size_t(kGUIElementNodeSize) && s_GUIElementNodePool != nullptr)
            s_GUIElementNodePool->Deallocate(pointer);
        else
            FreeWithLabel(pointer, kMemPoolAlloc);
    }
    // Any two instances can free each other's memory, as all of them share the same pool and heap
    // label.
    template<class U>
    bool operator==(const GUIElementNodeAllocator<U>&) const
    {
        return true;
    }
};

// A local z of the element's Transform, 0 without one.
float GUIElementDepth(const GUIElement& element)
{
    const GameObject* gameObject = element.GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    return transform != nullptr ? transform->GetLocalPosition().z : 0.0f;
}

uint32_t GUIElementLayerMask(const GUIElement& element)
{
    const GameObject* gameObject = element.GetGameObjectPtr();
    // An element without a game object counts as being on layer 0, so a mask with bit 0 set still
    // shows it.
    return gameObject != nullptr ? gameObject->GetLayerMask() : 1u;
}

int32_t GUITextureMipLimit(const Texture& texture)
{
    // Textures without mips report 0 whatever the global limit is, so changing that limit does not
    // make Draw rebuild their sheets.
    return texture.HasMipMap() ? Texture::GetMasterTextureLimit() : 0;
}

float GUINearestPixel(float w)
{
    // Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2, where std::round would
    // give -3. Pixel spacing thus stays even across the origin.
    return std::floor(w + 0.5f);
}
} // namespace

// ---- The element manager ----

class GUIElementManager
{
public:
    struct Change
    {
        uint32_t kind; // 1 add, 0 remove
        int32_t instanceID;
    };

    // Only records the change. The set itself is modified in ApplyPending alone, so elements may
    // come and go while the set is being walked.
    void Queue(uint32_t kind, int32_t instanceID) { pending.push_back(Change{kind, instanceID}); }
    void ApplyPending()
    {
        // Replayed in the order queued, so the last change for an ID decides: add, remove, add
        // leaves it in once, add, remove leaves it out. Adding an ID twice or removing an absent
        // one has no effect.
        for (const Change& change : pending)
        {
            if (change.kind == 1)
                elements.insert(change.instanceID);
            else
                elements.erase(change.instanceID);
        }
        pending.clear();
    }

    // Holds IDs rather than pointers, so each use looks the element up again and can skip one that
    // no longer resolves. Iteration runs in ascending ID order, which settles ties in
    // GUILayer::HitTest.
    std::set<int32_t, std::less<int32_t>, GUIElementNodeAllocator<int32_t>> elements;
    dynamic_array<Change> pending{kMemDefault};
};

namespace
{
GUIElementManager* s_GUIElementManager = nullptr;
} // namespace

GUIElementManager* GetGUIElementManagerPtr()
{
    return s_GUIElementManager;
}

void CreateGUIElementManager()
{
    if (s_GUIElementManager == nullptr)
        s_GUIElementManager = QUARN_NEW(GUIElementManager, kMemDefault)();
}

void DestroyGUIElementManager()
{
    if (s_GUIElementManager != nullptr)
        QuarnDelete(s_GUIElementManager, kMemDefault);
    s_GUIElementManager = nullptr;
}

size_t GetGUIElementCount()
{
    // Counts applied elements only; queued additions and removals show after the next Render.
    return s_GUIElementManager != nullptr ? s_GUIElementManager->elements.size() : 0;
}

// ---- GUIElement ----

TypeRecord GUIElement::s_TypeRecord;

GUIElement::GUIElement(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}

GUIElement::~GUIElement() = default;

void GUIElement::AddToManager()
{
    // Without a manager the request is dropped, not kept for a manager created later.
    if (s_GUIElementManager != nullptr)
        s_GUIElementManager->Queue(1, GetInstanceID());
}

void GUIElement::RemoveFromManager()
{
    if (s_GUIElementManager != nullptr)
        s_GUIElementManager->Queue(0, GetInstanceID());
}

bool GUIElement::HitTest(const Vector2f& point, const Rectf& cameraPixelRect) const
{
    const Rectf r = GetScreenRect(cameraPixelRect);
    // Left and bottom edges belong to the element, right and top do not: with x 10 and width 20,
    // 10 hits and 30 misses. Two elements sharing an edge never both claim a point on it, and one
    // of zero width or height is never hit.
    return r.x <= point.x && point.x < r.x + r.width && r.y <= point.y && point.y < r.y + r.height;
}

void RegisterGUIElementType()
{
    if (GUIElement::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &GUIElement::s_TypeRecord, &Behaviour::s_TypeRecord, "GUIElement", "", GUIElement::kClassID, int32_t(sizeof(GUIElement)), true, false);
    TypeRegistry::RegisterType(s_Info);
}

// ---- GUITexture ----

TypeRecord GUITexture::s_TypeRecord;

GUITexture::GUITexture(MemoryLabel label, CreationMode mode) : GUIElement(label, mode), m_CachedMipLimit(Texture::GetMasterTextureLimit()) {}

GUITexture::~GUITexture()
{
    // The element owns one reference to its sheet, given up here or when UpdatePropertySheet
    // replaces the sheet.
    if (m_Sheet != nullptr)
        m_Sheet->Release();
}

void GUITexture::Reset()
{
    GUIElement::Reset();
    // With no borders the outer slices have no area and the middle one stretches the whole texture
    // over the rectangle.
    m_LeftBorder = m_RightBorder = m_TopBorder = m_BottomBorder = 0;
    m_Color = ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f);
    m_PixelInset = Rectf{};
}

void GUITexture::Awake(int32_t mode)
{
    GUIElement::Awake(mode);
    // Transfer stores only the texture's ID, so the sheet has to be built once loading is done.
    // The cached sizes are not refreshed here; Draw compares them with the texture and rebuilds on
    // a mismatch.
    UpdatePropertySheet();
}

Texture* GUITexture::GetTexture() const
{
    return PPtr<Texture>(m_Texture).Get();
}

void GUITexture::SetTexture(Texture* texture)
{
    if (texture != nullptr)
    {
        // The cached values must be set before UpdatePropertySheet, which passes the width and
        // height on to the sheet.
        m_Texture = texture->GetInstanceID();
        m_CachedWidth = texture->GetDataWidth();
        m_CachedHeight = texture->GetDataHeight();
        m_CachedMipLimit = GUITextureMipLimit(*texture);
    }
    else
    {
        m_Texture = 0;
        // The cached sizes keep their old values, which does no harm because Draw returns early
        // without a texture.
        m_CachedMipLimit = Texture::GetMasterTextureLimit();
    }
    UpdatePropertySheet();
}

void GUITexture::SetColor(const ColorRGBA& color)
{
    m_Color = color;
    UpdatePropertySheet();
}

void GUITexture::SetBorder(const Border& border)
{
    // No new sheet is needed: borders only shape the vertices, which are computed again on every
    // draw.
    m_LeftBorder = border.left;
    m_RightBorder = border.right;
    m_TopBorder = border.top;
    m_BottomBorder = border.bottom;
}

void GUITexture::UpdatePropertySheet()
{
    Material* material = EnsureGUIMaterials();
    Texture* texture = GetTexture();
    // Leaves the earlier sheet in place, if there is one. Past this point m_Sheet is always
    // replaced, so the reference released below is not used again.
    if (texture == nullptr)
        return;
    if (m_Sheet != nullptr)
        m_Sheet->Release();
    const Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    const MemoryLabel label = GetMemoryLabel();
    // The shader's default sheet supplies values for its other properties; without a usable shader
    // an empty sheet stands in, so SetGUITextureProperty has one to write to in both cases.
    m_Sheet = runtime != nullptr ? runtime->CreateDefaultPropertySheet(label) : QUARN_NEW(ShaderPropertySheet, label)(label);
    SetGUITextureProperty(*m_Sheet, *texture, m_CachedWidth, m_CachedHeight);
}

uint32_t GUITexture::GetPackedColor() const
{
    // The colour reaches the shader through the vertices, not through the sheet, and is packed
    // afresh for each draw.
    return ColorRGBA32(m_Color).GetUInt32();
}

Rectf GUITexture::GetScreenRect(const Rectf& cameraPixelRect) const
{
    // Position and scale are fractions of the camera rectangle, and the inset adds pixels. With
    // width 800, position 0.5, scale 0.5, inset x -64 and inset width 128, the left edge is 0.25 *
    // 800 - 64 = 136, the right 0.75 * 800 + 64 = 664, the width 528. Without a Transform both are
    // 0 and the result is the inset itself. The camera rectangle's own x and y are not added.
    const GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    const Vector3f p = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    const Vector3f s = transform != nullptr ? transform->GetLossyScale() : Vector3f(0.0f, 0.0f, 0.0f);
    const float w = cameraPixelRect.width;
    const float h = cameraPixelRect.height;
    Rectf r;
    r.x = (p.x - s.x * 0.5f) * w + m_PixelInset.x;
    r.y = (p.y - s.y * 0.5f) * h + m_PixelInset.y;
    // Computed as right edge minus left edge, so r.x must already be final; the height depends on
    // r.y in the same way.
    r.width = (p.x + s.x * 0.5f) * w + (m_PixelInset.x + m_PixelInset.width) - r.x;
    r.height = (p.y + s.y * 0.5f) * h + (m_PixelInset.y + m_PixelInset.height) - r.y;
    return r;
}

void GUITexture::Draw(const Rectf& cameraPixelRect, ShaderPassContext& context)
{
    Texture* texture = GetTexture();
    if (texture == nullptr)
        return;
    const int32_t mipLimit = GUITextureMipLimit(*texture);
    // Catches a texture resized in place or a changed global mip limit, neither of which passes
    // through SetTexture.
    if (texture->GetDataWidth() != m_CachedWidth || texture->GetDataHeight() != m_CachedHeight || mipLimit != m_CachedMipLimit)
    {
        m_CachedWidth = texture->GetDataWidth();
        m_CachedHeight = texture->GetDataHeight();
        m_CachedMipLimit = mipLimit;
        UpdatePropertySheet();
    }
    if (GetGfxDevice() == nullptr)
        return;
    GfxDeviceMatricesSaver saved;
    // The origin is 0, 0 because GetScreenRect gives positions relative to the camera rectangle's
    // corner.
    LoadPixelMatrixForRect(Rectf{0.0f, 0.0f, cameraPixelRect.width, cameraPixelRect.height}, true);
    DrawGUITextureRect(GetScreenRect(cameraPixelRect), context);
}

void GUITexture::DrawGUITextureRect(const Rectf& rect, ShaderPassContext& context)
{
    // Draws the rectangle as nine slices: corners keep their border size in pixels, edges stretch
    // along one axis and the centre along both. Uses the cached texture size and the current
    // sheet, which Draw has brought up to date before calling.
    GfxDevice* device = GetGfxDevice();
    DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
    Material* material = EnsureGUIMaterials();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    const RuntimeSubShader* subShader = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    if (buffer == nullptr || subShader == nullptr || m_Sheet == nullptr)
        return;

    const uint32_t color = GetPackedColor();
    // Edges are rounded, not the size, so rectangles that share an edge still meet: x 10.4 and
    // width 20.2 give 10 and 31, a width of 21.
    const float left = GUINearestPixel(rect.x);
    const float right = GUINearestPixel(rect.x + rect.width);
    const float bottom = GUINearestPixel(rect.y);
    const float top = GUINearestPixel(rect.y + rect.height);
    // A size of 0 would divide by zero; the inner coordinates then fall back to 0 and 1.
    const float texelWidth = m_CachedWidth > 0 ? 1.0f / float(m_CachedWidth) : 0.0f;
    const float texelHeight = m_CachedHeight > 0 ? 1.0f / float(m_CachedHeight) : 0.0f;
    // The grid's four columns. From 10 to 110 with borders of 16 they lie at 10, 26, 94 and 110;
    // on a texture 64 wide, us is 0, 0.25, 0.75 and 1, so each border texel covers one pixel. Rows
    // work alike, with v 0 at the bottom.
    const float xs[4] = {left, left + float(m_LeftBorder), right - float(m_RightBorder), right};
    const float us[4] = {0.0f, float(m_LeftBorder) * texelWidth, 1.0f - float(m_RightBorder) * texelWidth, 1.0f};
    const float ys[4] = {bottom, bottom + float(m_BottomBorder), top - float(m_TopBorder), top};
    const float vs[4] = {0.0f, float(m_BottomBorder) * texelHeight, 1.0f - float(m_TopBorder) * texelHeight, 1.0f};

    ChunkHandle chunk;
    // 16 vertices form a 4 by 4 grid; its 9 cells take two triangles each, 9 * 6 = 54 indices.
    if (!buffer->GetChunk(sizeof(GUIVertex), 16, 54, kPrimitiveTriangles, chunk))
        return;
    GUIVertex* vertices = static_cast<GUIVertex*>(chunk.vertexData);
    // k % 4 picks the column and k / 4 the row, bottom row first: vertex 6 is column 2, row 1.
    for (int k = 0; k < 16; ++k)
        vertices[k] = GUIVertex{xs[k % 4], ys[k / 4], 0.0f, color, us[k % 4], vs[k / 4]};
    FillNineSliceIndices(static_cast<uint16_t*>(chunk.indexData));
    // Vertices and indices must both be written before this, and the chunk is drawn only after it.
    // The same chunk then serves every pass.
    buffer->ReleaseChunk(chunk, 16, 54);

    for (size_t i = 0; i < subShader->passes.size(); ++i)
    {
        const int32_t channels = subShader->passes[i]->ApplyPass(0, *m_Sheet, context, shader, int(i), nullptr, nullptr, nullptr);
        // A pass that reports -1 is skipped, and the remaining ones are still tried.
        if (channels == -1)
            continue;
        buffer->DrawChunk(chunk, uint32_t(channels), kGUIVertexChannels, GetGUIVertexDeclaration(uint32_t(channels)), nullptr, 0);
    }
}

namespace
{
// The pixel inset's stored form: a Rectf, at version 2 as every stored Rectf.
struct GUITextureInsetField
{
    static const char* GetTypeString() { return "Rectf"; }
    [[maybe_unused]] static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(rect.x, "x");
        transfer.Transfer(rect.y, "y");
        transfer.Transfer(rect.width, "width");
        transfer.Transfer(rect.height, "height");
    }
    Rectf rect;
};
} // namespace

template<class TransferFunction>
void GUITexture::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the order of the stored fields, base class first, so moving one
    // changes the layout.
    GUIElement::Transfer(transfer);
    ReferenceByID<kGUITextureReferenceTypeString> texture;
    // The wrapper is filled before the transfer and copied back after it, so the one function
    // serves both writing and reading. The inset below works the same way.
    texture.instanceID = m_Texture;
    transfer.Transfer(texture, "m_Texture");
    m_Texture = texture.instanceID;
    transfer.Transfer(m_Color, "m_Color");
    GUITextureInsetField inset;
    inset.rect = m_PixelInset;
    transfer.Transfer(inset, "m_PixelInset");
    m_PixelInset = inset.rect;
    transfer.Transfer(m_LeftBorder, "m_LeftBorder");
    transfer.Transfer(m_RightBorder, "m_RightBorder");
    transfer.Transfer(m_TopBorder, "m_TopBorder");
    transfer.Transfer(m_BottomBorder, "m_BottomBorder");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(GUITexture)

void RegisterGUITextureType()
{
    if (GUITexture::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &GUITexture::s_TypeRecord, &GUIElement::s_TypeRecord, "GUITexture", "", GUITexture::kClassID, int32_t(sizeof(GUITexture)), false, true);
    s_Info.factory = ProduceObjectOfClass<GUITexture>;
    // Pixel snapping starts from the identity GUI matrix in every run of the engine.
    s_Info.initializeClass = [] { SetGUIMatrix(Matrix4x4f::identity, Matrix4x4f::identity); };
    s_Info.cleanupClass = ForgetGUIMaterials;
    TypeRegistry::RegisterType(s_Info);
}

// ---- GUILayer ----

TypeRecord GUILayer::s_TypeRecord;

GUILayer::GUILayer(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}

GUILayer::~GUILayer() = default;

void GUILayer::Render(uint32_t cullingMask, ShaderPassContext& context, const Rectf& cameraPixelRect)
{
    GUIElementManager* manager = s_GUIElementManager;
    if (manager == nullptr)
        return;
    // Must come before the set's size is read and its IDs are resolved, or changes queued since
    // the last Render would be missed.
    manager->ApplyPending();
    dynamic_array<GUIElement*> elements(kMemTempAlloc);
    elements.reserve(manager->elements.size());
    // An ID that does not resolve is passed over but stays in the set until its removal is
    // applied.
    for (int32_t id : manager->elements)
        if (GUIElement* element = PPtr<GUIElement>(id).Get())
            elements.push_back(element);
    // Ascending depth, so elements with greater z are drawn later and cover the others. The sort
    // is not stable: elements of equal z have no guaranteed order.
    std::sort(elements.begin(), elements.end(),
        [](const GUIElement* a, const GUIElement* b) { return GUIElementDepth(*a) < GUIElementDepth(*b); });

    GfxDevice* device = GetGfxDevice();
    const bool sRGBWrite = device != nullptr && device->GetSRGBWrite();
    // Elements write their colours without sRGB conversion. The previous setting is read first and
    // put back after the loop, since later drawing depends on it.
    if (device != nullptr)
        device->SetSRGBWrite(false);
    for (GUIElement* element : elements)
    {
        if ((GUIElementLayerMask(*element) & cullingMask) != 0)
            element->Draw(cameraPixelRect, context);
    }
    if (device != nullptr)
        device->SetSRGBWrite(sRGBWrite);
}

GUIElement* GUILayer::HitTest(const Vector2f& screenPosition) const
{
    const GameObject* gameObject = GetGameObjectPtr();
    const Camera* camera = gameObject != nullptr ? gameObject->QueryComponent<Camera>() : nullptr;
    if (camera == nullptr || s_GUIElementManager == nullptr)
        return nullptr;
    // The position goes through viewport space so that points outside this camera's view can be
    // rejected.
    const Vector3f viewport = camera->ScreenToViewportPoint(Vector3f(screenPosition.x, screenPosition.y, camera->GetNear()));
    // Written as a negated range test so that NaN coordinates, for which every comparison is
    // false, are rejected too.
    if (!(viewport.x >= 0.0f && viewport.x < 1.0f && viewport.y >= 0.0f && viewport.y < 1.0f))
        return nullptr;
    const ScreenManager* screen = GetScreenManagerPtr();
    const Vector2f size = screen != nullptr ? screen->GetScreenSize() : Vector2f(0.0f, 0.0f);
    // Scales viewport fractions to the screen size: 0.5, 0.25 on an 800 by 600 screen becomes 400,
    // 150. Without a screen manager the point is 0, 0.
    const Vector2f point(viewport.x * size.x, viewport.y * size.y);
    const Rectf cameraRect = camera->GetPixelRect();
    // Clears bit 2, so elements on layer 2 cannot be hit even when the camera draws them.
    const uint32_t mask = camera->GetCullingMask() & ~(1u << 2);

    GUIElement* found = nullptr;
    float foundDepth = -std::numeric_limits<float>::infinity();
    // Queued changes are not applied here, so the search sees the set as the last Render left it.
    for (int32_t id : s_GUIElementManager->elements)
    {
        GUIElement* element = PPtr<GUIElement>(id).Get();
        if (element == nullptr || (GUIElementLayerMask(*element) & mask) == 0 || !element->HitTest(point, cameraRect))
            continue;
        const float depth = GUIElementDepth(*element);
        // Prefers the greatest z, which Render draws last and so on top. The strict comparison
        // keeps the lowest ID among equals, and starting from minus infinity lets any finite depth
        // win.
        if (depth > foundDepth)
        {
            found = element;
            foundDepth = depth;
        }
    }
    return found;
}

namespace
{
void InitializeGUILayerClass()
{
    CreateGUIElementManager();
}

// A camera's GUI layer, when its game object has an enabled one, draws the elements.
void RenderCameraGUILayer(GameObject& cameraObject, uint32_t cullingMask, ShaderPassContext& context, const Rectf& pixelRect)
{
    GUILayer* layer = cameraObject.QueryComponent<GUILayer>();
    if (layer != nullptr && layer->GetEnabled())
        GUILayer::Render(cullingMask, context, pixelRect);
}
} // namespace

void RegisterGUILayerType()
{
    // Set ahead of the check below, so a repeated call installs the hook again even though the
    // type is registered once.
    GetLegacyEffectHooks().renderGUILayer = RenderCameraGUILayer;
    if (GUILayer::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &GUILayer::s_TypeRecord, &Behaviour::s_TypeRecord, "GUILayer", "", GUILayer::kClassID, int32_t(sizeof(GUILayer)), false, true);
    s_Info.factory = ProduceObjectOfClass<GUILayer>;
    // Ties the element manager to this class: elements that enter or leave outside the span
    // between these two callbacks are not recorded.
    s_Info.initializeClass = InitializeGUILayerClass;
    s_Info.cleanupClass = DestroyGUIElementManager;
    TypeRegistry::RegisterType(s_Info);
}
