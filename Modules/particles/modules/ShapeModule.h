#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Random.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

inline constexpr char kShapeMeshReferenceTypeString[] = "PPtr<Mesh>";
inline constexpr char kShapeMeshRendererReferenceTypeString[] = "PPtr<MeshRenderer>";
inline constexpr char kShapeSkinnedMeshRendererReferenceTypeString[] = "PPtr<SkinnedMeshRenderer>";

// The radius and the arc of a shape: a value, how positions along it are picked (0
// random, 1 cycle, 2 back and forth, 3 even spread), the spread step as a share of the
// value, and the speed of the cycling modes.
struct MultiModeParameter
{
    enum Mode : int32_t
    {
        kRandomPick = 0,
        kCycle = 1,
        kBackAndForth = 2,
        kEvenSpread = 3,
    };

    explicit MultiModeParameter(MemoryLabel label, float initialValue) : value(initialValue), speed(label) {}

    void Reset(float initialValue)
    {
        value = initialValue;
        mode = kRandomPick;
        spread = 0.0f;
        speed.Reset(kMinMaxCurveConstant, 1.0f);
    }

    float value;
    int32_t mode = kRandomPick;
    float spread = 0.0f;
    MinMaxCurve speed;

    static const char* GetTypeString() { return "MultiModeParameter"; }
    // The value's own range is the owner's; the mode and spread are kept here.
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value, "value");
        transfer.Transfer(mode, "mode");
        mode = std::clamp(mode, 0, 3);
        transfer.Transfer(spread, "spread");
        spread = std::clamp(AtLeast(spread, 0.0f), 0.0f, 1.0f);
        TransferModuleCurve(transfer, speed, "speed");
    }
};

// The shapes' sine and cosine of an angle in radians: a polynomial in the angle's
// share of a turn, folded to a quarter turn (about 1e-6 from the library's).
void ShapeSinCos(float angle, float& sine, float& cosine);

// One primitive of a sampled mesh: its weight (a triangle's area, a segment's length),
// its three vertices (a segment repeats its second) and which of the used sub-meshes
// it belongs to.
struct MeshSampleRow
{
    float weight;
    uint32_t index[3];
    uint32_t subMesh;
};

// A start point of the weighted choice of a row: the first row whose running weight
// exceeds the bucket's share of the total, and the weight of the rows before it.
struct MeshSampleBucket
{
    float weightBefore;
    uint32_t row;
};

// How the mesh shapes read vertex colours: four floats, or four bytes (any format other
// than floats).
enum class MeshColourFormat : int32_t
{
    kFloat,
    kByte,
};

// The vertex channels the mesh shapes sample, each the address of vertex 0 and a
// stride: positions (three floats), normals (three floats; without normals a stride of
// 0 on the zero vector) and colours (by the format; a stride of 0 when the vertices give
// no colours to use: the row's sub-mesh colour applies).
struct MeshSampleAccessors
{
    const uint8_t* position = nullptr;
    size_t positionStride = 0;
    const uint8_t* normal = nullptr;
    size_t normalStride = 0;
    const uint8_t* colour = nullptr;
    size_t colourStride = 0;
    MeshColourFormat colourFormat = MeshColourFormat::kByte;
    uint32_t vertexCount = 0;
};

// Four sampled points on a mesh, one per lane: the row each came from, its position and
// normal (axis by axis) and its colour (bytes r, g, b, a).
struct MeshSampleLanes
{
    uint32_t row[4];
    float position[3][4];
    float normal[3][4];
    uint8_t colour[4][4];
};

// The shapes' random helpers over the four generators, one draw each: lo + (w mod
// (hi - lo)) of each lane's word w when hi > lo, lo - (w mod (lo - hi)) when hi < lo,
// and lo without a draw when they are equal.
void RandomIntRangeX4(Rand4& random, int32_t lo, int32_t hi, int32_t out[4]);
// A point's weights on the three edges of a triangle, each edge a third of the draws
// whatever its length: with c = 3u, w0 = clamp(1 - c) + clamp(c - 2), w1 = clamp(c) -
// clamp(c - 1), w2 = clamp(c - 1) - clamp(c - 2) (clamped to 0..1).
void RandomPerimeterWeightsX4(Rand4& random, float w0[4], float w1[4], float w2[4]);

