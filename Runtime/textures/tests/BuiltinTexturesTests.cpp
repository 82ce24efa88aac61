/*
 * Checks the set of built-in textures: which entries it makes, how they are registered as defaults
 * per dimension, what their pixels hold and which shader property records they fill. Each fixture
 * test sets the device capabilities first, then calls InitializeBuiltinTextures(), since the set
 * is shaped by the capabilities in force at that call. It then reads results back through the
 * entry getters, the default records and the device's built-in parameter slots. Tests that need a
 * second set call Forget() in between, because initializing an existing set changes nothing. Two
 * plain tests at the end cover texture assignment and the light falloff function without the
 * fixture.
 */
#include "Runtime/textures/BuiltinTextures.h"

#include "Runtime/GfxDevice/GfxPropertyValues.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/textures/LightAttenuation.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/TexEnv.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/Texture3D.h"
#include "Runtime/textures/tests/TextureTestSupport.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
// Gives each test a set of capabilities under which the 3D, 2D array and cube array entries can
// all be made. Tests that need a weaker device lower a capability in their own body, before
// initializing.
class BuiltinTexturesTest : public TextureDeviceTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to run first, so that the capabilities written below are not
        // overwritten by its own set-up.
        TextureDeviceTest::SetUp();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.has3DTextures = true;
        caps.has2DArrayTextures = true;
        caps.hasCubeArrayTextures = true;
        caps.maxTextureArraySlices = 2048;
    }
    void TearDown() override
    {
        // The textures are released while the base fixture is still up; its TearDown() comes last.
        Forget();
        TextureDeviceTest::TearDown();
    }
    // Cleans the set up and destroys its objects (the clean-up itself leaves them).
    void Forget()
    {
        // A set rather than a vector, because one object may sit in several entries: entries 1 and
        // 2 share a texture, and a plain list would delete it twice. Entries that were skipped are
        // null and are left out.
        std::set<Texture*> objects;
        for (int32_t index = 0; index < kBuiltinTextureCount; ++index)
            if (Texture* texture = GetBuiltinTexture(index))
                objects.insert(texture);
        // The pointers are gathered before this call, as the entries are the way to reach the
        // objects. Deleting them afterwards means no entry still points at a deleted texture.
        CleanupBuiltinTextures();
        for (Texture* texture : objects)
            DeleteObject(texture);
    }
    static const uint8_t* Bytes(Texture* texture)
    {
        // Valid for entries that really are Texture2D objects; the 3D dither mask is read through
        // Texture3D::GetPixelData() instead. The pointer is borrowed from the texture, so bytes
        // needed after Forget() must be copied first.
        return static_cast<Texture2D*>(texture)->GetSharedTextureData()->GetData();
    }
    static int SlotIndex(const char* name)
    {
        int index = -1;
        EXPECT_TRUE(FindBuiltinTexEnv(name, &index)) << name;
        return index;
    }
    // Returns the device's live record rather than a copy, so a call made after a new set shows
    // what that set left there.
    const BuiltinTexEnvSlot& Slot(const char* name) const { return device->GetBuiltinParamValues().texEnvs[SlotIndex(name)]; }
};
} // namespace

