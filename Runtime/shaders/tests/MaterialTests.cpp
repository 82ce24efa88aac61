/*
 * Drives materials through a recording test device, a log capture and the serialization helpers. A
 * property change goes into the saved values and into a property sheet in a shared state, which is
 * copied first if somebody else holds it. The sheet can be dropped and rebuilt from the shader's
 * defaults and the saved values, while cached passes live in the shared state and go when a
 * property changes. The later tests write materials to bytes and read them back, directly or
 * through a type tree, including older layouts and damaged data.
 */
#include "Runtime/shaders/Material.h"

#include "Runtime/math/ColorSpace.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/shaders/tests/RuntimeShaderTestSupport.h"
#include "Runtime/shaders/tests/ShaderTestSupport.h"
#include "Runtime/textures/Texture.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

// Materials: shared state copy-on-write, properties and their messages, gamma
// colours, pass caches, state hashes, instances, the stored form, and the mends of
// the pass and creation calls.

namespace
{
// Turns a name into the index that keys both the property sheets and the saved maps.
int32_t ID(const char* name)
{
    return FastPropertyName(name).index;
}

// The common one-pass shader of these tests. Several of them rely on its _Glossiness default of
// 0.5 to tell an untouched value from a changed one.
SerializedShader ColorShader(const char* name)
{
    SerializedShader form = RuntimeShaderTest::OnePassForm(name);
    AddColorProperty(form, "_Color", 1.0f, 1.0f, 1.0f, 1.0f);
    AddFloatProperty(form, "_Glossiness", 0.5f);
    return form;
}

// A 2D texture outside the registry with an instance id and an optional second device
// texture, as a render texture's depth texture.
class DepthTargetTexture : public Texture
{
public:
    // The object is not made by the engine's factory, so it has to get its instance id here. A
    // secondary id of 0 stands for having no second texture.
    explicit DepthTargetTexture(TextureID secondary) : m_Secondary(secondary) { Object::AssignNewInstanceID(this); }
    // These textures live on the stack, so the id must be withdrawn before the object goes, or a
    // lookup could reach dead memory.
    ~DepthTargetTexture() override { Object::UnregisterInstanceID(this); }
    int32_t GetDataWidth() const override { return 8; }
    int32_t GetDataHeight() const override { return 4; }
    int32_t GetDimension() const override { return kTexDim2D; }
    TextureID GetSecondaryTextureID() const override { return m_Secondary; }

private:
    TextureID m_Secondary;
};
} // namespace

class MaterialTest : public RuntimeShaderTest
{
};

TEST_F(MaterialTest, AHeldStateKeepsItsValuesAndTheNextAcquisitionSeesTheNewOnes)
{
    Material* material = MakeMaterial(Make(ColorShader("CopyOnWrite")));
    // This extra reference is what forces the copy: with a second holder, SetFloat may not write
    // into the state in place. Each acquisition needs its own Release.
    MaterialSharedState* held = material->AcquireSharedMaterialData();
    EXPECT_FLOAT_EQ(material->GetFloat(ID("_Glossiness")), 0.5f);
    material->SetFloat(ID("_Glossiness"), 0.25f);
    EXPECT_NE(material->GetSharedState(), held) << "the change made the state private";
    // Looks in the held state directly, since the material already answers from its new one. A
    // negative index means the property is absent.
    const int32_t index = held->properties.FindProperty(ID("_Glossiness"), kShaderPropFloat);
    ASSERT_GE(index, 0);
    EXPECT_FLOAT_EQ(held->properties.GetFloatAtIndex(index), 0.5f);
    held->Release();
    MaterialSharedState* fresh = material->AcquireSharedMaterialData();
    EXPECT_FLOAT_EQ(fresh->properties.GetFloatAtIndex(fresh->properties.FindProperty(ID("_Glossiness"), kShaderPropFloat)), 0.25f);
    fresh->Release();
    // The change has to reach the saved values too, because a rebuilt sheet takes its values from
    // there.
    EXPECT_FLOAT_EQ(material->GetSavedProperties().floats.at(ID("_Glossiness")), 0.25f);
}