// The draws of the particles of a group of four from one generator: every draw of the
// group is one word per lane, made when the first lane asks for it, so that each lane
// reads the same sequence (next counts a lane's draws).
struct ShapeGroupDraws
{
    explicit ShapeGroupDraws(Rand4& generator) : random(generator) {}
    inline uint32_t Bits(size_t lane, int& next);
    float Unit(size_t lane, int& next) { return float(Bits(lane, next) & 0x7FFFFF) * 1.1920930376163597e-07f; }

    Rand4& random;
    uint32_t words[12][4];
    int filled = 0;
};

// Shape: where relative to the emitter each new particle starts and in which direction
// it leaves (sphere, hemisphere, cone, box, mesh, disc, line, torus and more).
class Matrix4x4f;
class Mesh;
class Object;
struct ParticleArrays;
struct SharedMeshData;
struct SkinningData;

class ShapeModule : public ParticleSystemModule
{
public:
    enum Type : int32_t
    {
        kSphereVolume = 0,
        kLegacySphereSurface = 1,
        kHemisphereVolume = 2,
        kLegacyHemisphereSurface = 3,
        kConeBase = 4,
        kBoxVolume = 5,
        kMeshAsset = 6,
        kLegacyConeBaseRim = 7,
        kConeBody = 8,
        kLegacyConeBodySurface = 9,
        kDisc = 10,
        kLegacyDiscRim = 11,
        kLineSegment = 12,
        kRendererMesh = 13,
        kSkinnedRendererMesh = 14,
        kBoxFaces = 15,
        kBoxEdges = 16,
        kTorus = 17,
    };
    enum MeshShapeType : int32_t
    {
        kMeshVertex = 0,
        kMeshEdge = 1,
        kMeshTriangle = 2,
    };

    static constexpr int kPropertyCount = 32;

    explicit ShapeModule(MemoryLabel label = kMemParticles);

    // Animated properties 0 to 31 ("ShapeModule.radius.value" and the like): the flags
    // read 1 or 0 and are set by a magnitude above 0.001; each setter keeps its value's
    // range. Unknown indices read 0 and write nothing.
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    // Every stored field but the three mesh references to its default, both speeds
    // constant 1, the cached mesh forgotten and the phases 0. The generator stays.
    void Reset();
    // The stored-value rules of every field (see the transfer).
    void Clamp();
    // The material index not below 0, and below the cached mesh's sub-mesh count while
    // a mesh is cached.
    void CheckConsistency();
    // Forgets the sampled mesh (the component's main-thread clean-up): the mesh's user
    // list is left and the step's snapshot released.
    void ReleaseMeshData();

    // Mesh sampling (the mesh shapes), main thread unless said otherwise. The mesh being
    // destroyed: it is forgotten and found again at the next preparation.
    void ForgetMesh() { m_ResolvedMesh = nullptr; }
    // Finds the emitting mesh and its bounds, checks that it is readable (else warns,
    // clears the reference that named it and keeps no mesh), enters the mesh's user
    // list with owner, keeps the material index below the sub-mesh count and builds
    // the sampling tables.
    void ResolveMesh(Object& owner);
    // The rows, the buckets, the total weight, the vertices per primitive and the
    // sub-mesh colours (white) from the resolved mesh; a sub-mesh without indices or of
    // another topology than triangles, strips, lines and line strips drops the mesh.
    void BuildMeshTables();
    // The used sub-meshes' colours from the renderer's materials ("_Color", else
    // "_TintColor", else white).
    void BuildSubMeshColors();
    // Before an update or a scripted emission: the mesh found again when it or the
    // settings the tables were built with changed, a reference of its data and, for a
    // skinned renderer, its skinning for this step under worldToLocal. Warns of a mesh
    // without area for the weighted placements.
    void PrepareMeshSnapshot(Object& owner, const Matrix4x4f& worldToLocal);
    // After the placements (any thread): drops the data reference and the skinning.
    void ReleaseMeshSnapshot();
    void UnlinkFromMesh() { m_Hold.m_MeshUserNode.Unlink(); }
    bool IsMeshShape() const { return type == kMeshAsset || type == kRendererMesh || type == kSkinnedRendererMesh; }
    // A new start: the generator from the system's seed, the phases 0.
    void Restart(uint32_t seed);
    // The system starting to play: a mesh shape finds its mesh again (a mesh that is no
    // longer readable is reported and its reference cleared now), then Restart(seed).
    void Start(Object& owner, uint32_t seed);
    // Grows box (in the shape's system space) by the region the shape and the first
    // flight of its particles can cover: the shape's local box placed by m_Position,
    // m_Rotation and m_Scale and scaled by emitterScale, pushed along its emission
    // directions by the signed travel distances near and far (the slowest and the
    // fastest particle's lifetime flight).
    void CalculateBounds(MinMaxAABB& box, const Vector3f& emitterScale, float near, float far) const;

