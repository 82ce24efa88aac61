/*
 * Checks a custom render texture through its public calls, with the global manager replaced by a
 * recorder that turns each call into a string. The fixture installs the recorder before a test
 * body runs, and deletes the test's objects before the earlier manager is put back. Tests
 * therefore clear the recorded calls just before the step under test and compare the whole list
 * after it. The zone tests go through a dirty flag: setting zones raises it, and a rebuild turns
 * the zones into parallel arrays plus batches and lowers it. The storage tests write a texture to
 * bytes, read those into a second one and compare.
 */
#include "Runtime/textures/CustomRenderTexture.h"

#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/Shader.h"
#include "Runtime/textures/CustomRenderTextureManager.h"
#include "Runtime/textures/tests/TextureTestSupport.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Every call a texture makes on the manager, as "call:instance id[:count]".
class RecordingCustomRenderTextureManager final : public CustomRenderTextureManager
{
public:
    // Left out of the record, so a per-frame update cannot upset a test that compares the whole
    // list.
    void Update(int32_t) override {}
    void Register(CustomRenderTexture& texture) override { Record("register", texture); }
    void Unregister(CustomRenderTexture& texture) override { Record("unregister", texture); }
    void UpdateTextureLists(CustomRenderTexture& texture) override { Record("refile", texture); }
    void RequestUpdate(CustomRenderTexture& texture, int32_t count) override
    {
        // Record must run first: it appends the entry that calls.back() then extends. A request
        // for 3 updates on instance 12 ends up as "update:12:3".
        Record("update", texture);
        calls.back() += ":" + std::to_string(count);
    }
    void RequestInitialization(CustomRenderTexture& texture) override { Record("initialize", texture); }

    // In call order. Tests compare it as a whole, so an extra or reordered call fails just as a
    // missing one does.
    std::vector<std::string> calls;

private:
    void Record(const char* call, const CustomRenderTexture& texture)
    {
        // The id is turned into text at the time of the call, so an entry stays readable after its
        // texture is deleted.
        calls.push_back(std::string(call) + ":" + std::to_string(texture.GetInstanceID()));
    }
};

// Owns the objects a test makes and swaps the global manager for the duration of one test. Objects
// that a test creates by other means must be deleted by that test.
class CustomRenderTextureTest : public TextureDeviceTest
{
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // Read before the next line overwrites it, since TearDown needs the earlier pointer to
        // restore it.
        m_Previous = GetCustomRenderTextureManagerPtr();
        SetCustomRenderTextureManager(&manager);
    }
    void TearDown() override
    {
        // Runs backwards so that materials go before the shader they use, which sits at the front
        // of the list. The recorder is still installed here, so whatever a texture calls on the
        // manager while being deleted reaches a live object.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DeleteObject(*it);
        SetCustomRenderTextureManager(m_Previous);
        TextureDeviceTest::TearDown();
    }
    // Returns a texture that has not been awakened by this helper; the fixture deletes it. The
    // setters may already have reached the manager, which is why callers clear the recorded calls
    // afterwards.
    CustomRenderTexture* Make(int32_t width = 256, int32_t height = 256, int32_t depth = 1)
    {
        auto* texture = NewTextureTestObject<CustomRenderTexture>();
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetVolumeDepth(depth);
        // The name appears word for word in the warning that the shader pass test expects.
        texture->SetName("Ripples");
        m_Objects.push_back(texture);
        return texture;
    }
    // A material on the two-pass forward shader.
    Material* MakeTwoPassMaterial()
    {
        Shader* shader = MakeFixtureShader(FixtureShaderKind::ForwardLit);
        // Goes to the front, not the back, because TearDown deletes from the back: the material
        // pushed below is then gone before its shader.
        m_Objects.insert(m_Objects.begin(), shader);
        Material* material = Material::CreateMaterial(shader, 61);
        material->SetName("Wave");
        m_Objects.push_back(material);
        return material;
    }
    std::string Id(const Object* object) const { return std::to_string(object->GetInstanceID()); }

    RecordingCustomRenderTextureManager manager;

private:
    CustomRenderTextureManager* m_Previous = nullptr;
    // Deleted from last to first, so an object must stand after the ones it depends on.
    std::vector<Object*> m_Objects;
};

// Builds a zone that spans the full depth in normalized space: centre 0.5 and size 1 cover 0 to 1
// in z. A pass of -1 stands for the texture's own shader pass. Rotation keeps its default, so
// tests that need one set it themselves.
UpdateZoneInfo Zone(float cx, float cy, float sx, float sy, int32_t pass = -1, bool needSwap = false)
{
    UpdateZoneInfo zone;
    zone.updateZoneCenter = Vector3f(cx, cy, 0.5f);
    zone.updateZoneSize = Vector3f(sx, sy, 1.0f);
    zone.passIndex = pass;
    zone.needSwap = needSwap;
    return zone;
}

