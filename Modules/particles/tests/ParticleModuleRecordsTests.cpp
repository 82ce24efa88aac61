/*
 * Pins down the stored form of the particle modules: field names and order, node types and
 * versions, byte layout, defaults, the ranges applied on reading, and what a reset keeps. Some
 * helpers generate a type tree from a module and read names off it; others write a module to bytes
 * and read them into another one, either straight or guided by such a tree. The tests share no
 * state, as each builds its own modules. Modules given to the byte-for-byte check must already
 * hold values within their ranges, because reading alters the others.
 */
#include "Modules/particles/ParticleSystem.h"

#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Lists direct children only, in stored order. A nested record such as a shape's radius counts as
// one name, and its own fields need a second call on that child.
std::vector<std::string> ChildNames(TypeTreeIterator node)
{
    std::vector<std::string> names;
    for (TypeTreeIterator child = node.FirstChild(); !child.IsNull(); child = child.NextSibling())
        names.push_back(child.GetName());
    return names;
}

// Searches one level and returns the first match. With no match the result is a
// default-constructed iterator, so the names passed in have to be spelled exactly as they are
// stored.
TypeTreeIterator Child(TypeTreeIterator node, const char* name)
{
    for (TypeTreeIterator child = node.FirstChild(); !child.IsNull(); child = child.NextSibling())
        if (std::strcmp(child.GetName(), name) == 0)
            return child;
    return TypeTreeIterator();
}

// The names come from a default-constructed module and its generated tree; no bytes are written.
// The expected lists therefore describe the layout of a new module.
template<typename T>
std::vector<std::string> StoredFields()
{
    T module;
    const TypeTree tree = GenerateTree(module, T::GetTypeString());
    return ChildNames(tree.Root());
}

// Writes source and reads the bytes into read.
template<typename T>
void ReadBack(T& source, T& read)
{
    const std::vector<uint8_t> bytes = WriteDirect(source);
    // The flag starts false and is raised by a read that runs past the end of the bytes, so the
    // check shows that reading asks for no more than writing produced. The caller then looks at
    // the values in read, which may differ from the source where a range applies.
    bool outOfBounds = false;
    ReadDirect(read, bytes, 0, false, &outOfBounds);
    EXPECT_FALSE(outOfBounds) << T::GetTypeString();
}

// The streamed form and the form read through the module's own tree give the same
// bytes as the source, and so does writing again.
template<typename T>
void ExpectRoundTrip(T& source)
{
    // Comparing bytes covers the stored fields without a comparison operator on the modules. State
    // that is not stored, such as a resolved mesh pointer, is outside the check. An out-of-range
    // value would fail here: a shape angle of 100 reads back as 90, so the second write would
    // differ.
    const std::vector<uint8_t> bytes = WriteDirect(source);
    T streamed;
    ReadDirect(streamed, bytes);
    EXPECT_EQ(bytes, WriteDirect(streamed)) << T::GetTypeString() << " streamed";
    T safe;
    // The tree is taken from the same module that wrote the bytes, so it describes exactly that
    // layout. This covers the reader that finds fields by tree, which the straight read above does
    // not use.
    ReadThroughTree(safe, T::GetTypeString(), GenerateTree(source, T::GetTypeString()), bytes);
    EXPECT_EQ(bytes, WriteDirect(safe)) << T::GetTypeString() << " through the tree";
}

// A named block of checks. The blocks work on different module types, so each is kept as a
// function without arguments that creates its own modules.
struct Case
{
    const char* name;
    std::function<void()> run;
};
} // namespace

