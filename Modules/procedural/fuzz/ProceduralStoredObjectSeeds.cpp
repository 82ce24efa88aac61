/*
 * Builds one small set of linked procedural objects in memory and stores it twice, once in each
 * byte order. The objects refer to one another by instance ID, so all four are made before the
 * writing starts and deleted only after both files are done. A file that cannot be written is left
 * out of the answer and does not stop the other.
 */
#include "Modules/procedural/fuzz/ProceduralStoredObjectSeeds.h"

#include "Modules/procedural/SubstanceArchive.h"
#include "Modules/procedural/kit/SubstancePackage.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/ProceduralTexture.h"

namespace
{
template<class T>
T* Produce()
{
    // Reset follows production at once, so that the setters below work on an object in its default
    // state.
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}
} // namespace

std::vector<std::string> WriteProceduralStoredObjectSeeds(const std::string& folder)
{
    std::vector<std::string> written;
    ProceduralMaterial* material = Produce<ProceduralMaterial>();
    ProceduralTexture* baked = Produce<ProceduralTexture>();
    ProceduralTexture* generated = Produce<ProceduralTexture>();
    material->SetName("Rock");
    baked->SetName("Rock_Diffuse");
    generated->SetName("Rock_Normal");
    baked->SetSubstanceMaterial(material->GetInstanceID());
    generated->SetSubstanceMaterial(material->GetInstanceID());
    baked->GetOutputRecord().format = kProceduralOutputRAW;
    // The upper 32 bits are 3, the same number as the UID of the archive's one output below; the
    // lower bits are 0x11.
    baked->GetOutputRecord().substanceTextureUID = 0x0000000300000011ull;
    generated->GetOutputRecord().format = kProceduralOutputCompressedNoAlpha;
    generated->GetOutputRecord().substanceTextureUID = 0x0000000400000012ull;
    // Room for three levels of four bytes a pixel: 64 for 4 x 4, 16 for 2 x 2 and 4 for 1 x 1, 84
    // in all.
    std::vector<uint8_t> pixels(4 * 4 * 4 + 2 * 2 * 4 + 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7);
    baked->SetBakedImage({4, 4, 3, 4}, pixels);
    // No bytes are given, only the parameters of an 8 x 8 image.
    generated->SetBakedImage({8, 8, 1, 4}, {});
    material->GetTextures() = {baked->GetInstanceID(), generated->GetInstanceID()};
    // The package the material names: one solid output.
    SubstanceArchive* archive = Produce<SubstanceArchive>();
    archive->SetName("RockPackage");
    SubstancePackageGraph graph;
    graph.outputs.resize(1);
    graph.outputs[0].uid = 3;
    const std::vector<uint8_t> package = WriteSubstancePackage(graph);
    archive->SetPackageBytes(package.data(), package.size());
    material->SetSubstancePackage(archive->GetInstanceID());
    for (const bool bigEndian : {false, true})
    {
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        SerializedFileWriter writer(settings);
        // The numbers 1 to 4 identify the objects within the file and are the same in both files.
        writer.AddObject(1, *material);
        writer.AddObject(2, *baked);
        writer.AddObject(3, *generated);
        writer.AddObject(4, *archive);
        const std::string name = bigEndian ? "procedural-big.assets" : "procedural.assets";
        if (writer.WriteToFile((folder + "/" + name).c_str()))
            written.push_back(name);
    }
    // The material is deleted last, after the textures and the archive it names.
    for (Object* object : {static_cast<Object*>(archive), static_cast<Object*>(generated), static_cast<Object*>(baked), static_cast<Object*>(material)})
        DeleteObject(object);
    return written;
}