void ReadTexture(CustomRenderTexture& texture, const std::vector<uint8_t>& stream)
{
    // A failed read is recorded but does not stop the caller, whose later checks then report what
    // was left unread.
    EXPECT_TRUE(ReadStoredObject(texture, stream));
}

// Reduces each batch to its pass and zone count so that a whole list compares in one check. The
// swap flag is dropped here and has to be checked separately.
std::vector<std::pair<int32_t, int32_t>> Batches(const CustomRenderTexture& texture)
{
    std::vector<std::pair<int32_t, int32_t>> batches;
    for (const UpdateZoneBatch& batch : texture.GetUpdateBatches())
        batches.emplace_back(batch.passIndex, batch.count);
    return batches;
}

// Compares with a small tolerance because shifted centres such as 0.95 - 1 are not exact in float.
void ExpectVector(const Vector4f& expected, const Vector4f& actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-5f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-5f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-5f) << what;
    EXPECT_NEAR(expected.w, actual.w, 1e-5f) << what;
}
} // namespace

TEST_F(CustomRenderTextureTest, TheClassIsRegisteredAndANewTextureHasTheDefaults)
{
    const TypeRecord* type = FindTypeByClassID(86);
    // Compares addresses: the registry must hand back the class's own record, not an equal copy.
    // The assert also guards the reads through the pointer below.
    ASSERT_EQ(&CustomRenderTexture::s_TypeRecord, type);
    EXPECT_STREQ("CustomRenderTexture", type->className);
    EXPECT_STREQ("Core", type->module);
    EXPECT_EQ(&RenderTexture::s_TypeRecord, type->base);
    EXPECT_TRUE(type->isSealed);

    CustomRenderTexture* texture = Make();
    EXPECT_EQ(0, texture->GetMaterialID());
    EXPECT_EQ(0u, texture->GetShaderPass());
    EXPECT_EQ(kCustomRenderTextureInitTextureOrColor, texture->GetInitializationSource());
    EXPECT_EQ(kCustomRenderTextureUpdateOnRequest, texture->GetInitializationMode());
    EXPECT_EQ(kCustomRenderTextureUpdateOnce, texture->GetUpdateMode());
    EXPECT_EQ(ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f), texture->GetInitializationColor());
    EXPECT_EQ(0xFFFFFFFFu, texture->GetCubemapFaceMask());
    EXPECT_EQ(kCustomRenderTextureZoneNormalized, texture->GetUpdateZoneSpace());
    EXPECT_FALSE(texture->GetDoubleBuffered());
    EXPECT_FALSE(texture->GetWrapUpdateZones());
    // Starting dirty is what lets the first rebuild produce a zone for a texture whose zone list
    // was never set.
    EXPECT_TRUE(texture->AreUpdateZonesDirty());
    EXPECT_TRUE(texture->GetUpdateZones().empty());

    // The default zone covers the whole texture in normalized space, since 0.5 plus or minus half
    // of 1 gives 0 to 1 on each axis.
    const UpdateZoneInfo zone;
    EXPECT_EQ(Vector3f(0.5f, 0.5f, 0.5f), zone.updateZoneCenter);
    EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), zone.updateZoneSize);
    EXPECT_EQ(-1, zone.passIndex);
    EXPECT_FALSE(zone.needSwap);
}

TEST_F(CustomRenderTextureTest, AwakeDropsTheDepthBufferEntersTheTextureIdAndRegisters)
{
    CustomRenderTexture* texture = Make();
    // Gives the texture a non-zero depth format first; otherwise the 0 expected after Awake would
    // prove nothing.
    texture->SetDepthFormat(2);
    manager.calls.clear();
    texture->Awake();
    EXPECT_EQ(0, texture->GetDepthFormat());
    EXPECT_EQ(texture, TextureIdMap::Find(texture->GetTextureID()));
    EXPECT_EQ(std::vector<std::string>{"register:" + Id(texture)}, manager.calls);

    manager.calls.clear();
    // Cleanup alone must take the texture off the manager, without waiting for the object to be
    // deleted.
    texture->CleanupOnMainThread();
    EXPECT_EQ(std::vector<std::string>{"unregister:" + Id(texture)}, manager.calls);
}