// The streamed bytes carry no field names, so order alone tells a straight read which value
// belongs where. Moving a field in a module's transfer would make bytes written earlier land in
// the wrong fields, and the exact lists here catch that.
TEST(ParticleModuleRecords, EveryModuleStoresItsFieldsInItsOwnOrder)
{
    using Names = std::vector<std::string>;
    EXPECT_EQ((Names { "enabled", "type", "angle", "length", "boxThickness", "radiusThickness", "donutRadius", "m_Position", "m_Rotation",
                  "m_Scale", "placementMode", "m_MeshMaterialIndex", "m_MeshNormalOffset", "m_Mesh", "m_MeshRenderer",
                  "m_SkinnedMeshRenderer", "m_UseMeshMaterialIndex", "m_UseMeshColors", "alignToDirection", "randomDirectionAmount",
                  "sphericalDirectionAmount", "randomPositionAmount", "radius", "arc" }),
        StoredFields<ShapeModule>());
    // The first curve is stored as "curve", while y and z follow under their axis names; the
    // velocity and force modules below use "x" instead. The names have to match as text, so the
    // two styles cannot be swapped.
    EXPECT_EQ((Names { "enabled", "curve", "y", "z", "separateAxes" }), StoredFields<SizeModule>());
    EXPECT_EQ((Names { "enabled", "mode", "frameOverTime", "startFrame", "tilesX", "tilesY", "animationType", "rowIndex", "cycles",
                  "uvChannelMask", "flipU", "flipV", "randomRow", "sprites" }),
        StoredFields<UVModule>());
    EXPECT_EQ((Names { "enabled", "x", "y", "z", "speedModifier", "inWorldSpace" }), StoredFields<VelocityModule>());
    EXPECT_EQ((Names { "enabled", "x", "y", "z", "inWorldSpace", "randomizePerFrame" }), StoredFields<ForceModule>());
    EXPECT_EQ((Names { "enabled", "multiplier" }), StoredFields<ExternalForcesModule>());
    EXPECT_EQ((Names { "enabled", "x", "y", "z", "magnitude", "separateAxis", "inWorldSpace", "multiplyDragByParticleSize",
                  "multiplyDragByParticleVelocity", "dampen", "drag" }),
        StoredFields<ClampVelocityModule>());
    EXPECT_EQ((Names { "enabled", "strength", "strengthY", "strengthZ", "separateAxes", "frequency", "damping", "octaves", "octaveMultiplier",
                  "octaveScale", "quality", "scrollSpeed", "remap", "remapY", "remapZ", "remapEnabled", "positionAmount", "rotationAmount",
                  "sizeAmount" }),
        StoredFields<NoiseModule>());
    EXPECT_EQ((Names { "enabled", "curve", "y", "z", "range", "separateAxes" }), StoredFields<SizeBySpeedModule>());
    // The module holds its planes in one array, but they are stored as separate numbered fields,
    // not as a list, so no element count goes into the bytes. The trigger's collision shapes
    // follow the same pattern.
    EXPECT_EQ((Names { "enabled", "type", "collisionMode", "colliderForce", "multiplyColliderForceByParticleSize",
                  "multiplyColliderForceByParticleSpeed", "multiplyColliderForceByCollisionAngle", "plane0", "plane1", "plane2", "plane3",
                  "plane4", "plane5", "m_Dampen", "m_Bounce", "m_EnergyLossOnCollision", "minKillSpeed", "maxKillSpeed", "radiusScale",
                  "collidesWith", "maxCollisionShapes", "quality", "voxelSize", "collisionMessages", "collidesWithDynamic",
                  "interiorCollisions" }),
        StoredFields<CollisionModule>());
    EXPECT_EQ((Names { "enabled", "collisionShape0", "collisionShape1", "collisionShape2", "collisionShape3", "collisionShape4",
                  "collisionShape5", "inside", "outside", "enter", "exit", "radiusScale" }),
        StoredFields<TriggerModule>());
    EXPECT_EQ((Names { "enabled", "subEmitters" }), StoredFields<SubModule>());
    // Stored names differ from the members here: "color" is useParticleColor, "range" is
    // sizeAffectsRange and "intensity" is alphaAffectsIntensity. The curves carry the longer
    // names, so "range" must not be taken for rangeCurve.
    EXPECT_EQ((Names { "enabled", "ratio", "light", "randomDistribution", "color", "range", "intensity", "rangeCurve", "intensityCurve",
                  "maxLights" }),
        StoredFields<LightsModule>());
    EXPECT_EQ((Names { "enabled", "mode", "ratio", "lifetime", "minVertexDistance", "textureMode", "ribbonCount", "worldSpace",
                  "dieWithParticles", "sizeAffectsWidth", "sizeAffectsLifetime", "inheritParticleColor", "generateLightingData",
                  "splitSubEmitterRibbons", "colorOverLifetime", "widthOverTrail", "colorOverTrail" }),
        StoredFields<TrailModule>());
    // The arrays are stored set by set, not array by array: mode, count, color and four vector
    // curves of set 0 all come before mode1.
    EXPECT_EQ((Names { "enabled", "mode0", "vectorComponentCount0", "color0", "vector0_0", "vector0_1", "vector0_2", "vector0_3", "mode1",
                  "vectorComponentCount1", "color1", "vector1_0", "vector1_1", "vector1_2", "vector1_3" }),
        StoredFields<CustomDataModule>());
}