// Invalidating drops the built sheet (a holder keeps its copy); the next user builds
// it again from the shader and the saved values.
TEST_F(MaterialTest, InvalidatedPropertiesAreDroppedAndBuiltAgainOnUse)
{
    Material* material = MakeMaterial(Make(ColorShader("Invalidated")));
    material->SetFloat(ID("_Glossiness"), 0.25f);
    MaterialSharedState* held = material->AcquireSharedMaterialData();
    material->InvalidateProperties();
    // GetSharedState hands out the state as it is, without building it, so the dropped sheet can
    // be observed. An acquisition or a property read would build it again.
    MaterialSharedState* state = material->GetSharedState();
    ASSERT_NE(state, nullptr);
    // The holder still needs the old sheet, so the material moves to a new, unbuilt state and the
    // held one is not cleared.
    EXPECT_NE(state, held);
    EXPECT_FALSE(state->IsBuilt());
    EXPECT_TRUE(state->properties.IsEmpty()) << "the sheet's memory goes with the invalidation";
    EXPECT_EQ(state->properties.GetValueByteCount(), 0u);
    EXPECT_FALSE(held->properties.IsEmpty());
    held->Release();
    // This read triggers the rebuild. The answer is the saved 0.25 and not the shader's default of
    // 0.5, so the saved values are applied over the defaults.
    EXPECT_FLOAT_EQ(material->GetFloat(ID("_Glossiness")), 0.25f);
    EXPECT_TRUE(material->GetSharedState()->IsBuilt());

    // The engine clean-up's pass over every material still found: the same for each.
    Material* other = MakeMaterial(Make(ColorShader("InvalidatedToo")));
    other->SetFloat(ID("_Glossiness"), 0.75f);
    // Starts the capture before the mass invalidation so that the final check covers both the
    // invalidation and the rebuilds after it.
    LogCapture log;
    Material::InvalidateAllMaterials();
    for (Material* each : {material, other})
    {
        EXPECT_FALSE(each->GetSharedState()->IsBuilt());
        EXPECT_TRUE(each->GetSharedState()->properties.IsEmpty());
    }
    EXPECT_FLOAT_EQ(material->GetFloat(ID("_Glossiness")), 0.25f);
    EXPECT_FLOAT_EQ(other->GetFloat(ID("_Glossiness")), 0.75f);
    EXPECT_EQ(log.Messages().size(), 0u);
}

TEST_F(MaterialTest, MissingPropertiesAreReportedOnlyForASupportedShader)
{
    Material* material = MakeMaterial(Make(ColorShader("Missing")));
    LogCapture log;
    EXPECT_EQ(material->GetFloat(ID("_Nope")), 0.0f);
    EXPECT_TRUE(log.HasMessage("Material doesn't have a float or range property '_Nope'"));
    float matrix[16];
    material->GetMatrix(ID("_NoMatrix"), matrix);
    EXPECT_TRUE(log.HasMessage("Material doesn't have a matrix property '_NoMatrix'"));
    // The output array is not initialized by the caller, so a failed lookup still has to fill it;
    // the first element is 1, as in an identity matrix.
    EXPECT_EQ(matrix[0], 1.0f);

    SerializedShader broken = ColorShader("Broken");
    // With just the vertex bit set the pass has no fragment program, which leaves the shader
    // unsupported.
    broken.m_SubShaders[0].m_Passes[0].m_ProgramMask = 1u << kPassProgramVertex;
    Material* unsupported = MakeMaterial(Make(broken));
    // Drops the messages gathered so far, so that the count below covers just the two failed
    // lookups.
    log.Clear();
    EXPECT_EQ(unsupported->GetFloat(ID("_Nope")), 0.0f);
    unsupported->GetMatrix(ID("_NoMatrix"), matrix);
    EXPECT_EQ(log.Messages().size(), 0u) << "an unsupported shader's materials answer defaults silently";
    EXPECT_EQ(matrix[0], 1.0f);
}

TEST_F(MaterialTest, GammaColoursAreStoredLinearAndReadBackInGamma)
{
    // The conversion takes place in linear colour space only; the scope object puts the former
    // setting back when the test ends.
    ScopedColorSpace linear(kLinearColorSpace);
    Material* material = MakeMaterial(Make(ColorShader("Gamma")));
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    material->SetColor(ID("_Color"), half);
    float color[4];
    material->GetColor(ID("_Color"), color);
    EXPECT_NEAR(color[0], 0.5f, 1e-5f);
    float stored[4];
    // GetVector returns the stored numbers without conversion, which exposes the linear value that
    // GetColor turns back to gamma.
    material->GetVector(ID("_Color"), stored);
    EXPECT_NEAR(stored[0], GammaToLinearSpace(0.5f), 1e-5f);
    EXPECT_EQ(stored[3], 1.0f) << "alpha is not converted";
    // The saved colour stays in gamma, as it was given. Saving the linear value would convert it
    // twice when the sheet is rebuilt.
    EXPECT_NEAR(material->GetSavedProperties().colors.at(ID("_Color")).r, 0.5f, 1e-6f);
}