TEST_F(CustomRenderTextureTest, SettersStoreNewValuesAndRefileOnlyTheSettingsThatDecideTheLists)
{
    Material* material = MakeTwoPassMaterial();
    struct Case
    {
        const char* name;
        // Called twice on one texture, so it must set the same value each time.
        std::function<void(CustomRenderTexture&)> set;
        bool refiles;
        bool clearsStateHash;
    };
    // Each value differs from the default of a new texture. A value equal to the default would
    // make the first call a no-op, and a row that expects a refile would fail.
    const Case cases[] = {
        {"material", [&](CustomRenderTexture& t) { t.SetMaterial(material->GetInstanceID()); }, true, false},
        {"update mode", [](CustomRenderTexture& t) { t.SetUpdateMode(kCustomRenderTextureUpdateContinuous); }, true, false},
        {"initialization mode", [](CustomRenderTexture& t) { t.SetInitializationMode(kCustomRenderTextureUpdateOnce); }, true, false},
        {"initialization colour", [](CustomRenderTexture& t) { t.SetInitializationColor(ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f)); }, true,
            false},
        {"face mask", [](CustomRenderTexture& t) { t.SetCubemapFaceMask(5); }, true, false},
        {"initialization source", [](CustomRenderTexture& t) { t.SetInitializationSource(kCustomRenderTextureInitMaterialPass); }, false,
            true},
        {"initialization texture", [](CustomRenderTexture& t) { t.SetInitializationTexture(1234); }, false, true},
        {"wrap", [](CustomRenderTexture& t) { t.SetWrapUpdateZones(true); }, false, false},
        {"zone space", [](CustomRenderTexture& t) { t.SetUpdateZoneSpace(kCustomRenderTextureZonePixel); }, false, false},
        {"double buffer", [](CustomRenderTexture& t) { t.SetDoubleBuffered(true); }, false, false},
    };
    for (const Case& c : cases)
    {
        // A new texture for each row keeps one setter's change from hiding or causing another's.
        CustomRenderTexture* texture = Make();
        manager.calls.clear();
        c.set(*texture);
        EXPECT_EQ(c.refiles ? 1u : 0u, manager.calls.size()) << c.name;
        if (c.refiles)
        {
            EXPECT_EQ("refile:" + Id(texture), manager.calls[0]) << c.name;
        }
        // The same value again: nothing changes and nothing is refiled.
        manager.calls.clear();
        c.set(*texture);
        EXPECT_TRUE(manager.calls.empty()) << c.name;
    }
    CustomRenderTexture* texture = Make();
    // The setter raises a negative period to 0 at once, unlike reading from a stream, which keeps
    // it until the consistency check.
    texture->SetUpdatePeriod(-3.0f);
    EXPECT_EQ(0.0f, texture->GetUpdatePeriod());
    texture->SetUpdatePeriod(0.5f);
    EXPECT_EQ(0.5f, texture->GetUpdatePeriod());
}

TEST_F(CustomRenderTextureTest, AShaderPassIsCheckedAgainstTheMaterialsPasses)
{
    TextureLogCapture log;
    CustomRenderTexture* texture = Make();
    // With no material there is no pass count to compare with, so even 7 is stored and nothing is
    // logged.
    texture->SetShaderPass(7);
    EXPECT_EQ(7u, texture->GetShaderPass()) << "no material to check against";
    EXPECT_TRUE(log.Messages().empty());

    Material* material = MakeTwoPassMaterial();
    // Two passes make 0 and 1 the valid indices, so 1 below is the last good one and 3 is out of
    // range.
    ASSERT_EQ(2, material->GetPassCount());
    texture->SetMaterial(material->GetInstanceID());
    texture->SetShaderPass(1);
    EXPECT_EQ(1u, texture->GetShaderPass());
    // An index out of range falls back to 0 and is not clamped to the last pass, 1.
    texture->SetShaderPass(3);
    EXPECT_EQ(0u, texture->GetShaderPass());
    ASSERT_EQ(1u, log.Messages().size());
    EXPECT_EQ("Trying to set a non existing pass 3 on material Wave for Custom Render Texture Ripples. Setting pass to 0 instead.",
        log.Messages()[0]);
    // The warning carries the texture's id, not the material's, although its text names both.
    EXPECT_EQ(texture->GetInstanceID(), log.Objects()[0]);
}