// Type names and versions are part of the tree, next to the field names. A reference's type name
// includes the class it points to, so changing that class changes the stored form even where the
// bytes stay the same.
TEST(ParticleModuleRecords, NodeTypesAndVersionsOfTheStoredForm)
{
    CollisionModule collision;
    const TypeTree collisionTree = GenerateTree(collision, "CollisionModule");
    EXPECT_EQ(3, collisionTree.Root()->m_Version);
    EXPECT_STREQ("PPtr<Transform>", Child(collisionTree.Root(), "plane3").GetTypeName());
    // In memory the mask is one unsigned number, but it is stored as a record of its own, with its
    // own version and a single child that holds the bits.
    const TypeTreeIterator layers = Child(collisionTree.Root(), "collidesWith");
    EXPECT_STREQ("BitField", layers.GetTypeName());
    EXPECT_EQ(2, layers->m_Version);
    EXPECT_EQ((std::vector<std::string> { "m_Bits" }), ChildNames(layers));

    ShapeModule shape;
    const TypeTree shapeTree = GenerateTree(shape, "ShapeModule");
    EXPECT_EQ(5, shapeTree.Root()->m_Version);
    const TypeTreeIterator radius = Child(shapeTree.Root(), "radius");
    EXPECT_STREQ("MultiModeParameter", radius.GetTypeName());
    EXPECT_EQ((std::vector<std::string> { "value", "mode", "spread", "speed" }), ChildNames(radius));
    EXPECT_STREQ("PPtr<SkinnedMeshRenderer>", Child(shapeTree.Root(), "m_SkinnedMeshRenderer").GetTypeName());

    SubModule sub;
    const TypeTree subTree = GenerateTree(sub, "SubModule");
    EXPECT_EQ(2, subTree.Root()->m_Version);
    // A new module has no sub-emitters, yet the element can still be inspected: the tree describes
    // the list's element type and needs no element to be present.
    const TypeTreeIterator element = Child(subTree.Root(), "subEmitters").ArrayElement();
    EXPECT_STREQ("SubEmitterData", element.GetTypeName());
    EXPECT_EQ(2, element->m_Version);
    EXPECT_EQ((std::vector<std::string> { "emitter", "type", "properties" }), ChildNames(element));
    EXPECT_STREQ("PPtr<ParticleSystem>", Child(element, "emitter").GetTypeName());

    UVModule uv;
    const TypeTree uvTree = GenerateTree(uv, "UVModule");
    const TypeTreeIterator sprite = Child(uvTree.Root(), "sprites").ArrayElement();
    EXPECT_STREQ("SpriteData", sprite.GetTypeName());
    // This reference is typed as the general Object, unlike the ones above that name a specific
    // class.
    EXPECT_STREQ("PPtr<Object>", Child(sprite, "sprite").GetTypeName());

    // The speed ranges of the three by-speed modules carry the vector flag.
    SizeBySpeedModule sizeBySpeed;
    const TypeTree sizeTree = GenerateTree(sizeBySpeed, "SizeBySpeedModule");
    // The test masks out one bit, so other bits of the meta flag may be set without breaking it.
    EXPECT_NE(0u, Child(sizeTree.Root(), "range")->m_MetaFlag & 0x200000u);
    ColorBySpeedModule colorBySpeed;
    const TypeTree colorTree = GenerateTree(colorBySpeed, "ColorBySpeedModule");
    EXPECT_NE(0u, Child(colorTree.Root(), "range")->m_MetaFlag & 0x200000u);
    RotationBySpeedModule rotationBySpeed;
    const TypeTree rotationTree = GenerateTree(rotationBySpeed, "RotationBySpeedModule");
    EXPECT_NE(0u, Child(rotationTree.Root(), "range")->m_MetaFlag & 0x200000u);
}

// Padding comes after a run of flags and not after each flag. A single flag followed by a float
// costs four bytes; four flags in a row also cost four, since they already end on a multiple of
// four.
TEST(ParticleModuleRecords, FlagsTakeOneByteAndAlignOnlyAfterARun)
{
    // "enabled" is one byte and three zero bytes.
    ExternalForcesModule external;
    external.SetEnabled(true);
    external.multiplier = 2.0f;
    const std::vector<uint8_t> externalBytes = WriteDirect(external);
    // Four bytes for the flag with its padding and four for the multiplier.
    ASSERT_EQ(8u, externalBytes.size());
    EXPECT_EQ((std::vector<uint8_t> { 1, 0, 0, 0 }), std::vector<uint8_t>(externalBytes.begin(), externalBytes.begin() + 4));

    // The lights' four flags stand back to back with the range curve right after them.
    LightsModule lights;
    // Neighbouring flags get opposite values, so two flags stored in swapped places would change
    // the bytes 0, 1, 0, 1.
    lights.randomDistribution = 0;
    lights.useParticleColor = 1;
    lights.sizeAffectsRange = 0;
    lights.alphaAffectsIntensity = 1;
    lights.rangeCurve.Reset(kMinMaxCurveTwoConstants, 2.0f);
    const std::vector<uint8_t> bytes = WriteDirect(lights);
    // enabled 4, ratio 4, light 12: the flags at 20.
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ((std::vector<uint8_t> { 0, 1, 0, 1 }), std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 24));
    uint16_t mode = 0;
    std::memcpy(&mode, bytes.data() + 24, 2);
    EXPECT_EQ(kMinMaxCurveTwoConstants, mode);
}