TEST_F(MaterialTest, PassCachesReplayEvictTheLeastRecentAndAreBypassed)
{
    // Without a device that can record, there would be nothing to put in the cache.
    m_Device->canRecord = true;
    Material* material = MakeMaterial(Make(ColorShader("Cached")));
    ShaderPassContext& context = Context();
    EXPECT_EQ(material->SetPass(0, context, 0, true), 1);
    EXPECT_EQ(m_Device->recordings, 1);
    // Taken after the recording, so the next check shows that a replay sets the shader exactly
    // once.
    const int sets = m_Device->shaderSets;
    EXPECT_EQ(material->SetPass(0, context, 0, true), 1);
    EXPECT_EQ(m_Device->replays, 1) << "the second call replays the first recording";
    EXPECT_EQ(m_Device->shaderSets, sets + 1);
    EXPECT_EQ(m_Device->recordings, 1);

    // Five keyword sets: the first one's entry is replaced, a reused one survives.
    auto setWith = [&](const char* keyword) {
        // Starting from an empty set gives each call exactly one keyword, or none, and the reset
        // at the end keeps the shared context clean for the calls that follow.
        context.keywords.Reset();
        if (keyword != nullptr)
            context.keywords.Enable(GetShaderKeywordIndex(keyword));
        material->SetPass(0, context, 0, true);
        context.keywords.Reset();
    };
    setWith("CACHE_A");
    setWith("CACHE_B");
    setWith("CACHE_C");
    // The four slots now hold the empty set, A, B and C. This call replays the empty set from
    // above, so the count stays at 4, and the use makes A the least recent entry.
    setWith(nullptr);
    EXPECT_EQ(m_Device->recordings, 4);
    setWith("CACHE_D");
    EXPECT_EQ(m_Device->recordings, 5) << "CACHE_A's slot went to CACHE_D";
    // A lost its slot to D and must be recorded again, which in turn pushes out B, the oldest
    // entry now. The empty set is still there for the replay below.
    setWith("CACHE_A");
    EXPECT_EQ(m_Device->recordings, 6);
    const int replays = m_Device->replays;
    setWith(nullptr);
    EXPECT_EQ(m_Device->replays, replays + 1) << "the set used in between kept its slot";

    // Bypasses: no cache use, a state override and the graphics-jobs modes.
    const int recordings = m_Device->recordings;
    // The last argument turns the cache off for this one call.
    material->SetPass(0, context, 0, false);
    SetGfxThreadingMode(GfxThreadingMode(3));
    material->SetPass(0, context, 0, true);
    // The threading mode is global, so it goes back at once; otherwise the remaining calls would
    // bypass the cache as well.
    SetGfxThreadingMode(kGfxThreadingDirect);
    RenderStateOverride stateOverride;
    MaterialSharedState* state = material->AcquireSharedMaterialData();
    // Called on the state itself because SetPass takes no state override. A recording would not
    // know about the override, so neither a new recording nor a replay is allowed.
    state->ApplyPassCached(context, material->GetShader(), material->GetShader()->GetRuntimeShader()->GetSubShader(0).passes[0], 0, true,
        nullptr, nullptr, &stateOverride);
    state->Release();
    // The three calls must leave both counters alone: nothing recorded and nothing replayed.
    EXPECT_EQ(m_Device->recordings, recordings);
    EXPECT_EQ(m_Device->replays, replays + 1);

    // A property change releases the caches: the same call records anew.
    material->SetFloat(ID("_Glossiness"), 0.75f);
    material->SetPass(0, context, 0, true);
    EXPECT_EQ(m_Device->recordings, recordings + 1);
}

TEST_F(MaterialTest, APassWhoseStatesReadPropertiesIsNeverCached)
{
    m_Device->canRecord = true;
    SerializedShader form = ColorShader("StateRead");
    AddFloatProperty(form, "_Cull", 2.0f);
    // Naming a property makes the cull mode come from the material instead of from a constant in
    // the pass.
    form.m_SubShaders[0].m_Passes[0].m_State.culling.name.Init("_Cull");
    Material* material = MakeMaterial(Make(form));
    material->SetPass(0, Context(), 0, true);
    material->SetPass(0, Context(), 0, true);
    // Two equal calls would give a recording and a replay for an ordinary pass. Here a recording
    // would freeze the cull mode of the moment, so none is made.
    EXPECT_EQ(m_Device->recordings, 0);
    EXPECT_EQ(m_Device->lastRaster->sourceState.cullMode, 2);
    material->SetFloat(ID("_Cull"), 1.0f);
    material->SetPass(0, Context(), 0, true);
    EXPECT_EQ(m_Device->lastRaster->sourceState.cullMode, 1) << "the state key follows the property";
}