    // Places the new particles first..end (their positions hold the emitter's origin):
    // adds each one's start offset on the shape and sets its velocity to the unit
    // direction it leaves in, both through emitter (the simulation space's emitter
    // matrix). spacing and remainder spread the cycling modes over the step (spacing 0
    // puts every particle at the current phase); callCount is the particles of this
    // call, for the even spread. The mesh shapes place their particles only with a
    // sampled mesh; the legacy ids leave them at the emitter.
    void Emit(ParticleArrays& particles, size_t first, size_t end, const Matrix4x4f& emitter, const Vector3f& systemScale, float spacing,
        float remainder, size_t callCount, bool wantsRotationAxes);
    // Emit at the current phase with a generator of its own seeded from seed, leaving
    // the module's generator as it was (a script's emission; one that gives its own
    // rotation axes keeps them).
    void EmitWithSeed(uint32_t seed, ParticleArrays& particles, size_t first, size_t end, const Matrix4x4f& emitter, const Vector3f& systemScale,
        size_t callCount, bool wantsRotationAxes);
    // Advances the radius and arc phases by their speeds at the cycle's normalised time
    // over dt, keeping the previous ones for the spread of a step's particles.
    void UpdatePhases(float normalizedTime, float dt);
    // The position along the arc (radians) or the line (0..radius) of particle j of a
    // call, by the parameter's mode; random draws come from u.
    float SamplePosition(const MultiModeParameter& parameter, bool isArc, float u, size_t j, float spacing, float remainder, size_t callCount) const;
    // Mesh sampling, for the step's mesh data (the mesh shapes with a prepared snapshot).
    // The accessors of the snapshot's vertices: the colours only with m_UseMeshColors
    // and four components.
    MeshSampleAccessors GetMeshSampleAccessors() const;
    // Four lanes at once, drawing from random in the order of the one-particle form: the
    // vertices at each lane's corner of its row (clamped to the vertices), each moved by
    // the step's blend shapes and then its bones; one instance per colour format.
    template<MeshColourFormat kFormat>
    void GatherMeshVertices(const MeshSampleAccessors& accessors, const uint32_t row[4], const uint32_t corner[4], MeshSampleLanes& out) const;
    // The two placements weighted by area (length for lines): a row by weight, its
    // three vertices, then the perimeter weights (edges) or a point inside (triangles);
    // positions and normals blended, colours blended by byte weights.
    template<MeshColourFormat kFormat>
    void SampleMeshEdges(const MeshSampleAccessors& accessors, Rand4& random, MeshSampleLanes& out) const;
    template<MeshColourFormat kFormat>
    void SampleMeshTriangles(const MeshSampleAccessors& accessors, Rand4& random, MeshSampleLanes& out) const;
    // Four points by the placement mode (a vertex of a row picked uniformly, the edges,
    // the triangles), with the sub-mesh colours where the vertices give none.
    void SampleMeshGroup(Rand4& random, MeshSampleLanes& out) const;
    // The same placement one particle at a time, lane `lane` of draws: the form the
    // four-lane sampling is checked and measured against.
    void SampleMesh(ShapeGroupDraws& draws, size_t lane, Vector3f& position, Vector3f& normal, uint8_t colour[4]) const;
    // The mesh shapes' placement of particles first..end, four at a time: each sampled
    // point pushed out along its normal by the normal offset and finished leaving along
    // the normal; its colour times the sampled one. One instance per colour format.
    template<MeshColourFormat kFormat>
    void EmitFromMesh(ParticleArrays& particles, size_t first, size_t end, const Matrix4x4f& emitter, const Matrix4x4f& shape, bool untransformed,
        bool wantsRotationAxes);
    // The last step of particle i's placement at offset p leaving along d: unless the
    // shape finished its direction itself (directionDone), d normalised (when asked),
    // moved towards a random direction and towards the offset's by their amounts; the
    // offset moved by the random position amount; both through the shape and emitter
    // matrices into the particle, then its alignment and rotation axis.
    template<typename Draw>
    void FinishEmission(ParticleArrays& particles, size_t i, const Matrix4x4f& emitter, const Matrix4x4f& shape, bool untransformed, Vector3f p,
        Vector3f d, Draw& draw, bool normalizeDirection, bool directionDone, bool wantsRotationAxes) const;
    // The turn towards the direction d (3D rotation with alignToDirection) and the axis
    // of rotation from d and the particle's offset.
    void AlignEmittedParticle(ParticleArrays& particles, size_t i, const Vector3f& d, const Vector3f& offset, bool wantsRotationAxes) const;