// Values held as plain constants are compared exactly; those that come out of an evaluated curve
// mostly use a float tolerance. A default changed in a module's constructor has to be changed here
// too.
TEST(ParticleModuleRecords, ANewSystemHoldsEveryModulesDefaults)
{
    ParticleSystemModules modules(kMemParticles);
    EXPECT_TRUE(modules.shape.GetEnabled()) << "the one module on from the start besides the start values";
    EXPECT_EQ(ShapeModule::kConeBase, modules.shape.type);
    EXPECT_EQ(1.0f, modules.shape.radius.value);
    EXPECT_EQ(360.0f, modules.shape.arc.value);
    EXPECT_EQ(25.0f, modules.shape.angle);
    EXPECT_EQ(1.0f, modules.shape.m_Scale.y);
    EXPECT_EQ(1, modules.shape.m_UseMeshColors);

    EXPECT_FALSE(modules.size.GetEnabled());
    // The ramp returns its own time, so a sample at 0.25 gives 0.25. A sample at 0 or 1 would not
    // tell a straight line from an eased curve.
    EXPECT_FLOAT_EQ(0.25f, EvaluateMinMaxCurve(modules.size.curve, 0.25f, 0.5f)) << "the ramp from 0 to 1";
    EXPECT_FLOAT_EQ(0.75f, EvaluateMinMaxCurve(modules.sizeBySpeed.z, 0.75f, 0.5f));
    EXPECT_EQ(1.0f, modules.sizeBySpeed.range.y);

    // The sprite list starts with one entry whose reference is 0, not empty. AddSprite and Reset
    // both deal with this placeholder, as the reset test further down shows.
    EXPECT_EQ(1u, modules.uv.sprites.size());
    EXPECT_EQ(0, modules.uv.sprites[0].sprite);
    // The ramp ends at 0.9999 and not at 1, which keeps the frame below the frame count: on 16
    // tiles, 0.9999 * 16 = 15.9984 still falls in frame 15, while 1 * 16 would give 16, one past
    // the last.
    EXPECT_FLOAT_EQ(0.9999f * 0.5f, EvaluateMinMaxCurve(modules.uv.frameOverTime, 0.5f, 0.5f));
    // As a signed number -1 has all its bits set, so no channel is masked out.
    EXPECT_EQ(-1, modules.uv.uvChannelMask);
    EXPECT_EQ(1, modules.uv.randomRow);

    // Neutral values: a speed factor of 1 and a force of 0 leave the motion as it is when the
    // module is switched on unchanged.
    EXPECT_EQ(1.0f, EvaluateMinMaxCurve(modules.velocity.speedModifier, 0.3f, 0.5f));
    EXPECT_EQ(0.0f, EvaluateMinMaxCurve(modules.force.y, 0.3f, 0.5f));
    EXPECT_EQ(1.0f, modules.externalForces.multiplier);
    EXPECT_EQ(1.0f, modules.clampVelocity.magnitude.GetScalar());
    EXPECT_EQ(1, modules.clampVelocity.multiplyDragByParticleVelocity);

    EXPECT_EQ(0.5f, modules.noise.frequency);
    EXPECT_EQ(2, modules.noise.quality);
    EXPECT_EQ(1, modules.noise.damping);
    EXPECT_FLOAT_EQ(-1.0f, EvaluateMinMaxCurve(modules.noise.remap, 0.0f, 0.5f)) << "remap is the line from -1 to 1";
    EXPECT_FLOAT_EQ(0.0f, EvaluateMinMaxCurve(modules.noise.remapY, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ(1.0f, EvaluateMinMaxCurve(modules.noise.remapZ, 1.0f, 0.5f));
    EXPECT_EQ(1.0f, EvaluateMinMaxCurve(modules.noise.positionAmount, 0.5f, 0.5f));

    EXPECT_EQ(10000.0f, modules.collision.maxKillSpeed);
    EXPECT_EQ(0xFFFFFFFFu, modules.collision.collidesWith);
    EXPECT_EQ(256, modules.collision.maxCollisionShapes);
    EXPECT_EQ(1.0f, modules.collision.m_Bounce.GetScalar());
    EXPECT_EQ(TriggerModule::kKill, modules.trigger.inside);
    EXPECT_EQ(TriggerModule::kIgnore, modules.trigger.exit);
    EXPECT_TRUE(modules.sub.subEmitters.empty());
    EXPECT_EQ(20, modules.lights.maxLights);
    EXPECT_EQ(1, modules.lights.alphaAffectsIntensity);
    EXPECT_EQ(1.0f, modules.trail.ratio);
    EXPECT_EQ(0.2f, modules.trail.minVertexDistance);
    EXPECT_EQ(1, modules.trail.dieWithParticles);
    // The last elements of the arrays are the ones checked, so a constructor loop that stops early
    // would show up here.
    EXPECT_EQ(4, modules.customData.vectorComponentCount[1]);
    EXPECT_EQ(CustomDataModule::kModeDisabled, modules.customData.mode[0]);
    EXPECT_EQ(0.0f, modules.customData.vector[7].GetScalar());
    EXPECT_EQ(1.0f, modules.customData.color[1].GetMaxColor().a);
}

// A field that is stored but wrongly read back goes unnoticed while it holds its default, because
// the fresh module has that value already. Each module is therefore moved away from its defaults
// first, with values that stay inside the ranges applied on reading.
TEST(ParticleModuleRecords, ChangedModulesRoundTripByteForByte)
{
    ShapeModule shape;
    shape.type = ShapeModule::kTorus;
    shape.radius.mode = MultiModeParameter::kBackAndForth;
    shape.radius.speed.Reset(kMinMaxCurveCurve, 3.0f);
    shape.arc.spread = 0.25f;
    // References are plain numbers here. No object with this id is created, so the round trip must
    // carry the number through without needing to find the object.
    shape.m_Mesh = 17;
    shape.alignToDirection = 1;
    ExpectRoundTrip(shape);

    UVModule uv;
    // The first call replaces the placeholder entry and the second appends, so the list that makes
    // the trip is 5, 9.
    uv.AddSprite(5);
    uv.AddSprite(9);
    uv.tilesY = 4;
    uv.startFrame.Reset(kMinMaxCurveTwoConstants, 0.5f);
    ExpectRoundTrip(uv);

    NoiseModule noise;
    noise.octaves = 3;
    noise.remapEnabled = 1;
    noise.sizeAmount.Reset(kMinMaxCurveTwoCurves, 2.0f);
    ExpectRoundTrip(noise);

    CollisionModule collision;
    collision.type = 1;
    collision.planes[5] = 33;
    collision.collidesWith = 0x00FF00FFu;
    collision.m_Dampen.Reset(kMinMaxCurveCurve, 0.5f);
    collision.interiorCollisions = 1;
    ExpectRoundTrip(collision);

    SubModule sub;
    // Two entries, one of them with the empty reference 0: reading has to keep both the count and
    // an entry that points at nothing.
    sub.subEmitters.push_back(SubEmitterData { 41, 2, 8 });
    sub.subEmitters.push_back(SubEmitterData { 0, 1, 1 });
    ExpectRoundTrip(sub);

    LightsModule lights;
    lights.light = 12;
    lights.sizeAffectsRange = 0;
    lights.intensityCurve.Reset(kMinMaxCurveCurve, 4.0f);
    ExpectRoundTrip(lights);

    TrailModule trail;
    trail.mode = TrailModule::kModeRibbon;
    trail.colorOverTrail.SetMode(kMinMaxGradientTwoGradients);
    trail.splitSubEmitterRibbons = 1;
    ExpectRoundTrip(trail);

    CustomDataModule custom;
    custom.mode[1] = CustomDataModule::kModeColor;
    custom.vectorComponentCount[0] = 2;
    custom.vector[6].Reset(kMinMaxCurveCurve, 7.0f);
    custom.color[0].SetMode(kMinMaxGradientSingleGradient);
    ExpectRoundTrip(custom);

    ClampVelocityModule clamp;
    clamp.separateAxis = 1;
    clamp.dampen = 0.5f;
    clamp.drag.Reset(kMinMaxCurveTwoConstants, 3.0f);
    ExpectRoundTrip(clamp);

    TriggerModule trigger;
    trigger.collisionShapes[2] = 8;
    trigger.enter = TriggerModule::kCallback;
    ExpectRoundTrip(trigger);

    SizeBySpeedModule sizeBySpeed;
    sizeBySpeed.range = Vector2f(2.0f, 6.0f);
    sizeBySpeed.separateAxes = 1;
    ExpectRoundTrip(sizeBySpeed);

    ForceModule force;
    force.randomizePerFrame = 1;
    force.z.Reset(kMinMaxCurveTwoConstants, -2.0f);
    ExpectRoundTrip(force);
}

// An out-of-range value moves to the nearest limit and not back to the default: a shape angle of
// 100 reads as 90, although a new module holds 25. Each block fills one module with bad values and
// reads it into a second one.
TEST(ParticleModuleRecords, ReadingBringsStoredValuesIntoTheirRanges)
{
    const std::vector<Case> cases = {
        { "shape", [] {
             ShapeModule stored, read;
             stored.type = 40;
             stored.angle = 100.0f;
             stored.radius.value = 0.0f;
             stored.radius.mode = 7;
             stored.arc.value = 400.0f;
             stored.arc.spread = -1.0f;
             // The scale is limited per component: x goes from -1 to 0 while y keeps its 2.
             stored.m_Scale = Vector3f(-1.0f, 2.0f, 1.0f);
             stored.radiusThickness = 3.0f;
             stored.placementMode = -4;
             ReadBack(stored, read);
             EXPECT_EQ(17, read.type);
             EXPECT_EQ(90.0f, read.angle);
             EXPECT_EQ(0.01f, read.radius.value);
             EXPECT_EQ(3, read.radius.mode);
             EXPECT_EQ(360.0f, read.arc.value);
             EXPECT_EQ(0.0f, read.arc.spread);
             EXPECT_EQ(0.0f, read.m_Scale.x);
             EXPECT_EQ(2.0f, read.m_Scale.y);
             EXPECT_EQ(1.0f, read.radiusThickness);
             EXPECT_EQ(0, read.placementMode);
         } },
        { "texture sheet", [] {
             UVModule stored, read;
             stored.mode = 5;
             stored.animationType = -3;
             stored.tilesX = 0;
             stored.cycles = 0.5f;
             stored.flipU = 1.5f;
             // A frame curve is held to 0.9999, the same top value as the default ramp.
             stored.frameOverTime.SetScalar(1.0f);
             stored.startFrame.SetMinScalar(-2.0f);
             stored.tilesY = 4;
             // The row's limit depends on another field, tilesY, so reading leaves 7 alone.
             // CheckConsistency then limits it to tilesY - 1 = 3, and a negative row to 0.
             stored.rowIndex = 7;
             ReadBack(stored, read);
             EXPECT_EQ(1, read.mode);
             EXPECT_EQ(0, read.animationType);
             EXPECT_EQ(1, read.tilesX);
             EXPECT_EQ(1.0f, read.cycles);
             EXPECT_EQ(1.0f, read.flipU);
             EXPECT_FLOAT_EQ(0.9999f, read.frameOverTime.GetScalar());
             EXPECT_EQ(0.0f, read.startFrame.GetMinScalar());
             EXPECT_EQ(7, read.rowIndex) << "only the consistency check limits the row";
             read.CheckConsistency();
             EXPECT_EQ(3, read.rowIndex);
             read.rowIndex = -2;
             read.CheckConsistency();
             EXPECT_EQ(0, read.rowIndex);
         } },
        { "noise", [] {
             NoiseModule stored, read;
             stored.frequency = 0.0f;
             stored.octaves = 9;
             // These two are limited from opposite sides: the multiplier may not exceed 1, so 2
             // becomes 1, while the scale may not fall below 1, so 0.5 becomes 1.
             stored.octaveMultiplier = 2.0f;
             stored.octaveScale = 0.5f;
             stored.quality = 5;
             stored.strength.SetScalar(200000.0f);
             // The limits hold for the lower value of a curve as well as for its main one, so each
             // is tested through its own setter and getter.
             stored.remapY.SetMinScalar(-300000.0f);
             stored.positionAmount.SetScalar(300000.0f);
             ReadBack(stored, read);
             EXPECT_EQ(0.0001f, read.frequency);
             EXPECT_EQ(4, read.octaves);
             EXPECT_EQ(1.0f, read.octaveMultiplier);
             EXPECT_EQ(1.0f, read.octaveScale);
             EXPECT_EQ(2, read.quality);
             EXPECT_EQ(100000.0f, read.strength.GetScalar());
             EXPECT_EQ(-100000.0f, read.remapY.GetMinScalar());
             EXPECT_EQ(300000.0f, read.positionAmount.GetScalar()) << "the amounts have no range";
         } },
        { "limit velocity", [] {
             ClampVelocityModule stored, read;
             stored.x.SetScalar(-1.0f);
             stored.magnitude.SetMinScalar(-2.0f);
             stored.dampen = 2.0f;
             stored.drag.SetScalar(200000.0f);
             ReadBack(stored, read);
             EXPECT_EQ(0.0f, read.x.GetScalar());
             EXPECT_EQ(0.0f, read.magnitude.GetMinScalar());
             EXPECT_EQ(1.0f, read.dampen);
             EXPECT_EQ(100000.0f, read.drag.GetScalar());
         } },
        { "collision", [] {
             CollisionModule stored, read;
             stored.type = 5;
             stored.collisionMode = -1;
             stored.m_Bounce.SetScalar(3.0f);
             stored.m_Dampen.SetMinScalar(-1.0f);
             // The lowest radius scale is a small positive number, so a stored 0 does not survive.
             // The count of collision shapes, in contrast, may be 0.
             stored.radiusScale = 0.0f;
             stored.quality = 7;
             stored.maxCollisionShapes = -5;
             stored.voxelSize = -1.0f;
             stored.colliderForce = -3.0f;
             ReadBack(stored, read);
             EXPECT_EQ(1, read.type);
             EXPECT_EQ(0, read.collisionMode);
             EXPECT_EQ(2.0f, read.m_Bounce.GetScalar());
             EXPECT_EQ(0.0f, read.m_Dampen.GetMinScalar());
             EXPECT_EQ(0.0001f, read.radiusScale);
             EXPECT_EQ(2, read.quality);
             EXPECT_EQ(0, read.maxCollisionShapes);
             EXPECT_EQ(0.0001f, read.voxelSize);
             EXPECT_EQ(0.0f, read.colliderForce);
         } },
        { "trigger", [] {
             TriggerModule stored, read;
             stored.inside = 9;
             stored.exit = -1;
             stored.radiusScale = -1.0f;
             ReadBack(stored, read);
             EXPECT_EQ(2, read.inside);
             EXPECT_EQ(0, read.exit);
             EXPECT_EQ(0.0001f, read.radiusScale);
         } },
        { "lights", [] {
             LightsModule stored, read;
             stored.ratio = 2.0f;
             stored.maxLights = -3;
             stored.rangeCurve.SetScalar(-1.0f);
             ReadBack(stored, read);
             EXPECT_EQ(1.0f, read.ratio);
             EXPECT_EQ(0, read.maxLights);
             EXPECT_EQ(0.0f, read.rangeCurve.GetScalar());
         } },
        { "trails", [] {
             TrailModule stored, read;
             stored.mode = 3;
             stored.ratio = -1.0f;
             stored.ribbonCount = 0;
             stored.textureMode = 9;
             stored.minVertexDistance = -1.0f;
             // A trail's lifetime has an upper limit of 1, so 2 reads as 1.
             stored.lifetime.SetScalar(2.0f);
             stored.widthOverTrail.SetMinScalar(-1.0f);
             ReadBack(stored, read);
             EXPECT_EQ(1, read.mode);
             EXPECT_EQ(0.0f, read.ratio);
             EXPECT_EQ(1, read.ribbonCount);
             EXPECT_EQ(3, read.textureMode);
             EXPECT_EQ(0.0f, read.minVertexDistance);
             EXPECT_EQ(1.0f, read.lifetime.GetScalar());
             EXPECT_EQ(0.0f, read.widthOverTrail.GetMinScalar());
         } },
        { "custom data", [] {
             CustomDataModule stored, read;
             stored.mode[0] = 5;
             stored.mode[1] = -1;
             // The component count is held to 1 through 4, which matches the four vector curves
             // stored for each set.
             stored.vectorComponentCount[0] = 0;
             stored.vectorComponentCount[1] = 9;
             ReadBack(stored, read);
             EXPECT_EQ(2, read.mode[0]);
             EXPECT_EQ(0, read.mode[1]);
             EXPECT_EQ(1, read.vectorComponentCount[0]);
             EXPECT_EQ(4, read.vectorComponentCount[1]);
         } },
        { "size by speed", [] {
             SizeBySpeedModule stored, read;
             stored.range = Vector2f(-1.0f, 2.0f);
             ReadBack(stored, read);
             EXPECT_EQ(0.0f, read.range.x);
             EXPECT_EQ(2.0f, read.range.y);
         } },
    };
    for (const Case& c : cases)
    {
        // The checks sit inside the lambdas, so a failure by itself would not say which case was
        // running; the trace adds the name.
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// What a reset leaves alone differs by module: some references and limits survive, while other
// settings return to their defaults. Each part sets a value that must survive and one that must
// not.
TEST(ParticleModuleRecords, ResetsKeepWhatTheirModulesKeep)
{
    // The texture sheet keeps the first sprite of its list, or gains one empty entry.
    UVModule uv;
    uv.AddSprite(3);
    EXPECT_EQ(1u, uv.sprites.size()) << "the empty entry is replaced";
    EXPECT_EQ(3, uv.sprites[0].sprite);
    uv.AddSprite(4);
    uv.AddSprite(5);
    uv.tilesX = 8;
    // The list is 3, 4, 5 at this point. Reset cuts it down to the first entry, 3, and brings the
    // tiles back to 1.
    uv.Reset();
    ASSERT_EQ(1u, uv.sprites.size());
    EXPECT_EQ(3, uv.sprites[0].sprite);
    EXPECT_EQ(1, uv.tilesX);
    uv.sprites.clear();
    uv.AddSprite(6);
    EXPECT_EQ(1u, uv.sprites.size()) << "an empty list";
    uv.sprites.clear();
    // Resetting an empty list puts the placeholder back, so the list has one entry after a reset
    // in either case.
    uv.Reset();
    ASSERT_EQ(1u, uv.sprites.size());
    EXPECT_EQ(0, uv.sprites[0].sprite);

    // Limit velocity: the limits are the constructor's alone.
    ClampVelocityModule clamp;
    // The limit x stays at 3 through the reset, while drag falls back to 0 and the drag flag to 1.
    // Code that wants default limits has to build a new module.
    clamp.x.Reset(kMinMaxCurveConstant, 3.0f);
    clamp.drag.Reset(kMinMaxCurveConstant, 2.0f);
    clamp.multiplyDragByParticleSize = 0;
    clamp.Reset();
    EXPECT_EQ(3.0f, clamp.x.GetScalar());
    EXPECT_EQ(0.0f, clamp.drag.GetScalar());
    EXPECT_EQ(1, clamp.multiplyDragByParticleSize);

    // Shape and lights keep their references.
    ShapeModule shape;
    shape.m_MeshRenderer = 21;
    shape.type = ShapeModule::kBoxEdges;
    // The address 64 is no real mesh, so Reset has to drop the pointer without following it. The
    // weight belongs to the same sampling data and is cleared along with it.
    shape.m_ResolvedMesh = reinterpret_cast<Mesh*>(uintptr_t(64));
    shape.m_TotalWeight = 3.0f;
    shape.Reset();
    EXPECT_EQ(21, shape.m_MeshRenderer);
    EXPECT_EQ(ShapeModule::kConeBase, shape.type);
    EXPECT_EQ(nullptr, shape.m_ResolvedMesh) << "the sampled mesh is forgotten";
    EXPECT_EQ(0.0f, shape.m_TotalWeight);
    LightsModule lights;
    lights.light = 14;
    lights.maxLights = 2;
    lights.Reset();
    EXPECT_EQ(14, lights.light);
    EXPECT_EQ(20, lights.maxLights);

    // Sub-emitters: the list emptied.
    SubModule sub;
    // Unlike shape and lights, this module does not hold on to its references: the list goes, and
    // the enabled flag is cleared too.
    sub.subEmitters.push_back(SubEmitterData { 1, 0, 0 });
    sub.SetEnabled(true);
    sub.Reset();
    EXPECT_TRUE(sub.subEmitters.empty());
    EXPECT_FALSE(sub.GetEnabled());
}

// The module read into starts with mode 0 and world space off. A stored value that differs from
// either raises the pending flag during the read; storing the same values, as in the first case,
// leaves it down.
TEST(ParticleModuleRecords, ATrailReadThatChangesModeOrSpaceAsksForAHistoryReset)
{
    struct TrailCase
    {
        int32_t mode;
        uint8_t worldSpace;
        bool pending;
    };
    const TrailCase cases[] = { { 0, 0, false }, { 1, 0, true }, { 0, 1, true } };
    for (const TrailCase& c : cases)
    {
        TrailModule stored, read;
        stored.mode = c.mode;
        stored.worldSpace = c.worldSpace;
        ReadBack(stored, read);
        // The cast makes the byte print as a number; streamed as it is, it would come out as a
        // character.
        EXPECT_EQ(c.pending ? 1 : 0, read.m_ResetPending) << c.mode << " " << int(c.worldSpace);
        // Reset also withdraws the pending request.
        read.Reset();
        EXPECT_EQ(0, read.m_ResetPending);
    }
}