TEST_F(MaterialTest, CachesGoWhenTheirRuntimeShaderIsDestroyed)
{
    m_Device->canRecord = true;
    Shader* shader = Make(ColorShader("Rebuilt"));
    Material* material = MakeMaterial(shader);
    material->SetPass(0, Context(), 0, true);
    ASSERT_EQ(material->GetSharedState()->cachedPasses.size(), 1u);
    // Whatever runtime shader goes (a rebuild, a reset, a clean-up), its passes' memory
    // may come back as another pass: every material's caches go with it.
    RuntimeShader* spare = QUARN_NEW(RuntimeShader, kMemShader)();
    Shader::DestroyRuntimeShader(spare);
    // The spare shader has nothing to do with this material, yet its cache is emptied. A cache is
    // found by its pass, and a freed pass's address could be handed out again.
    EXPECT_EQ(material->GetSharedState()->cachedPasses.size(), 0u);
    material->SetPass(0, Context(), 0, true);
    EXPECT_EQ(m_Device->recordings, 2) << "the pass records anew";
}

TEST_F(MaterialTest, TheStateHashFollowsSavedValuesAndNotMatrices)
{
    Material* material = MakeMaterial(Make(ColorShader("Hash")));
    const uint32_t first = material->ComputeStateHash();
    const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    material->SetMatrix(ID("_SomeMatrix"), matrix);
    // Matrices are left out of the hash, so two materials that differ in a matrix alone hash the
    // same.
    EXPECT_EQ(material->ComputeStateHash(), first);
    material->SetFloat(ID("_Glossiness"), 0.9f);
    EXPECT_NE(material->ComputeStateHash(), first);

    // A material never awoken has no shared state: the hash makes one.
    Material* bare = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Hands the material to the fixture's object list, ahead of the objects already in it.
    m_Objects.insert(m_Objects.begin(), bare);
    ASSERT_EQ(bare->GetSharedState(), nullptr);
    // Called for its side effect; the returned hash does not matter here.
    bare->ComputeStateHash();
    EXPECT_NE(bare->GetSharedState(), nullptr);
}

TEST_F(MaterialTest, InstancesAreNamedAfterTheirSourceAndMadeOncePerOwner)
{
    Material* source = MakeMaterial(Make(ColorShader("Instanced")));
    source->SetName("Wood");
    Object* owner = Make(OnePassForm("Owner"));
    Object* otherOwner = Make(OnePassForm("OtherOwner"));
    Material* instance = Material::GetInstantiatedMaterial(source, owner, true);
    m_Objects.insert(m_Objects.begin(), instance);
    EXPECT_STREQ(instance->GetName(), "Wood (Instance)");
    // An instance that already belongs to this owner is returned as it is, so repeated calls do
    // not pile up copies.
    EXPECT_EQ(Material::GetInstantiatedMaterial(instance, owner, true), instance);
    // Another owner may not share the instance, so a copy of the copy is made, and its name gets
    // the suffix a second time.
    Material* twice = Material::GetInstantiatedMaterial(instance, otherOwner, true);
    m_Objects.insert(m_Objects.begin(), twice);
    EXPECT_STREQ(twice->GetName(), "Wood (Instance) (Instance)");
    EXPECT_EQ(Material::GetInstantiatedMaterial(source, nullptr, true), source) << "no owner and no instance: the material itself";
    EXPECT_FLOAT_EQ(twice->GetFloat(ID("_Glossiness")), 0.5f);
}

// The suffix goes after the whole name, however long: an instance's name is never cut.
TEST_F(MaterialTest, AnInstanceKeepsAllOfALongSourceName)
{
    Material* source = MakeMaterial(Make(ColorShader("LongNamed")));
    // Far longer than a typical fixed text buffer, so a name built in one would come back
    // shortened.
    const std::string longName(12000, 'w');
    source->SetName(longName.c_str());
    Material* instance = Material::GetInstantiatedMaterial(source, Make(OnePassForm("LongOwner")), true);
    m_Objects.insert(m_Objects.begin(), instance);
    EXPECT_EQ(std::string(instance->GetName()), longName + " (Instance)");
}