    int32_t type;
    MultiModeParameter radius;
    float angle;
    float length;
    float radiusThickness;
    float donutRadius;
    Vector3f boxThickness;
    MultiModeParameter arc;
    Vector3f m_Position;
    Vector3f m_Rotation;
    Vector3f m_Scale;
    int32_t placementMode;
    int32_t m_MeshMaterialIndex;
    float m_MeshNormalOffset;
    uint8_t m_UseMeshMaterialIndex;
    uint8_t m_UseMeshColors;
    int32_t m_Mesh;
    int32_t m_MeshRenderer;
    int32_t m_SkinnedMeshRenderer;
    float randomDirectionAmount;
    float sphericalDirectionAmount;
    float randomPositionAmount;
    uint8_t alignToDirection;

    // Not stored: the sampled mesh (null for none), its local bounds, the settings its
    // tables were built with, the step's data reference and skinning, the sampling
    // tables and their total weight, the vertices per sampled primitive (3 triangles,
    // 2 segments), the link into the mesh's users, the generator and the radius and arc
    // phases (now and at the previous step).
    Mesh* m_ResolvedMesh = nullptr;
    AABB m_MeshBounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    uint8_t m_CachedUseMeshMaterialIndex = 0;
    int32_t m_CachedMeshMaterialIndex = 0;
    uint8_t m_CachedUseMeshColors = 0;
    dynamic_array<MeshSampleRow> m_SampleRows;
    dynamic_array<MeshSampleBucket> m_SampleBuckets;
    // One colour per used sub-mesh, bytes r, g, b, a.
    dynamic_array<uint32_t> m_SubMeshColors;
    float m_TotalWeight = 0.0f;
    // What ties the module to its mesh: the link into the mesh's users and the step's
    // data reference and skinning. A copy of the module starts without them; the last
    // holder leaves the list and drops the references.
    struct MeshHold
    {
        MeshUserNode m_MeshUserNode;
        SharedMeshData* m_MeshSnapshot = nullptr;
        SkinningData* m_SkinningData = nullptr;

        MeshHold() = default;
        MeshHold(const MeshHold&) {}
        MeshHold& operator=(const MeshHold&) = delete;
        ~MeshHold();
        void Release();
    };
    MeshHold m_Hold;
    int32_t m_VerticesPerPrimitive;
    Rand4 m_Random;
    float m_RadiusPhase;
    float m_PreviousRadiusPhase;
    float m_ArcPhase;
    float m_PreviousArcPhase;