TEST_F(CustomRenderTextureTest, AnInitializationMaterialThatResolvesClearsTheTextureAndWhitensTheColour)
{
    Material* material = MakeTwoPassMaterial();
    const ColorRGBA red(1.0f, 0.0f, 0.0f, 1.0f);
    struct Case
    {
        const char* name;
        int32_t id;
        bool resolves;
    };
    // Covers the three outcomes of a lookup: an id that finds the material, the null id 0, and a
    // non-zero id that finds nothing.
    const Case cases[] = {{"resolving", material->GetInstanceID(), true}, {"none", 0, false}, {"missing", 987654, false}};
    for (const Case& c : cases)
    {
        CustomRenderTexture* texture = Make();
        texture->SetInitializationTexture(4321);
        texture->SetInitializationColor(red);
        // Stores some other id first, because setting an unchanged value does nothing. For the row
        // with id 0 that is 1, for the others 0.
        texture->SetInitializationMaterial(c.id == 0 ? 1 : 0);
        manager.calls.clear();
        texture->SetInitializationMaterial(c.id);
        // The id is kept even when no material is found; only the reset of texture and colour
        // depends on the lookup.
        EXPECT_EQ(c.id, texture->GetInitializationMaterialID()) << c.name;
        EXPECT_EQ(c.resolves ? 0 : 4321, texture->GetInitializationTextureID()) << c.name;
        EXPECT_EQ(c.resolves ? ColorRGBA::white : red, texture->GetInitializationColor()) << c.name;
        EXPECT_EQ(std::vector<std::string>{"refile:" + Id(texture)}, manager.calls) << c.name;
        // Choosing the material pass as source is not enough: with id 0 or 987654 the texture
        // still reports that it uses no initialization material.
        texture->SetInitializationSource(kCustomRenderTextureInitMaterialPass);
        EXPECT_EQ(c.resolves, texture->UsesInitializationMaterial()) << c.name;
    }
}

TEST_F(CustomRenderTextureTest, ZoneListsAndScriptRequestsReachTheTextureAndTheManager)
{
    CustomRenderTexture* texture = Make();
    // Lowers the dirty flag a new texture starts with, so that the flag seen after SetUpdateZones
    // must come from that call.
    texture->RebuildUpdateZoneBatches();
    ASSERT_FALSE(texture->AreUpdateZonesDirty());
    const UpdateZoneInfo zones[] = {Zone(0.25f, 0.5f, 0.1f, 0.2f, 1, true), Zone(0.75f, 0.5f, 0.3f, 0.4f)};
    texture->SetUpdateZones(zones, 2);
    EXPECT_TRUE(texture->AreUpdateZonesDirty());
    ASSERT_EQ(2u, texture->GetUpdateZones().size());
    EXPECT_EQ(0, memcmp(zones, texture->GetUpdateZones().data(), sizeof(zones)));
    // Lowers the flag again, for the same reason, before clearing is tested.
    texture->RebuildUpdateZoneBatches();
    texture->ClearUpdateZones();
    EXPECT_TRUE(texture->AreUpdateZonesDirty());
    EXPECT_TRUE(texture->GetUpdateZones().empty());

    manager.calls.clear();
    texture->RequestUpdate(3);
    texture->RequestInitialization();
    EXPECT_EQ((std::vector<std::string>{"update:" + Id(texture) + ":3", "initialize:" + Id(texture)}), manager.calls);
}