TEST_F(MaterialTest, PassesOutOfRangeAreReportedAndANullShaderMakesAnErrorShaderMaterial)
{
    Material* material = MakeMaterial(Make(ColorShader("Range")));
    material->SetName("Ranged");
    LogCapture log;
    EXPECT_EQ(material->SetPass(3, Context(), 0, true), -1);
    EXPECT_TRUE(log.HasMessage("Trying to access pass 3, but material 'Ranged' has only 1 passes."));
    EXPECT_EQ(material->SetPass(-1, Context(), 0, true), -1);
    EXPECT_EQ(material->GetPassName(-1), EngineString());
    // Starts at 7 so that the 0 below proves that the call writes the index even when it finds no
    // pass.
    int32_t passIndex = 7;
    EXPECT_EQ(material->GetShader()->GetShadowCasterPassToUse(5, passIndex), nullptr);
    EXPECT_EQ(passIndex, 0);

    // The error shader has to exist before a material is made without a shader, since that
    // material takes it as its own.
    Shader* error = MakeErrorShader();
    Material* fromNull = MakeMaterial(nullptr);
    EXPECT_EQ(fromNull->GetShader(), error);
    EXPECT_EQ(fromNull->GetShaderInstanceID(), error->GetInstanceID());
    EXPECT_EQ(fromNull->SetPass(0, Context(), 0, true), 1) << "it draws the error shader";

    // Without the default shaders a shader may have nothing to draw.
    Shader::UseErrorShader(nullptr);
    SerializedShader empty = ColorShader("AfterUnload");
    // No program bits at all: the one pass has nothing to draw with.
    empty.m_SubShaders[0].m_Passes[0].m_ProgramMask = 0;
    Material* orphan = MakeMaterial(Make(empty));
    Shader* broken = orphan->GetShader();
    EXPECT_EQ(broken->GetRuntimeShader(), nullptr);
    EXPECT_EQ(broken->GetActiveSubShaderIndex(), 0);
    EXPECT_EQ(broken->GetShadowCasterPassToUse(0, passIndex), nullptr);
    // Without a runtime shader, setting a pass fails with -1 and the pass count is 0, instead of
    // following a null pointer.
    EXPECT_EQ(orphan->SetPass(0, Context(), 0, true), -1);
    EXPECT_EQ(orphan->GetPassCount(), 0);
}

namespace
{
// The stored record of an older material: the sheet at version 2, property names as
// "FastPropertyName" records.
struct OldNameKey
{
    static const char* GetTypeString() { return "FastPropertyName"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) const
    {
        transfer.Transfer(name, "name");
    }
    bool operator<(const OldNameKey& other) const { return name < other.name; }
    // Mutable because map keys are const, while the transfer functions take their fields by
    // non-const reference.
    mutable EngineString name;
};

// A version-2 key record whose one field is not "name".
struct OldNamelessKey
{
    static const char* GetTypeString() { return "FastPropertyName"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) const
    {
        // The different field name is the point: a reader that asks the tree for "name" finds
        // nothing.
        transfer.Transfer(label, "label");
    }
    bool operator<(const OldNamelessKey& other) const { return label < other.label; }
    mutable EngineString label;
};

struct OldColor
{
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r");
        transfer.Transfer(g, "g");
        transfer.Transfer(b, "b");
        transfer.Transfer(a, "a");
    }
    float r = 0, g = 0, b = 0, a = 0;
};

template<class Key>
struct OldSheetOf
{
    static const char* GetTypeString() { return "QuarnPropertySheet"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version goes into the generated tree, which is how the reader knows that the keys
        // are records and need the older path.
        transfer.SetVersion(2);
        // Stays empty and is there to keep the field order. The value type does not matter, since
        // no entry is ever written.
        std::map<Key, int32_t> texEnvs;
        transfer.Transfer(texEnvs, "m_TexEnvs");
        transfer.Transfer(floats, "m_Floats");
        transfer.Transfer(colors, "m_Colors");
    }
    std::map<Key, float> floats;
    std::map<Key, OldColor> colors;
};