TEST_F(BuiltinTexturesTest, TheSetHoldsItsTexturesAndTheDefaultRecords)
{
    InitializeBuiltinTextures();
    Texture* flat = GetBuiltinTexture(kBuiltinTextureDefault2D);
    ASSERT_NE(nullptr, flat);
    EXPECT_EQ(flat, GetBuiltinTexture(kBuiltinTextureAny)) << "entries 1 and 2 are one object";
    EXPECT_EQ(uint32_t(flat->GetTextureID()), GetDefaultTextureIDForDimension(1));
    // The two look-ups differ for dimension 1: the ID getter above gives the shared flat texture,
    // while this record keeps ID 0 but still carries its dimension.
    const TexEnv* any = GetDefaultTexEnv(1, false);
    EXPECT_EQ(0u, any->textureID) << "record 1 was filled before entry 1";
    EXPECT_EQ(1, any->textureDimension);
    EXPECT_EQ(0u, GetDefaultTexEnv(0, false)->textureID);
    EXPECT_EQ(0, GetDefaultTexEnv(0, false)->textureDimension);
    EXPECT_EQ(uint32_t(GetBuiltinTexture(kBuiltinTextureDefaultCube)->GetTextureID()), GetDefaultTexEnv(4, false)->textureID);
    // With the multisampled flag the requested dimension does not matter: 0, 3 and 6 all lead to
    // the flat 2D texture, marked as dimension 2 and multisampled.
    for (int32_t dimension : {0, 3, 6})
    {
        const TexEnv* multisample = GetDefaultTexEnv(dimension, true);
        EXPECT_EQ(uint32_t(flat->GetTextureID()), multisample->textureID);
        EXPECT_EQ(2, multisample->textureDimension);
        EXPECT_EQ(1, multisample->multisampled);
    }

    struct Expected
    {
        int32_t index;
        const char* name;
        int32_t width, height, format;
        uint32_t hideFlags;
        int32_t colorSpace;
    };
    // Columns are entry, name, width, height, format, hide flags and stored color space. Format 4
    // takes four bytes per texel, 9 is the 16-bit single-channel format and 1 takes one byte. Hide
    // flags 125 and 61 differ in one bit, 64.
    const Expected expected[] = {
        {kBuiltinTextureDefault2D, "QuarnDefault2D", 16, 16, 4, 125, 1},
        {kBuiltinTextureNHxRoughness, "QuarnNHxRoughness", 256, 64, 9, 125, 0},
        {kBuiltinTextureGrayscaleRamp, "QuarnGrayscaleRamp", 256, 2, 4, 125, 0},
        {kBuiltinTextureGrey, "QuarnGrey", 4, 4, 4, 125, 1},
        {kBuiltinTextureRed, "QuarnRed", 4, 4, 4, 125, 1},
        {kBuiltinTextureNormalMap, "QuarnNormalMap", 4, 4, 4, 125, 0},
        {kBuiltinTextureRandomRotation, "QuarnRandomRotation", 16, 16, 4, 125, 0},
        {kBuiltinTextureDitherMask2D, "QuarnDitherMask2D", 4, 64, 1, 61, 0},
        {kBuiltinTextureHalo, "QuarnHalo", 64, 64, 1, 125, 0},
        {kBuiltinTextureAttenuation, "QuarnAttenuation", 1024, 1, 9, 125, 0},
        {kBuiltinTextureBlackCube, "QuarnBlackCube", 1, 1, 4, 61, 1},
        {kBuiltinTextureBlack, "QuarnBlack", 4, 4, 4, 125, 1},
        {kBuiltinTextureWhite, "QuarnWhite", 4, 4, 4, 125, 1},
    };
    for (const Expected& e : expected)
    {
        // The black cube passes through this cast too, which relies on Cubemap deriving from
        // Texture2D.
        Texture2D* texture = static_cast<Texture2D*>(GetBuiltinTexture(e.index));
        ASSERT_NE(nullptr, texture) << e.name;
        EXPECT_STREQ(e.name, texture->GetName());
        EXPECT_EQ(e.width, texture->GetDataWidth()) << e.name;
        EXPECT_EQ(e.height, texture->GetDataHeight()) << e.name;
        EXPECT_EQ(e.format, texture->GetTextureFormat()) << e.name;
        EXPECT_EQ(e.hideFlags, texture->GetHideFlags()) << e.name;
        EXPECT_EQ(e.colorSpace, texture->GetStoredColorSpace()) << e.name;
        EXPECT_LT(texture->GetInstanceID(), 0) << e.name;
        EXPECT_TRUE(texture->HasPixelData()) << e.name << " keeps its CPU copy";
    }
    // These entries are not Texture2D objects, so they are checked through the base class alone.
    for (int32_t index : {kBuiltinTextureDefault3D, kBuiltinTextureDefault2DArray, kBuiltinTextureDefaultCubeArray, kBuiltinTextureDitherMask3D})
    {
        ASSERT_NE(nullptr, GetBuiltinTexture(index)) << index;
        EXPECT_EQ(61u, GetBuiltinTexture(index)->GetHideFlags()) << index;
    }
    EXPECT_EQ(kTexWrapClamp, GetBuiltinAttenuationTexture()->GetSettings().m_WrapW);
    EXPECT_EQ(0, GetDitherMaskTexture2D()->GetSettings().m_FilterMode);

    // Once made, a second call changes nothing.
    InitializeBuiltinTextures();
    EXPECT_EQ(flat, GetBuiltinTexture(kBuiltinTextureDefault2D));
}