TEST_F(CustomRenderTextureTest, TheStoredFieldsRoundTripWithZonesOf36Bytes)
{
    CustomRenderTexture* texture = Make(64, 32);
    // The size without zones is the baseline. The fields changed below are fixed in size, so any
    // growth comes from the zone array.
    const std::vector<uint8_t> empty = WriteStoredObject(*texture);

    Material* material = MakeTwoPassMaterial();
    // The material comes before the pass, because the pass is checked against it; with two passes,
    // 1 is accepted.
    texture->SetMaterial(material->GetInstanceID());
    texture->SetShaderPass(1);
    texture->SetInitializationSource(kCustomRenderTextureInitMaterialPass);
    // No material is found under 77, so it does not reset the colour and texture. These are also
    // set after it, as a material that did resolve would replace them with white and 0.
    texture->SetInitializationMaterial(77);
    texture->SetInitializationColor(ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f));
    texture->SetInitializationTexture(88);
    texture->SetUpdateMode(kCustomRenderTextureUpdateContinuous);
    texture->SetInitializationMode(kCustomRenderTextureUpdateOnce);
    texture->SetUpdatePeriod(0.5f);
    texture->SetCubemapFaceMask(5);
    texture->SetDoubleBuffered(true);
    texture->SetWrapUpdateZones(true);
    const UpdateZoneInfo zone = Zone(0.1f, 0.2f, 0.3f, 0.4f, 1, true);
    texture->SetUpdateZones(&zone, 1);
    const std::vector<uint8_t> bytes = WriteStoredObject(*texture);
    // One zone takes 36 bytes: centre 12, size 12, rotation 4, pass 4, swap flag 1 and 3 of
    // padding.
    EXPECT_EQ(empty.size() + 36, bytes.size());

    // Made at 256 by 256, so the width of 64 checked below can only come from the stream.
    CustomRenderTexture* read = Make();
    ReadTexture(*read, bytes);
    EXPECT_EQ(material->GetInstanceID(), read->GetMaterialID());
    EXPECT_EQ(1u, read->GetShaderPass());
    EXPECT_EQ(kCustomRenderTextureInitMaterialPass, read->GetInitializationSource());
    EXPECT_EQ(77, read->GetInitializationMaterialID());
    EXPECT_EQ(ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f), read->GetInitializationColor());
    EXPECT_EQ(88, read->GetInitializationTextureID());
    EXPECT_EQ(kCustomRenderTextureUpdateContinuous, read->GetUpdateMode());
    EXPECT_EQ(kCustomRenderTextureUpdateOnce, read->GetInitializationMode());
    EXPECT_EQ(0.5f, read->GetUpdatePeriod());
    EXPECT_EQ(5u, read->GetCubemapFaceMask());
    EXPECT_TRUE(read->GetDoubleBuffered());
    EXPECT_TRUE(read->GetWrapUpdateZones());
    ASSERT_EQ(1u, read->GetUpdateZones().size());
    // Stops after 12 + 12 + 4 + 4 + 1 = 33 bytes, the end of the swap flag, since the 3 padding
    // bytes after it carry no value.
    EXPECT_EQ(0, memcmp(&zone, read->GetUpdateZones().data(), 33));
    EXPECT_EQ(64, read->GetWidth());
    // Writing the copy again must give the same bytes, which also covers stored fields that have
    // no check of their own above.
    EXPECT_EQ(bytes, WriteStoredObject(*read));

    // The last fields in their stored order: the shader pass twelfth, the initialisation
    // mode after the update mode.
    TypeTree tree;
    TypeTreeGenerateTransfer generate(tree, 0, texture, int32_t(sizeof(CustomRenderTexture)));
    texture->VirtualTransfer(generate);
    EXPECT_STREQ("Base", tree.Root().GetName());
    EXPECT_STREQ("CustomRenderTexture", tree.Root().GetTypeName());
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.emplace_back(child.GetName());
    // The order matters as much as the names, because fields are stored one after another in this
    // sequence. Inherited fields come first, so the comparison takes the last 15 names.
    const std::vector<std::string> own = {"m_Material", "m_InitSource", "m_InitMaterial", "m_InitColor", "m_InitTexture", "m_UpdateMode",
        "m_InitializationMode", "m_UpdateZoneSpace", "m_CurrentUpdateZoneSpace", "m_UpdateZones", "m_UpdatePeriod", "m_ShaderPass",
        "m_CubemapFaceMask", "m_DoubleBuffered", "m_WrapUpdateZones"};
    // Keeps names.end() - own.size() from pointing before the start of the list.
    ASSERT_GE(names.size(), own.size());
    EXPECT_EQ(own, std::vector<std::string>(names.end() - own.size(), names.end()));
    TypeTreeIterator element = FindTypeTreeChildByPath(tree.Root(), "m_UpdateZones").ArrayElement();
    ASSERT_TRUE(element);
    EXPECT_STREQ("UpdateZoneInfo", element.GetTypeName());
    EXPECT_STREQ("PPtr<Material>", FindTypeTreeChildByPath(tree.Root(), "m_InitMaterial").GetTypeName());
    EXPECT_STREQ("PPtr<Texture>", FindTypeTreeChildByPath(tree.Root(), "m_InitTexture").GetTypeName());
    EXPECT_STREQ("ColorRGBA", FindTypeTreeChildByPath(tree.Root(), "m_InitColor").GetTypeName());
}