template<class Key>
struct OldMaterialOf
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The transfers below fix the order of the bytes, so they must stay in the order of the
        // stored layout.
        transfer.SetVersion(6);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(shader, "m_Shader");
        transfer.Transfer(keywords, "m_ShaderKeywords");
        transfer.Transfer(lightmapFlags, "m_LightmapFlags");
        transfer.Transfer(instancing, "m_EnableInstancingVariants");
        transfer.Transfer(doubleSided, "m_DoubleSidedGI");
        // The two flags before this take one byte each; the padding brings the queue back to a
        // four-byte boundary.
        transfer.Align();
        transfer.Transfer(queue, "m_CustomRenderQueue");
        transfer.Transfer(tags, "stringTagMap");
        transfer.Transfer(passes, "disabledShaderPasses");
        transfer.Align();
        transfer.Transfer(sheet, "m_SavedProperties");
    }
    EngineString name;
    ShaderReferenceByID shader;
    EngineString keywords;
    uint32_t lightmapFlags = 4;
    bool instancing = false;
    bool doubleSided = false;
    int32_t queue = -1;
    std::map<EngineString, EngineString> tags;
    std::vector<EngineString> passes;
    OldSheetOf<Key> sheet;
};
using OldMaterial = OldMaterialOf<OldNameKey>;
} // namespace

TEST_F(MaterialTest, SavedMapsAreWrittenInNameOrderAndReadBackEqualAndVersion2ReadsAsVersion3)
{
    SerializedShader form = OnePassForm("Stored");
    // Declared in neither alphabetical nor reverse order, so a map written in the order of name
    // indices would fail the checks below.
    AddFloatProperty(form, "_StoredZeta", 1.0f);
    AddFloatProperty(form, "_StoredAlpha", 2.0f);
    AddFloatProperty(form, "_StoredMid", 3.0f);
    Material* material = MakeMaterial(Make(form));
    material->SetOverrideTag(EngineString("RenderType"), EngineString("Opaque"));
    material->SetShaderPassEnabled(Tag("ShadowCaster"), false);
    const std::vector<uint8_t> bytes = WriteDirect(*material);
    const std::string text(bytes.begin(), bytes.end());
    const size_t alpha = text.find("_StoredAlpha");
    const size_t mid = text.find("_StoredMid");
    const size_t zeta = text.find("_StoredZeta");
    // Checking zeta alone is enough: npos is the largest size_t, so the two comparisons also fail
    // if alpha or mid is missing.
    ASSERT_NE(zeta, std::string::npos);
    EXPECT_LT(alpha, mid);
    EXPECT_LT(mid, zeta);

    Material* read = MakeMaterial(nullptr);
    ReadDirect(*read, bytes);
    EXPECT_EQ(read->GetSavedProperties().floats, material->GetSavedProperties().floats);
    EXPECT_EQ(read->GetOverrideTagValueID(Tag("RenderType")), Tag("Opaque"));
    EXPECT_FALSE(read->GetShaderPassEnabled(Tag("ShadowCaster")));

    // Version 2: keys as records, read through the stored tree into the same maps.
    OldMaterial old;
    old.name = "Old";
    old.sheet.floats[OldNameKey{EngineString("_StoredMid")}] = 3.0f;
    old.sheet.floats[OldNameKey{EngineString("_StoredAlpha")}] = 2.0f;
    OldColor color;
    color.r = 0.25f;
    old.sheet.colors[OldNameKey{EngineString("_OldColor")}] = color;
    // The old bytes do not describe themselves, so the tree made from the same object tells the
    // reader which fields they hold and in what order.
    const TypeTree tree = GenerateTree(old, "Material");
    const std::vector<uint8_t> oldBytes = WriteDirect(old);
    Material* upgraded = MakeMaterial(nullptr);
    // Fields are matched by name through the tree, so the key records end up as the plain name ids
    // that the current maps use.
    ReadThroughTree(*upgraded, "Material", tree, oldBytes);
    const MaterialSavedProperties& saved = upgraded->GetSavedProperties();
    ASSERT_EQ(saved.floats.size(), 2u);
    EXPECT_EQ(saved.floats.at(ID("_StoredAlpha")), 2.0f);
    EXPECT_EQ(saved.floats.at(ID("_StoredMid")), 3.0f);
    EXPECT_EQ(saved.colors.at(ID("_OldColor")).r, 0.25f);
}

// A version-2 key record without its "name" field names no property: its entry keeps
// the unset name id, and no name (the empty one included) is interned for it.
TEST_F(MaterialTest, AVersion2KeyWithoutItsNameInternsNoName)
{
    OldMaterialOf<OldNamelessKey> old;
    old.name = "Nameless";
    old.sheet.floats[OldNamelessKey{EngineString("_NotAName")}] = 5.0f;
    const TypeTree tree = GenerateTree(old, "Material");
    const std::vector<uint8_t> oldBytes = WriteDirect(old);
    Material* upgraded = MakeMaterial(nullptr);
    ReadThroughTree(*upgraded, "Material", tree, oldBytes);
    const MaterialSavedProperties& saved = upgraded->GetSavedProperties();
    ASSERT_EQ(saved.floats.size(), 1u);
    // -1 is the unset id. Interning an empty string instead would tie the value to a real, if
    // nameless, property.
    EXPECT_EQ(saved.floats.begin()->first, -1);
    // The value is still read, which shows that the unknown key field was skipped by its right
    // size.
    EXPECT_EQ(saved.floats.begin()->second, 5.0f);
}

