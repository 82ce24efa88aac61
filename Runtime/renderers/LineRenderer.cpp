/*
 * Holds the points of a line and turns edits of them into new bounds. The points live in their own
 * counted record beside the drawing parameters, so code that writes either one first makes that
 * record unique, leaving jobs that hold the old one undisturbed. The point setters then report
 * changed bounds, and UpdateBounds later derives the local and world boxes from the points and the
 * width multiplier. Loading writes both records directly through Transfer, and Awake afterwards
 * reports the bounds.
 */
#include "Runtime/renderers/LineRenderer.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/LineUtility.h"
#include "Runtime/renderers/StripGeometry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Filled in by RegisterLineRendererType, which also reads it to tell whether registration has
// already happened.
TypeRecord LineRenderer::s_TypeRecord;

namespace
{
// Lines (lit 15, unlit 14) and trails (13, 12) never share a batch.
constexpr uint32_t kLineLitBatchKey = 15;
constexpr uint32_t kLineUnlitBatchKey = 14;

// The positions; in the type tree each element is a math node (meta flag 0x200000,
// which x, y and z inherit). The other transfers move the array as any other.
template<class TransferFunction>
void TransferLinePositions(TransferFunction& transfer, dynamic_array<Vector3f>& positions)
{
    constexpr uint32_t kMathNodeFlags = 0x200000;
    if constexpr (TransferFunction::IsGeneratingTypeTree())
    {
        transfer.BeginTransfer("m_Positions", CommonString::Vector(), &positions, 0);
        // A type tree describes the layout and not the contents, so a size of zero and one sample
        // element stand for an array of any length.
        int32_t size = 0;
        transfer.BeginArrayTransfer(CommonString::Array(), CommonString::Array(), &size, 0);
        Vector3f element;
        transfer.Transfer(element, CommonString::Data(), kMathNodeFlags);
        transfer.EndArrayTransfer();
        transfer.EndTransfer();
    }
    else
    {
        transfer.Transfer(positions, "m_Positions");
    }
}
} // namespace

// Positions -------------------------------------------------------------------------------

LinePositions::LinePositions(MemoryLabel label)
    : SharedStripRecord(label)
    , positions(label)
{
}

// The copy allocates under the same memory label as its source and shares no storage with it, so
// either can be resized freely.
LinePositions::LinePositions(const LinePositions& other)
    : SharedStripRecord(other)
    , positions(other.memoryLabel)
{
    positions.reserve(other.positions.size());
    positions.assign(other.positions.begin(), other.positions.end());
}

// Component -------------------------------------------------------------------------------

LineRenderer::LineRenderer(MemoryLabel label, CreationMode mode)
    : PolylineRenderer(kRendererLine, label, mode, kLineLitBatchKey, kLineUnlitBatchKey)
    , m_Positions(LinePositions::Create(label))
{
    // These run in the constructor body, after the base class has been built, and so replace
    // whatever it chose for the three settings.
    SetMotionVectorModeBits(0);
    SetLightProbeUsage(0);
    SetReflectionProbeUsage(0);
}

LineRenderer::~LineRenderer()
{
    // Gives up only the renderer's own reference; a job still holding one keeps the points alive
    // until it releases its own.
    m_Positions->Release();
}

void LineRenderer::Awake(int32_t mode)
{
    Renderer::Awake(mode);
    // Transfer fills in the points without reporting it, so without this call a loaded line could
    // keep bounds that don't match its points.
    BoundsChanged();
}

void LineRenderer::Reset()
{
    Renderer::Reset();
    m_UseWorldSpace = 1;
    m_Loop = 0;
    // Has to precede the deallocation, which would otherwise take the points away from a job still
    // reading this record.
    LinePositions::MakeUnique(m_Positions);
    // Drops the old block instead of just clearing it, so a line that once had many points doesn't
    // hold on to that memory. The new line runs one unit along z.
    m_Positions->positions.Deallocate();
    m_Positions->positions.reserve(2);
    m_Positions->positions.push_back(Vector3f(0.0f, 0.0f, 0.0f));
    m_Positions->positions.push_back(Vector3f(0.0f, 0.0f, 1.0f));
    LineParameters::MakeUnique(m_Parameters);
    m_Parameters->ResetToDefaults();
}