// A device may report array textures without any slices (the null device does):
// the array defaults it cannot make are skipped, without an error.
// The device binds a draw's missing texture to the default of its dimension through
// the source the set installs whenever it is made or one of its textures is set.
TEST_F(BuiltinTexturesTest, TheDeviceFindsTheDefaultsOnceTheSetIsMadeOrChanged)
{
    // Removing the source first proves that making the set installs it, rather than finding one
    // left from earlier.
    SetGfxDefaultTextureSource(nullptr);
    InitializeBuiltinTextures();
    for (int32_t dimension = 0; dimension < 7; ++dimension)
        EXPECT_EQ(int32_t(GetDefaultTextureIDForDimension(dimension)), GetGfxDefaultTextureID(dimension)) << dimension;
    // The loop would also pass if both sides returned 0 everywhere, so one dimension is checked to
    // be really bound.
    EXPECT_NE(0, GetGfxDefaultTextureID(2));

    // The set exists by now, so the source can come back only through SetBuiltinTexture(). Storing
    // the same cube again leaves the entry itself unchanged.
    SetGfxDefaultTextureSource(nullptr);
    Texture* cube = GetBuiltinTexture(kBuiltinTextureDefaultCube);
    ASSERT_NE(nullptr, cube);
    SetBuiltinTexture(kBuiltinTextureDefaultCube, cube);
    EXPECT_EQ(int32_t(cube->GetTextureID()), GetGfxDefaultTextureID(4));
}

TEST_F(BuiltinTexturesTest, ArrayDefaultsAreSkippedWhereTheDeviceHasTooFewSlices)
{
    struct Case
    {
        int32_t slices;
        bool array, cubeArray;
    };
    // A cube takes six slices, one per face. With 5 slices the 2D array default fits but the cube
    // array does not; with 6 exactly one cube fits.
    for (const Case& c : {Case{0, false, false}, Case{5, true, false}, Case{6, true, true}})
    {
        GetGraphicsCaps().maxTextureArraySlices = c.slices;
        TextureLogCapture log;
        InitializeBuiltinTextures();
        EXPECT_TRUE(log.Messages().empty()) << c.slices << " slices: " << (log.Messages().empty() ? "" : log.Messages()[0]);
        EXPECT_EQ(c.array, GetBuiltinTexture(kBuiltinTextureDefault2DArray) != nullptr) << c.slices;
        EXPECT_EQ(c.cubeArray, GetBuiltinTexture(kBuiltinTextureDefaultCubeArray) != nullptr) << c.slices;
        EXPECT_EQ(c.cubeArray, GetDefaultTexEnv(6, false)->textureID != 0) << c.slices;
        // Without this the next round would keep the present set and never look at its own slice
        // count.
        Forget();
    }
}

TEST_F(BuiltinTexturesTest, LookupTablesHoldTheirCurves)
{
    InitializeBuiltinTextures();
    const uint8_t* halo = Bytes(GetBuiltinHaloTexture());
    // The halo is 64 by 64 with one byte per texel, so texel (x, y) is at y * 64 + x. An even
    // width has no single middle texel; the four around the center share the peak.
    for (const int texel : {31 * 64 + 31, 31 * 64 + 32, 32 * 64 + 31, 32 * 64 + 32})
        EXPECT_EQ(255, halo[texel]) << texel;
    EXPECT_EQ(8, halo[31 * 64 + 0]) << "texel (0, 31)";
    for (const int corner : {0, 63, 63 * 64, 64 * 64 - 1})
        EXPECT_EQ(0, halo[corner]) << corner;

    uint16_t attenuation[1024];
    // Copied out because the data is a byte pointer: 1024 texels of two bytes each, read as 16-bit
    // values without aliasing or alignment trouble.
    memcpy(attenuation, Bytes(GetBuiltinAttenuationTexture()), sizeof(attenuation));
    EXPECT_EQ(65535, attenuation[0]);
    EXPECT_EQ(0, attenuation[1023]);
    const uint8_t* ramp = Bytes(GetBuiltinTexture(kBuiltinTextureGrayscaleRamp));
    // All four channels of column x hold x, in both rows. For x = 17 the texel starts at byte 68
    // in row 0 and at (256 + 17) * 4 = 1092 in row 1.
    for (const int x : {0, 17, 255})
        for (const int row : {0, 1})
            EXPECT_EQ(0, memcmp(std::vector<uint8_t>(4, uint8_t(x)).data(), ramp + (row * 256 + x) * 4, 4)) << x;
    EXPECT_EQ(0, Bytes(GetBuiltinBlackTexture())[3]) << "black has alpha 0";
    Texture2D* red = static_cast<Texture2D*>(GetBuiltinTexture(kBuiltinTextureRed));
    // A 4 by 4 texture has levels of 4, 2 and 1 texels a side, which makes three.
    EXPECT_EQ(3, red->GetMipmapCount());
    const SharedTextureData* redData = red->GetSharedTextureData();
    for (int32_t mip = 0; mip < 3; ++mip)
    {
        const uint8_t* texel = redData->GetData() + redData->GetMipOffset(mip);
        EXPECT_EQ(0, memcmp(std::vector<uint8_t>{255, 0, 0, 0}.data(), texel, 4)) << "level " << mip;
    }

    // The dither masks: 16 blocks, block i with i texels (16 - i past 7), never 8.
    const uint8_t* flat = Bytes(GetDitherMaskTexture2D());
    const uint8_t* volume = static_cast<Texture3D*>(GetDitherMaskTexture3D())->GetPixelData();
    EXPECT_EQ(0, memcmp(flat, volume, 256)) << "row 4k of the 2D mask is row 0 of slice k";
    for (int block = 0; block < 16; ++block)
    {
        int set = 0;
        // A value other than 0 or 255 adds 100, more than a block's 16 texels, so a single
        // in-between value makes the count fail.
        for (int i = 0; i < 16; ++i)
            set += flat[block * 16 + i] == 255 ? 1 : (flat[block * 16 + i] == 0 ? 0 : 100);
        // The expected count steps over 8: block 7 has 7 texels set, block 8 has 9 and block 15
        // has all 16.
        EXPECT_EQ(block < 8 ? block : block + 1, set) << "block " << block;
    }

    // Without 16-bit single-channel textures the curves come in 8 bits.
    Forget();
    // Changed after Forget() and before the new set, because the format is chosen while the
    // textures are made. At one byte per texel, index 1023 below is the last texel of the curve.
    GetGraphicsCaps().supportsTextureFormat[9] = false;
    InitializeBuiltinTextures();
    EXPECT_EQ(1, GetBuiltinAttenuationTexture()->GetTextureFormat());
    EXPECT_EQ(255, Bytes(GetBuiltinAttenuationTexture())[0]);
    EXPECT_EQ(0, Bytes(GetBuiltinAttenuationTexture())[1023]);
    EXPECT_EQ(1, static_cast<Texture2D*>(GetBuiltinTexture(kBuiltinTextureNHxRoughness))->GetTextureFormat());
}