namespace
{
// The node at the path of field names below the root; null when a name is missing.
TypeTreeIterator TreeNode(const TypeTree& tree, std::initializer_list<const char*> path)
{
    TypeTreeIterator node = tree.Root();
    for (const char* name : path)
    {
        TypeTreeIterator child = node.FirstChild();
        // Goes through the children at one level and takes the first with this name; a repeated
        // name further on is not seen.
        while (child && strcmp(child.GetName(), name) != 0)
            child = child.NextSibling();
        if (!child)
            return TypeTreeIterator();
        node = child;
    }
    return node;
}
} // namespace

TEST_F(MaterialTest, TheStoredTreeMarksReferencesAndMathNodes)
{
    Material* material = MakeMaterial(nullptr);
    const TypeTree tree = GenerateTree(*material, "Material");
    // The colour's flag sits on the value and its channels but not on the pair around them, and
    // the plain float value has none, so both sides of the marking are covered.
    const struct
    {
        std::initializer_list<const char*> path;
        const char* type;
        uint32_t flags;
    } cases[] = {
        {{"m_Shader", "m_FileID"}, "int", 0x800001},
        {{"m_Shader", "m_PathID"}, "SInt64", 0x800001},
        {{"m_SavedProperties", "m_TexEnvs", "Array", "data", "second"}, "QuarnTexEnv", 0},
        {{"m_SavedProperties", "m_TexEnvs", "Array", "data", "second", "m_Scale"}, "Vector2f", 0x200000},
        {{"m_SavedProperties", "m_TexEnvs", "Array", "data", "second", "m_Offset"}, "Vector2f", 0x200000},
        {{"m_SavedProperties", "m_Floats", "Array", "data", "second"}, "float", 0},
        {{"m_SavedProperties", "m_Colors", "Array", "data"}, "pair", 0},
        {{"m_SavedProperties", "m_Colors", "Array", "data", "second"}, "ColorRGBA", 0x200000},
        {{"m_SavedProperties", "m_Colors", "Array", "data", "second", "r"}, "float", 0x200001},
        {{"m_SavedProperties", "m_Colors", "Array", "data", "second", "a"}, "float", 0x200001},
    };
    for (const auto& c : cases)
    {
        const TypeTreeIterator node = TreeNode(tree, c.path);
        // An initializer_list has no back(), so the last field name is reached from the end. It
        // identifies the case in a failure message.
        const std::string where = *std::prev(c.path.end());
        ASSERT_TRUE(node) << where;
        EXPECT_STREQ(node.GetTypeName(), c.type) << where;
        // The alignment bits are the generator's; the field's own flags are compared.
        EXPECT_EQ(node->m_MetaFlag & ~0xC000u, c.flags) << where << " of " << c.type;
    }
}