void LineRenderer::CheckConsistency()
{
    Renderer::CheckConsistency();
    // Clamping writes into the record, so it is unshared even if every value turns out to be in
    // range.
    LineParameters::MakeUnique(m_Parameters);
    m_Parameters->CheckConsistency();
}

// Going from two points to four keeps both and adds two at the origin; going down to one keeps the
// first. A negative count is logged and empties the line, and is caught before the cast to size_t,
// which would turn -1 into a huge size.
void LineRenderer::SetPositionsCount(int32_t count)
{
    // MakeUnique may point m_Positions at a new record, so the reference below must be taken after
    // it.
    LinePositions::MakeUnique(m_Positions);
    dynamic_array<Vector3f>& positions = m_Positions->positions;
    if (count < 0)
    {
        LogMessage("LineRenderer.SetPositionsCount: Vertex count can't be set to negative value!", 0, "", __LINE__, 1, GetInstanceID());
        positions.clear();
    }
    else
    {
        if (positions.capacity() < size_t(count))
            positions.reserve(size_t(count));
        positions.resize_initialized(size_t(count), Vector3f(0.0f, 0.0f, 0.0f));
    }
    BoundsChanged();
}

void LineRenderer::SetPosition(int32_t index, const Vector3f& position)
{
    // Checked before unsharing, so a bad index causes no copy of the points. With two points only
    // 0 and 1 pass.
    if (index < 0 || index >= GetPositionCount())
    {
        LogMessage("LineRenderer.SetPosition index out of bounds!", 0, "", __LINE__, 1, GetInstanceID());
    }
    else
    {
        LinePositions::MakeUnique(m_Positions);
        m_Positions->positions[size_t(index)] = position;
    }
    BoundsChanged();
}

// Returns the point as stored, with no conversion: world or local coordinates depending on
// m_UseWorldSpace.
Vector3f LineRenderer::GetPosition(int32_t index) const
{
    if (index < 0 || index >= GetPositionCount())
    {
        LogMessage("LineRenderer.GetPosition index out of bounds!", 0, "", __LINE__, 1, GetInstanceID());
        return Vector3f(0.0f, 0.0f, 0.0f);
    }
    return m_Positions->positions[size_t(index)];
}

// Never changes the number of points; SetPositionsCount has to make room first. Five values given
// to a three-point line write the first three, and two values leave its third point as it was.
void LineRenderer::SetPositions(const Vector3f* positions, uint64_t count)
{
    LinePositions::MakeUnique(m_Positions);
    const size_t copied = size_t(std::min<uint64_t>(count, m_Positions->positions.size()));
    // With nothing to copy either pointer may be null, which memcpy doesn't allow even for zero
    // bytes.
    if (copied != 0)
        std::memcpy(m_Positions->positions.data(), positions, copied * sizeof(Vector3f));
    BoundsChanged();
}

// A short buffer is logged but still filled: five points and a capacity of 3 copy the first three
// and return 3.
int32_t LineRenderer::GetPositions(Vector3f* out, uint64_t capacity) const
{
    const size_t count = m_Positions->positions.size();
    if (capacity < count)
        LogMessage("LineRenderer.GetPositions array is too small!", 0, "", __LINE__, 1, GetInstanceID());
    const size_t copied = size_t(std::min<uint64_t>(capacity, count));
    if (copied != 0)
        std::memcpy(out, m_Positions->positions.data(), copied * sizeof(Vector3f));
    return int32_t(copied);
}

void LineRenderer::Simplify(float tolerance)
{
    LinePositions::MakeUnique(m_Positions);
    dynamic_array<Vector3f>& positions = m_Positions->positions;
    dynamic_array<int32_t> kept(kMemTempAlloc);
    // Yields indices into the current points, not new points. If 0, 2 and 5 are kept, the loop
    // moves old point 2 to slot 1 and old point 5 to slot 2, and the line shrinks to three.
    LineUtility::SimplifyIndices(positions.data(), int32_t(positions.size()), tolerance, kept);
    // The kept indices ascend, so moving them to the front never overwrites one to come.
    for (size_t i = 0; i < kept.size(); ++i)
        positions[i] = positions[size_t(kept[i])];
    // This only ever shrinks the array, so no uninitialised points appear.
    positions.resize_uninitialized(kept.size());
    BoundsChanged();
}