TEST_F(CustomRenderTextureTest, TheConsistencyCheckClampsThePeriodAndConvertsZonesIntoTheRequestedSpace)
{
    // A file storing a period of -2 and zones whose requested space (Pixel) differs
    // from the space they are stored in (Normalized): made by patching a written one.
    CustomRenderTexture* texture = Make(200, 100);
    // The two modes and the two space fields are stored in a row, followed by the zone count. The
    // values chosen here make that run 2, 1, 1, 1, 1, which the patch below searches for.
    texture->SetUpdateMode(kCustomRenderTextureUpdateOnRequest);
    texture->SetInitializationMode(kCustomRenderTextureUpdateContinuous);
    texture->SetUpdateZoneSpace(kCustomRenderTextureZonePixel);
    UpdateZoneInfo zone = Zone(0.5f, 0.25f, 0.1f, 0.1f);
    zone.updateZoneCenter.z = 0.0f;
    texture->SetUpdateZones(&zone, 1);
    texture->SetUpdatePeriod(0.125f);
    std::vector<uint8_t> bytes = WriteStoredObject(*texture);
    // Finds the first run of consecutive 32-bit values equal to the given ones and overwrites the
    // one at index. A failed assert leaves only the lambda, so the test carries on with unpatched
    // bytes.
    const auto patch = [&bytes](const std::vector<int32_t>& find, size_t index, int32_t value) {
        std::vector<uint8_t> pattern(find.size() * 4);
        memcpy(pattern.data(), find.data(), pattern.size());
        auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
        ASSERT_NE(bytes.end(), at);
        memcpy(&*at + index * 4, &value, 4);
    };
    // Index 3 is the space the zones are stored in. Setting it to 0 makes it Normalized, while
    // index 2 still asks for Pixel.
    patch({2, 1, 1, 1, 1}, 3, 0);
    // The setter would turn -2 into 0, so the negative period has to be written into the bytes.
    // The search looks for 0.125 by its bit pattern, which none of the zone values set above
    // shares.
    float period = 0.125f, negative = -2.0f;
    int32_t periodBits, negativeBits;
    memcpy(&periodBits, &period, 4);
    memcpy(&negativeBits, &negative, 4);
    patch({periodBits}, 0, negativeBits);

    CustomRenderTexture* read = Make(200, 100);
    ReadTexture(*read, bytes);
    // Reading takes the values as stored; clamping and conversion wait for CheckConsistency.
    EXPECT_EQ(-2.0f, read->GetUpdatePeriod());
    EXPECT_EQ(kCustomRenderTextureZoneNormalized, read->GetCurrentUpdateZoneSpace());
    // Lowers the dirty flag, so that finding it raised later shows the conversion did it.
    read->RebuildUpdateZoneBatches();
    manager.calls.clear();
    read->CheckConsistency();
    EXPECT_EQ(std::vector<std::string>{"refile:" + Id(read)}, manager.calls);
    EXPECT_EQ(0.0f, read->GetUpdatePeriod());
    EXPECT_TRUE(read->AreUpdateZonesDirty());
    EXPECT_EQ(kCustomRenderTextureZonePixel, read->GetUpdateZoneSpace());
    EXPECT_EQ(kCustomRenderTextureZonePixel, read->GetCurrentUpdateZoneSpace());
    ASSERT_EQ(1u, read->GetUpdateZones().size());
    // The centre is scaled by the 200 by 100 size: 0.5 * 200 = 100 and 0.25 * 100 = 25. The size
    // 0.1 becomes 20 and 10, and depth 1 leaves z alone.
    EXPECT_EQ(Vector3f(100.0f, 25.0f, 0.0f), read->GetUpdateZones()[0].updateZoneCenter);
    EXPECT_EQ(Vector3f(20.0f, 10.0f, 1.0f), read->GetUpdateZones()[0].updateZoneSize);
    // Once converted, a second check converts nothing more.
    read->CheckConsistency();
    // A second conversion would scale 100 by 200 again and give 20000.
    EXPECT_EQ(Vector3f(100.0f, 25.0f, 0.0f), read->GetUpdateZones()[0].updateZoneCenter);

    // The setter converts at once, both ways.
    read->SetUpdateZoneSpace(kCustomRenderTextureZoneNormalized);
    EXPECT_EQ(kCustomRenderTextureZoneNormalized, read->GetCurrentUpdateZoneSpace());
    EXPECT_FLOAT_EQ(0.5f, read->GetUpdateZones()[0].updateZoneCenter.x);
    EXPECT_FLOAT_EQ(0.25f, read->GetUpdateZones()[0].updateZoneCenter.y);
    EXPECT_FLOAT_EQ(0.1f, read->GetUpdateZones()[0].updateZoneSize.x);
}

TEST_F(CustomRenderTextureTest, ScriptCreatedTexturesFollowTheirReadWriteMode)
{
    struct Case
    {
        // Mode 1 gives linear, mode 2 gives sRGB, and mode 0 follows the active colour space.
        int32_t mode;
        ActiveColorSpaceQuery colorSpace;
        bool sRGB;
    };
    const ActiveColorSpaceQuery linear = [] { return int(kLinearColorSpace); };
    const ActiveColorSpaceQuery gamma = [] { return int(kGammaColorSpace); };
    // Modes 1 and 2 are each paired with the colour space under which mode 0 gives the opposite
    // flag, so the two forced modes cannot pass by following it.
    for (const Case& c : {Case{1, linear, false}, Case{2, gamma, true}, Case{0, gamma, false}, Case{0, linear, true}})
    {
        SetActiveColorSpaceQuery(c.colorSpace);
        manager.calls.clear();
        CustomRenderTexture* texture = CustomRenderTexture::CreateForScript(c.mode);
        ASSERT_NE(nullptr, texture);
        // Expects a negative id, as the arguments read 0 > id.
        EXPECT_GT(0, texture->GetInstanceID());
        EXPECT_NE(0u, texture->GetFlags() & kRTFlagScriptCreated);
        EXPECT_EQ(c.sRGB, (texture->GetFlags() & kRTFlagSRGB) != 0) << c.mode;
        EXPECT_EQ(0, texture->GetDepthFormat());
        EXPECT_EQ(std::vector<std::string>{"register:" + Id(texture)}, manager.calls);
        // This texture was not made by the fixture's helper, so TearDown does not know of it.
        DeleteObject(texture);
    }
    // The query is global and would otherwise carry over into later tests.
    SetActiveColorSpaceQuery(nullptr);
}