    static const char* GetTypeString() { return "ShapeModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(5);
        TransferEnabled(transfer);
        transfer.Transfer(type, "type");
        transfer.Transfer(angle, "angle");
        transfer.Transfer(length, "length");
        transfer.Transfer(boxThickness, "boxThickness");
        transfer.Transfer(radiusThickness, "radiusThickness");
        transfer.Transfer(donutRadius, "donutRadius");
        transfer.Transfer(m_Position, "m_Position");
        transfer.Transfer(m_Rotation, "m_Rotation");
        transfer.Transfer(m_Scale, "m_Scale");
        transfer.Transfer(placementMode, "placementMode");
        transfer.Transfer(m_MeshMaterialIndex, "m_MeshMaterialIndex");
        transfer.Transfer(m_MeshNormalOffset, "m_MeshNormalOffset");
        TransferModuleReference<kShapeMeshReferenceTypeString>(transfer, m_Mesh, "m_Mesh");
        TransferModuleReference<kShapeMeshRendererReferenceTypeString>(transfer, m_MeshRenderer, "m_MeshRenderer");
        TransferModuleReference<kShapeSkinnedMeshRendererReferenceTypeString>(transfer, m_SkinnedMeshRenderer, "m_SkinnedMeshRenderer");
        TransferModuleFlag(transfer, m_UseMeshMaterialIndex, "m_UseMeshMaterialIndex");
        TransferModuleFlag(transfer, m_UseMeshColors, "m_UseMeshColors");
        TransferModuleFlag(transfer, alignToDirection, "alignToDirection");
        transfer.Align();
        transfer.Transfer(randomDirectionAmount, "randomDirectionAmount");
        transfer.Transfer(sphericalDirectionAmount, "sphericalDirectionAmount");
        transfer.Transfer(randomPositionAmount, "randomPositionAmount");
        bool plainRadiusAndArc = false;
        if constexpr (TransferFunction::IsSafeReading())
            plainRadiusAndArc = UpgradeOldVersions(transfer);
        if (!plainRadiusAndArc)
        {
            transfer.Transfer(radius, "radius");
            transfer.Transfer(arc, "arc");
        }
        Clamp();
    }

private:
    // Older stored forms: the box size and mesh scale became m_Scale, the surface-only
    // types became their volumes emitting from the surface, the radius and the arc were
    // plain values and the random direction an on-off switch. True when the radius and
    // the arc were read here as plain values.
    template<typename TransferFunction>
    bool UpgradeOldVersions(TransferFunction& transfer);
};

uint32_t ShapeGroupDraws::Bits(size_t lane, int& next)
{
    if (next == filled)
        random.Get(words[filled++]);
    return words[next++][lane];
}

template<typename TransferFunction>
bool ShapeModule::UpgradeOldVersions(TransferFunction& transfer)
{
    if (!transfer.IsVersionAtMost(4))
        return false;
    type = std::clamp(type, 0, int32_t(kTorus));
    if (type == kBoxVolume || type == kBoxFaces || type == kBoxEdges)
    {
        Vector3f size(1.0f, 1.0f, 1.0f);
        transfer.Transfer(size.x, "boxX");
        transfer.Transfer(size.y, "boxY");
        transfer.Transfer(size.z, "boxZ");
        m_Scale = size;
    }
    else if (type == kMeshAsset || type == kRendererMesh || type == kSkinnedRendererMesh)
    {
        float meshScale = 1.0f;
        transfer.Transfer(meshScale, "m_MeshScale");
        m_Scale = Vector3f(meshScale, meshScale, meshScale);
    }
    m_Scale = Vector3f(AtLeast(m_Scale.x, 0.0f), AtLeast(m_Scale.y, 0.0f), AtLeast(m_Scale.z, 0.0f));
    // Each surface form became its volume type, emitting from its surface only.
    int32_t volume = -1;
    switch (type)
    {
    case kLegacySphereSurface: volume = kSphereVolume; break;
    case kLegacyHemisphereSurface: volume = kHemisphereVolume; break;
    case kLegacyConeBaseRim: volume = kConeBase; break;
    case kLegacyConeBodySurface: volume = kConeBody; break;
    case kLegacyDiscRim: volume = kDisc; break;
    default: break;
    }
    if (volume >= 0)
    {
        type = volume;
        radiusThickness = 0.0f;
    }
    if (!transfer.IsVersionAtMost(3))
        return false;
    float plainRadius = 1.0f;
    float plainArc = 360.0f;
    transfer.Transfer(plainRadius, "radius");
    transfer.Transfer(plainArc, "arc");
    radius.Reset(AtLeast(plainRadius, 0.01f));
    arc.Reset(std::clamp(AtLeast(plainArc, 0.0f), 0.0f, 360.0f));
    if (transfer.IsVersionAtMost(2))
    {
        bool randomDirection = false;
        transfer.Transfer(randomDirection, "randomDirection");
        randomDirectionAmount = randomDirection ? 1.0f : 0.0f;
    }
    return true;
}