// The points keep their numbers and are merely read in the other space, so the line can move and
// its bounds must be worked out again.
void LineRenderer::SetUseWorldSpace(bool value)
{
    m_UseWorldSpace = value ? 1 : 0;
    BoundsChanged();
}

// Bounds ----------------------------------------------------------------------------------

void LineRenderer::UpdateBounds(RendererUpdateJobData& data, const Matrix4x4f& world, uint32_t transformType)
{
    const dynamic_array<Vector3f>& positions = m_Positions->positions;
    AABB box(world.GetPosition(), Vector3f(0.0f, 0.0f, 0.0f));
    if (!positions.empty())
    {
        Vector3f minimum = positions[0];
        Vector3f maximum = positions[0];
        for (const Vector3f& p : positions)
        {
            minimum = Min(minimum, p);
            maximum = Max(maximum, p);
        }
        // Half the width is added on each axis because the strip can face any way. Points (0,0,0)
        // and (4,0,0) with multiplier 2 give centre (2,0,0) and half extents (3,1,1).
        const float halfWidth = m_Parameters->widthMultiplier * 0.5f;
        box = AABB((minimum + maximum) * 0.5f, (maximum - minimum) * 0.5f + Vector3f(halfWidth, halfWidth, halfWidth));
    }

    TransformInfo& info = GetTransformInfoInternal();
    // The box is exact in the space the points are stored in; the other one encloses its
    // transformed form and can be larger under rotation.
    if (m_UseWorldSpace)
    {
        info.worldAABB = box;
        info.localAABB = TransformAABB(box, InvertAffineRobust(world));
    }
    else
    {
        info.localAABB = box;
        info.worldAABB = TransformAABB(box, world);
    }
    FinishBoundsUpdate(data, world, transformType);
    // Comes after FinishBoundsUpdate so that it has the last word on these elements. In
    // column-major order they are the bottom row, which becomes 0, 0, 0, 1 as in a plain affine
    // matrix.
    info.worldMatrix[3] = 0.0f;
    info.worldMatrix[7] = 0.0f;
    info.worldMatrix[11] = 0.0f;
    info.worldMatrix[15] = 1.0f;
}

void LineRenderer::UpdateTransformAndBounds(RendererUpdateJobData* data, uint32_t, const TransformAccess* transforms, uint64_t,
    uint32_t count)
{
    UpdateMovedStrips(data, transforms, count, &s_TypeRecord);
}

// Class -----------------------------------------------------------------------------------

template<class TransferFunction>
void LineRenderer::Transfer(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    // Reading overwrites both records in place, so they are unshared first. Writing only looks at
    // them and can leave them shared.
    if constexpr (TransferFunction::IsReading())
    {
        LinePositions::MakeUnique(m_Positions);
        LineParameters::MakeUnique(m_Parameters);
    }
    TransferLinePositions(transfer, m_Positions->positions);
    transfer.Align();
    transfer.Transfer(*m_Parameters, "m_Parameters");
    // The flags are stored as bools but kept as 0 or 1, so they pass through locals; when writing,
    // the assignments below merely put the same state back.
    bool useWorldSpace = m_UseWorldSpace != 0;
    bool loop = m_Loop != 0;
    transfer.Transfer(useWorldSpace, "m_UseWorldSpace");
    transfer.Transfer(loop, "m_Loop");
    m_UseWorldSpace = useWorldSpace ? 1 : 0;
    m_Loop = loop ? 1 : 0;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(LineRenderer)

QUARN_INSTANTIATE_TRANSFERS(LineRenderer);

void RegisterLineRendererType()
{
    // Makes repeated calls harmless: the id is -1 only until the type has been registered.
    if (LineRenderer::s_TypeRecord.persistentTypeID != -1)
        return;
    // Static, so the registration data outlives this call. The three callbacks are filled in
    // before it is handed to the registry.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&LineRenderer::s_TypeRecord, &Renderer::s_TypeRecord, "LineRenderer", "",
        LineRenderer::kClassID, int32_t(sizeof(LineRenderer)), false, false);
    s_Info.factory = ProduceObjectOfClass<LineRenderer>;
    s_Info.initializeClass = [] { LineRenderer::InitializeClass(); };
    s_Info.cleanupClass = [] { LineRenderer::CleanupClass(); };
    TypeRegistry::RegisterType(s_Info);
}