TEST_F(MaterialTest, CutAndOverlongStoredMaterialsReadAsErrorsWithoutReadingPastTheData)
{
    const std::vector<uint8_t> stored = StoreFixtureMaterial({"Cut", 1, "KEYWORD", {{"_StoredAlpha", 0.5f}, {"_StoredBeta", 2.0f}},
        {{"_Color", {0.2f, 0.4f, 0.6f, 0.5f}}}});
    {
        Material* whole = MakeMaterial(nullptr);
        // Starts as true, so the false below proves that the reader reported a result; the cut
        // reads start from false for the same reason.
        bool outOfBounds = true;
        ReadDirect(*whole, stored, 0, false, &outOfBounds);
        EXPECT_FALSE(outOfBounds);
        EXPECT_EQ(whole->GetSavedProperties().floats.size(), 2u);
    }
    // Cut short: every length in turn.
    for (size_t length = 0; length < stored.size(); length += 3)
    {
        Material* cut = MakeMaterial(nullptr);
        bool outOfBounds = false;
        ReadDirect(*cut, std::vector<uint8_t>(stored.begin(), stored.begin() + long(length)), 0, false, &outOfBounds);
        EXPECT_TRUE(outOfBounds) << length;
    }
    // The float count past the data, and a name cut inside the sheet (version 3).
    const std::string text(stored.begin(), stored.end());
    const size_t firstFloat = text.find("_StoredAlpha");
    ASSERT_NE(firstFloat, std::string::npos);
    std::vector<uint8_t> counts = stored;
    // A stored name follows its four-byte length, and the first entry follows the map's four-byte
    // count, so the count begins eight bytes before the text.
    const size_t countAt = firstFloat - 8;
    uint32_t two = 0;
    memcpy(&two, &counts[countAt], 4);
    ASSERT_EQ(two, 2u) << "the m_Floats count before the first name's length";
    // The largest positive signed value: it is not rejected as negative, and a reader that
    // reserved or looped by it unchecked would run far past the data.
    const uint32_t huge = 0x7FFFFFFFu;
    memcpy(&counts[countAt], &huge, 4);
    Material* overlong = MakeMaterial(nullptr);
    bool outOfBounds = false;
    ReadDirect(*overlong, counts, 0, false, &outOfBounds);
    EXPECT_TRUE(outOfBounds);
    // Begins again from the good bytes so that the name's length is the one thing wrong; it lies
    // in the four bytes right before the text.
    std::vector<uint8_t> name = stored;
    const uint32_t longName = 4000;
    memcpy(&name[firstFloat - 4], &longName, 4);
    Material* cutName = MakeMaterial(nullptr);
    outOfBounds = false;
    ReadDirect(*cutName, name, 0, false, &outOfBounds);
    EXPECT_TRUE(outOfBounds);
}

TEST_F(MaterialTest, RenderTextureSecondaryRecordsTheTextureAndBindsOnlyASecondTexture)
{
    SerializedShader form = ColorShader("Secondary");
    SerializedProperty depth;
    depth.m_Name = "_DepthTex";
    depth.m_Type = kSerializedPropTexture;
    depth.m_DefTexture.m_TexDim = kTexDim2D;
    form.m_PropInfo.m_Props.push_back(depth);
    Material* material = MakeMaterial(Make(form));
    // Reads the device texture bound in the sheet, or -1 if the sheet has no such entry. The state
    // is released before returning, so that later changes are not made on a copy because of this
    // helper.
    const auto sheetID = [&](const char* name = "_DepthTex") {
        MaterialSharedState* state = material->AcquireSharedMaterialData();
        const int32_t index = state->properties.FindProperty(ID(name), kShaderPropTexture);
        const int32_t id = index >= 0 ? state->properties.GetTextureEntry(index).textureID : -1;
        state->Release();
        return id;
    };
    // The binding from the shader's default, kept so that the last comparison shows that 57 came
    // from the call.
    const int32_t declared = sheetID();

    DepthTargetTexture withDepth(57), colourOnly(0);
    ASSERT_NE(0, withDepth.GetInstanceID());
    material->SetTextureFromRenderTextureSecondary(ID("_DepthTex"), &withDepth);
    // The two places hold different ids: the saved entry names the texture object by its instance
    // id, while the sheet gets the device id of its second texture.
    EXPECT_EQ(withDepth.GetInstanceID(), material->GetSavedProperties().texEnvs.at(ID("_DepthTex")).texture);
    EXPECT_EQ(57, sheetID());

    // Without a second texture, or without a texture, only the saved entry changes.
    material->SetTextureFromRenderTextureSecondary(ID("_DepthTex"), &colourOnly);
    EXPECT_EQ(colourOnly.GetInstanceID(), material->GetSavedProperties().texEnvs.at(ID("_DepthTex")).texture);
    // With nothing to bind, the sheet keeps the earlier 57, although the saved entry now names
    // another texture.
    EXPECT_EQ(57, sheetID());
    material->SetTextureFromRenderTextureSecondary(ID("_DepthTex"), nullptr);
    EXPECT_EQ(0, material->GetSavedProperties().texEnvs.at(ID("_DepthTex")).texture);
    EXPECT_EQ(57, sheetID());
    EXPECT_NE(57, declared);

    // A name the shader does not declare gets no saved entry but is bound in the sheet.
    material->SetTextureFromRenderTextureSecondary(ID("_Undeclared"), &withDepth);
    // The saved map is limited to declared names here, so this binding is not stored with the
    // material and lives in the sheet alone.
    EXPECT_EQ(0u, material->GetSavedProperties().texEnvs.count(ID("_Undeclared")));
    EXPECT_EQ(57, sheetID("_Undeclared"));
}