TEST_F(CustomRenderTextureTest, ZonesBecomeDrawnArraysInBatchesOfAtMost16SharingAPass)
{
    struct Case
    {
        const char* name;
        std::vector<UpdateZoneInfo> zones;
        // The pass that a zone with -1 resolves to when neighbours are compared.
        uint32_t shaderPass;
        std::vector<std::pair<int32_t, int32_t>> batches;
        std::vector<bool> swaps;
    };
    const UpdateZoneInfo plain = Zone(0.5f, 0.5f, 0.1f, 0.1f);
    // 40 equal zones split as 16 + 16 + 8. With texture pass 2, the passes -1, 2, -1 all resolve
    // to 2, so the three zones share one batch, which keeps the -1 of its first zone. With texture
    // pass 0 they differ and give three batches; equal zones are not gathered across the one
    // between them. A zone that needs a swap closes the current batch and opens one that later
    // zones may join, hence counts 1 and 2.
    const std::vector<Case> cases = {
        {"40 zones", std::vector<UpdateZoneInfo>(40, plain), 0, {{-1, 16}, {-1, 16}, {-1, 8}}, {false, false, false}},
        {"default pass agrees", {plain, Zone(0.5f, 0.5f, 0.1f, 0.1f, 2), plain}, 2, {{-1, 3}}, {false}},
        {"passes differ", {plain, Zone(0.5f, 0.5f, 0.1f, 0.1f, 2), plain}, 0, {{-1, 1}, {2, 1}, {-1, 1}}, {false, false, false}},
        {"swap starts a batch", {plain, Zone(0.5f, 0.5f, 0.1f, 0.1f, -1, true), plain}, 0, {{-1, 1}, {-1, 2}}, {false, true}},
        {"swap first", {Zone(0.5f, 0.5f, 0.1f, 0.1f, 3, true), Zone(0.5f, 0.5f, 0.1f, 0.1f, 3)}, 0, {{3, 2}}, {true}},
    };
    for (const Case& c : cases)
    {
        CustomRenderTexture* texture = Make();
        // No material is set, so pass 2 is stored unchecked. It is set before the rebuild because
        // the batches depend on it.
        texture->SetShaderPass(c.shaderPass);
        texture->SetUpdateZones(c.zones.data(), c.zones.size());
        texture->RebuildUpdateZoneBatches();
        EXPECT_FALSE(texture->AreUpdateZonesDirty()) << c.name;
        EXPECT_EQ(c.batches, Batches(*texture)) << c.name;
        std::vector<bool> swaps;
        for (const UpdateZoneBatch& batch : texture->GetUpdateBatches())
            swaps.push_back(batch.needSwap);
        EXPECT_EQ(c.swaps, swaps) << c.name;
        ASSERT_EQ(c.zones.size(), texture->GetZonePrimitiveIDs().size()) << c.name;
        ASSERT_EQ(c.zones.size(), texture->GetZoneCenters().size()) << c.name;
        ASSERT_EQ(c.zones.size(), texture->GetZoneSizesAndRotations().size()) << c.name;
        // Each id is the index of the source zone and keeps counting across batches, not
        // restarting at 0 in each.
        for (size_t i = 0; i < c.zones.size(); ++i)
            EXPECT_EQ(float(i), texture->GetZonePrimitiveIDs()[i]) << c.name;
    }

    // Clean zones are not rebuilt: a changed shader pass keeps the old batches.
    CustomRenderTexture* texture = Make();
    const std::vector<UpdateZoneInfo> zones = {plain, Zone(0.5f, 0.5f, 0.1f, 0.1f, 2)};
    texture->SetUpdateZones(zones.data(), zones.size());
    texture->RebuildUpdateZoneBatches();
    // A rebuild under pass 2 would merge the zones into one batch of two. Changing the pass does
    // not raise the dirty flag, so two batches of one remain.
    texture->SetShaderPass(2);
    texture->RebuildUpdateZoneBatches();
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{-1, 1}, {2, 1}}), Batches(*texture));
}

