/*
 * Writes a dynamic font with its atlas texture, material and shader into a serialized file that
 * the caller has open. The shader and the material go in first, then a live Texture2D and Font are
 * built, serialized at their fixed local ids and deleted. The pieces refer to one another by local
 * id, so the atlas and the material must be known to LocalFileIdentifiers before the font is
 * added.
 */
#include "tools/quarn-fixture/TextFixtures.h"

#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/EngineString.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace
{
constexpr const char* kBuiltinFontName = "Arial.ttf";
constexpr const char* kEmbeddedFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kAlpha8 = 1;
} // namespace

bool AddBuiltinFontResources(SerializedFileWriter& writer, int32_t shaderType)
{
    std::ifstream file(kEmbeddedFace, std::ios::binary);
    const std::vector<char> face((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also leaves the vector empty, so both cases return here, before
    // the writer has received anything.
    if (face.empty())
        return false;

    const std::vector<uint8_t> shader = StoreFixtureShader(FixtureShaderKind::Font);
    writer.AddObjectData(kBuiltinFontShaderLocalID, shaderType, shader.data(), shader.size());
    FixtureMaterialValues material;
    material.name = kBuiltinFontName;
    material.shaderLocalID = kBuiltinFontShaderLocalID;
    material.colors = {{"_Color", {1.0f, 1.0f, 1.0f, 1.0f}}};
    // The atlas is named by its local id, so the material can be written before the texture
    // exists.
    material.textures = {{"_MainTex", kBuiltinFontTextureLocalID}};
    AddFixtureMaterial(writer, material, kBuiltinFontMaterialLocalID);

    // The atlas starts small; the font sizes it when characters are first asked for.
    Texture2D* atlas = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    atlas->Reset();
    atlas->SetName(kBuiltinFontName);
    const bool made = atlas->InitTexture(16, 16, kAlpha8);
    // Only its instance id is used: the font's reference to the material written above.
    Material* materialStandIn = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    Font* font = static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    font->Reset();
    font->SetName(kBuiltinFontName);
    font->SetFontSize(16);
    FontCore& core = font->GetCore();
    core.m_ConvertCase = FontCore::kDynamicConvertCase;
    core.m_FontNames.push_back(EngineString("Arial", 5, kMemFont));
    // The font takes in the bytes of the whole face file, not its path.
    core.m_FontData.assign(face.data(), face.data() + face.size());
    font->SetTexture(atlas->GetInstanceID());
    font->SetDefaultMaterial(materialStandIn->GetInstanceID());
    if (made)
    {
        // Maps the two instance ids the font holds to local ids of this file, so it has to be in
        // scope while AddObject runs.
        LocalFileIdentifiers local({{atlas->GetInstanceID(), kBuiltinFontTextureLocalID}, {materialStandIn->GetInstanceID(), kBuiltinFontMaterialLocalID}});
        writer.AddObject(kBuiltinFontTextureLocalID, *atlas);
        writer.AddObject(kBuiltinFontLocalID, *font);
    }
    DeleteObject(font);
    DeleteObject(materialStandIn);
    DeleteObject(atlas);
    return made;
}