TEST_F(BuiltinTexturesTest, BuiltinPropertiesBindTheirTexturesAndASecondSetRotatesOn)
{
    InitializeBuiltinTextures();
    // Copies the 16 by 16 texels of four bytes, since Forget() deletes this texture before the
    // comparison at the end.
    const std::vector<uint8_t> rotations(Bytes(GetBuiltinTexture(kBuiltinTextureRandomRotation)),
        Bytes(GetBuiltinTexture(kBuiltinTextureRandomRotation)) + 16 * 16 * 4);
    const int32_t white = GetBuiltinWhiteTexture()->GetTextureID();
    const int32_t black = GetBuiltinBlackTexture()->GetTextureID();
    EXPECT_EQ(Slot("gray").textureID, Slot("grey").textureID);
    EXPECT_EQ(GetBuiltinTexture(kBuiltinTextureGrey)->GetTextureID(), Slot("grey").textureID);
    EXPECT_EQ(Slot("grayscaleRamp").textureID, Slot("greyscaleRamp").textureID);
    for (const char* name : {"black", "lightmap", "quarn_Lightmap", "quarn_DynamicLightmap"})
        EXPECT_EQ(black, Slot(name).textureID) << name;
    EXPECT_EQ(white, Slot("white").textureID);
    EXPECT_EQ(white, Slot("quarn_ShadowMask").textureID);
    EXPECT_EQ(int32_t(GetBuiltinBlackCubeTextureID()), Slot("quarn_SpecCube0").textureID);
    EXPECT_EQ(4, Slot("quarn_SpecCube0").dimension);
    EXPECT_EQ(3, Slot("_DitherMaskLOD").dimension);
    EXPECT_EQ(0, Slot("quarn_SpecCube1").textureID) << "not written";

    // Without 3D textures their entries stay empty.
    Forget();
    GetGraphicsCaps().has3DTextures = false;
    InitializeBuiltinTextures();
    EXPECT_EQ(nullptr, GetDitherMaskTexture3D());
    EXPECT_EQ(0u, GetDefaultTexEnv(3, false)->textureID);
    // The default record keeps its dimension even with no texture behind it, whereas the property
    // slot below reads 0 for both ID and dimension.
    EXPECT_EQ(3, GetDefaultTexEnv(3, false)->textureDimension);
    EXPECT_EQ(0, Slot("_DitherMaskLOD").textureID);
    EXPECT_EQ(0, Slot("_DitherMaskLOD").dimension);
    // Reseeding the generator for each set would produce equal bytes and fail here.
    EXPECT_NE(0, memcmp(rotations.data(), Bytes(GetBuiltinTexture(kBuiltinTextureRandomRotation)), rotations.size()))
        << "the generator continues its sequence";
}