TEST_F(CustomRenderTextureTest, WithoutZonesOneZoneCoversTheWholeTexture)
{
    CustomRenderTexture* texture = Make(256, 128);
    texture->RebuildUpdateZoneBatches();
    ASSERT_EQ(1u, texture->GetZoneCenters().size());
    ExpectVector(Vector4f(0.5f, 0.5f, 0.5f, 0.0f), texture->GetZoneCenters()[0], "normalized centre");
    ExpectVector(Vector4f(1.0f, 1.0f, 1.0f, 0.0f), texture->GetZoneSizesAndRotations()[0], "normalized size");
    EXPECT_EQ(0.0f, texture->GetZonePrimitiveIDs()[0]);
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{-1, 1}}), Batches(*texture));

    // Changing the space raises the dirty flag even without zones; otherwise the next rebuild
    // would keep the normalized values. The whole-texture zone then has centre 256 / 2 = 128 and
    // 128 / 2 = 64.
    texture->SetUpdateZoneSpace(kCustomRenderTextureZonePixel);
    texture->RebuildUpdateZoneBatches();
    ASSERT_EQ(1u, texture->GetZoneCenters().size());
    ExpectVector(Vector4f(128.0f, 64.0f, 0.5f, 0.0f), texture->GetZoneCenters()[0], "pixel centre");
    ExpectVector(Vector4f(256.0f, 128.0f, 1.0f, 0.0f), texture->GetZoneSizesAndRotations()[0], "pixel size");
}

TEST_F(CustomRenderTextureTest, WrappedZonesAddCopiesShiftedAcrossTheEdgesTheyCross)
{
    struct Case
    {
        const char* name;
        int32_t space;
        UpdateZoneInfo zone;
        std::vector<std::pair<float, float>> centres;
    };
    // A zone at 0.95 with size 0.2 reaches 1.05, so a copy appears one texture width to the left,
    // at -0.05. A zone over a corner gives four entries in a fixed order: the original, shifted in
    // x, shifted in y, shifted in both. In pixels the shift is the texture size: 250 + 16 passes
    // 256, so the copy sits at 250 - 256 = -6.
    const Case cases[] = {
        {"right edge", kCustomRenderTextureZoneNormalized, Zone(0.95f, 0.5f, 0.2f, 0.2f), {{0.95f, 0.5f}, {-0.05f, 0.5f}}},
        {"left and top", kCustomRenderTextureZoneNormalized, Zone(0.02f, 0.98f, 0.1f, 0.1f),
            {{0.02f, 0.98f}, {1.02f, 0.98f}, {0.02f, -0.02f}, {1.02f, -0.02f}}},
        {"bottom and right", kCustomRenderTextureZoneNormalized, Zone(0.99f, 0.01f, 0.1f, 0.1f),
            {{0.99f, 0.01f}, {-0.01f, 0.01f}, {0.99f, 1.01f}, {-0.01f, 1.01f}}},
        {"inside, pixels", kCustomRenderTextureZonePixel, Zone(128.0f, 128.0f, 32.0f, 32.0f), {{128.0f, 128.0f}}},
        {"right edge, pixels", kCustomRenderTextureZonePixel, Zone(250.0f, 128.0f, 32.0f, 32.0f), {{250.0f, 128.0f}, {-6.0f, 128.0f}}},
    };
    for (const Case& c : cases)
    {
        CustomRenderTexture* texture = Make(256, 256);
        // Must come before the zones are set, because the setter converts zones already present
        // and would scale the pixel values of the case.
        texture->SetUpdateZoneSpace(c.space);
        UpdateZoneInfo zone = c.zone;
        // Values other than the defaults, so that a copy which lost its rotation or pass would be
        // noticed.
        zone.rotation = 0.5f;
        zone.passIndex = 1;
        texture->SetUpdateZones(&zone, 1);
        texture->SetWrapUpdateZones(true);
        texture->RebuildUpdateZoneBatches();
        ASSERT_EQ(c.centres.size(), texture->GetZoneCenters().size()) << c.name;
        for (size_t i = 0; i < c.centres.size(); ++i)
        {
            const std::string what = std::string(c.name) + " copy " + std::to_string(i);
            ExpectVector(Vector4f(c.centres[i].first, c.centres[i].second, 0.5f, 0.0f), texture->GetZoneCenters()[i], what.c_str());
            ExpectVector(Vector4f(zone.updateZoneSize, 0.5f), texture->GetZoneSizesAndRotations()[i], what.c_str());
            // Copies keep the id of the zone they came from, here 0, and do not get ids of their
            // own.
            EXPECT_EQ(0.0f, texture->GetZonePrimitiveIDs()[i]) << what;
        }
        EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1, int32_t(c.centres.size())}}), Batches(*texture)) << c.name;
    }
}