// The built-in properties are written with the device's own assignment: a record
// that expects another dimension reports it (and is bound all the same), and the
// words every assignment clears are cleared.
TEST_F(BuiltinTexturesTest, BuiltinPropertiesAreAssignedByTheDevicesRule)
{
    // The slots are given leftover values before the set is made, so the zeros checked later must
    // come from the assignment itself.
    BuiltinTexEnvSlot& white = device->GetBuiltinParamValues().texEnvs[SlotIndex("white")];
    white.multisampled = 1;
    white.reserved = 5;
    // The slot now expects a 2D texture (2) while the set assigns a cubemap (4), which provokes
    // exactly one message.
    device->GetBuiltinParamValues().texEnvs[SlotIndex("blackCube")].declaredDimension = 2;
    TextureLogCapture log;
    InitializeBuiltinTextures();
    EXPECT_EQ(0, Slot("white").multisampled);
    EXPECT_EQ(0, Slot("white").reserved);
    EXPECT_EQ(1, log.Count("Error assigning cubemap texture to 2D texture property 'blackCube': Dimensions must match"));
    EXPECT_EQ(int32_t(GetBuiltinBlackCubeTextureID()), Slot("blackCube").textureID);
    EXPECT_EQ(4, Slot("blackCube").dimension);
}

TEST(TexEnvTest, AssignmentsReportDimensionsThatDoNotMatch)
{
    struct Case
    {
        int32_t propertyDimension;
        uint32_t id;
        int32_t dimension;
        const char* message;
    };
    // The message depends on the dimensions, not on the ID: a 2D assignment to a 3D property is
    // reported even with ID 0. Dimension 0 passes silently, a property of dimension 1 accepts a
    // cube array (6), and equal dimensions match.
    const Case cases[] = {
        {2, 7, 4, "Error assigning cubemap texture to 2D texture property '_MainTex': Dimensions must match"},
        {2, 0, 0, nullptr},
        {3, 0, 2, "Error assigning 2D texture to 3D texture property '_MainTex': Dimensions must match"},
        {1, 7, 6, nullptr},
        {5, 9, 5, nullptr},
    };
    for (const Case& c : cases)
    {
        TexEnv record;
        record.propertyDimension = c.propertyDimension;
        // Non-zero start values, so that the checks below show the assignment clearing them.
        record.extra = 5;
        record.multisampled = 1;
        TextureLogCapture log;
        record.AssignTexture(c.id, c.dimension, FastPropertyName("_MainTex").index);
        EXPECT_EQ(c.id, record.textureID) << "bound all the same";
        EXPECT_EQ(c.dimension, record.textureDimension);
        EXPECT_EQ(0, record.extra);
        EXPECT_EQ(0, record.multisampled);
        if (c.message == nullptr)
            EXPECT_TRUE(log.Messages().empty()) << c.propertyDimension << " " << c.dimension;
        else
        {
            // Fatal on purpose: with no message logged, reading element 0 on the next line would
            // be out of bounds.
            ASSERT_EQ(1u, log.Messages().size());
            EXPECT_EQ(c.message, log.Messages()[0]);
        }
    }
}

// The expected values follow 1 / (1 + 25 * x): x = 0.64 gives 1 / 17 and x = 0.4 gives 1 / 11.
// Near the end of the range the result drops under that curve, which would still be 1 / 26 at x =
// 1, so that it reaches zero there.
TEST(LightAttenuationTest, FallsOffOverTheRangeAndStopsBeyondIt)
{
    EXPECT_FLOAT_EQ(1.0f, ComputeLightAttenuation(0.0f));
    EXPECT_FLOAT_EQ(1.0f / 17.0f, ComputeLightAttenuation(0.64f));
    EXPECT_FLOAT_EQ(1.0f / 11.0f, ComputeLightAttenuation(0.4f));
    EXPECT_NEAR(0.0f, ComputeLightAttenuation(1.0f), 1e-6f);
    EXPECT_EQ(0.0f, ComputeLightAttenuation(1.5f));
    // The plain curve at 0.9 is 1 / (1 + 22.5) = 1 / 23.5, so a smaller result shows the fade has
    // already begun.
    EXPECT_LT(ComputeLightAttenuation(0.9f), 1.0f / 23.5f) << "faded below the plain curve";
}
