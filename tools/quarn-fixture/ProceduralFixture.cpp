/*
 * Builds a procedural material, its texture and its package archive as live objects, and adds
 * their stored forms to a serialized file. The objects refer to one another by instance id, and a
 * LocalFileIdentifiers scope maps those to the fixed local ids, so all serializing happens inside
 * it. The material's record is spliced from two sources: the fixture's stored material comes
 * first, then the bytes by which a procedural material's stored form exceeds a plain one's. The
 * live objects exist only for this and are deleted before the result is returned.
 */
#include "tools/quarn-fixture/ProceduralFixture.h"

#include "Runtime/objects/SerializeObject.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"

#include "Modules/procedural/SubstanceArchive.h"
#include "Modules/procedural/kit/SubstancePackage.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/ProceduralTexture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr int64_t kProceduralArchiveLocalID = 12662;
constexpr int64_t kProceduralTextureLocalID = 12663;

// The cast is unchecked; it holds because the object is produced from T's own type record. The
// caller deletes the result with DeleteObject.
template<class T>
T* Produce()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// References inside the object are written through the identifiers in force, so call this within
// their scope. The bytes are copied only after FinishWriting has ended the cached writer's output.
std::vector<uint8_t> DirectBytes(Object& object)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(kReadWriteFromSerializedFile, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    object.VirtualTransfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// "$outputsize" (128 × 128) and "cells"; a checker of a warm orange and a pale grey.
std::vector<uint8_t> CubePackage()
{
    SubstancePackageGraph graph;
    SubstancePackageInput size;
    size.uid = 1;
    size.name = "$outputsize";
    size.internalType = 8;
    // The size is an exponent of two: 7 stands for 2^7 = 128 pixels a side.
    size.defaultValue[0] = 7;
    size.defaultValue[1] = 7;
    SubstancePackageInput cells;
    cells.uid = 2;
    cells.name = "cells";
    cells.internalType = 4;
    cells.defaultValue[0] = 4;
    graph.inputs = {size, cells};
    SubstancePackageOutput checker;
    checker.uid = 10;
    checker.generator = kSubstanceGenerateChecker;
    // Names the "cells" input by its uid, not by its position. With 4 cells over 128 pixels, each
    // square is 32 pixels wide.
    checker.parameterInputUID = 2;
    checker.mipmaps = 1;
    // Red is the low byte and alpha the high one: 0xFF2070E8 is red 0xE8, green 0x70, blue 0x20,
    // the orange.
    checker.colour0 = 0xFF2070E8;
    checker.colour1 = 0xFFE8E0D8;
    graph.outputs = {checker};
    return WriteSubstancePackage(graph);
}

// index is the input's position in the package graph and uid its uid there; both must agree with
// CubePackage.
SubstanceInput Input(const char* name, int32_t internalType, uint32_t index, uint32_t uid, float x, float y)
{
    SubstanceInput input;
    input.name = name;
    input.label = name;
    input.internalType = internalType;
    input.internalIndex = index;
    input.internalIdentifier = uid;
    input.value.scalar[0] = x;
    input.value.scalar[1] = y;
    return input;
}
} // namespace

bool AddProceduralCubeMaterial(SerializedFileWriter& writer, FixtureMaterialValues values, int64_t materialLocalID)
{
    const std::vector<uint8_t> package = CubePackage();
    auto* archive = Produce<SubstanceArchive>();
    archive->SetName("CubeBoard");
    archive->SetPackageBytes(package.data(), package.size());
    auto* texture = Produce<ProceduralTexture>();
    texture->SetName("CubeBoard_Checker");
    ProceduralOutputRecord& record = texture->GetOutputRecord();
    record.format = kProceduralOutputRAW;
    // The package output's uid, 10, goes in the upper 32 bits. It is widened first, since shifting
    // a 32-bit int by 32 is undefined.
    record.substanceTextureUID = uint64_t(10) << 32;
    record.alphaSourceIsGrayscale = false;
    record.mipmaps = 1;
    auto* material = Produce<ProceduralMaterial>();
    // Only a measure: its stored length marks where the procedural tail starts, and it is never
    // added to the writer.
    auto* plain = Produce<Material>();
    // Unnamed, as the plain material whose bytes it is compared with: its name comes
    // with the fixture's material record.
    material->SetSubstancePackage(archive->GetInstanceID());
    material->SetPrototypeName(EngineString("CubeBoard"));
    material->SetLoadingBehavior(kProceduralGenerateAtLoadCached);
    material->SetOutputSize(7, 7);
    Hash128 hash;
    // The last byte is 0x51 + 15 * 11 = 246, so no value wraps and all sixteen differ.
    for (uint8_t i = 0; i < 16; ++i)
        hash.bytes[i] = uint8_t(0x51 + i * 11);
    material->SetHash(hash);
    material->GetTextures() = {texture->GetInstanceID()};
    material->GetInputs().push_back(Input("$outputsize", 8, 0, 1, 7.0f, 7.0f));
    SubstanceInput cells = Input("cells", 4, 1, 2, 4.0f, 0.0f);
    // Ties a change of "cells" to the package's output 10.
    cells.alteredTexturesUID = {10};
    material->GetInputs().push_back(cells);
    texture->SetSubstanceMaterial(material->GetInstanceID());

    bool made = false;
    {
        LocalFileIdentifiers local({{archive->GetInstanceID(), kProceduralArchiveLocalID}, {texture->GetInstanceID(), kProceduralTextureLocalID},
            {material->GetInstanceID(), materialLocalID}});
        // The material's own fields follow the material's: the fixture's material record
        // (its shader and properties) with the procedural tail behind it.
        const std::vector<uint8_t> plainBytes = DirectBytes(*plain);
        const std::vector<uint8_t> proceduralBytes = DirectBytes(*material);
        // The size test comes first so that std::equal cannot read past the procedural bytes. The
        // tail must start on a four-byte boundary here and in the stored record, or its fields
        // would lose their alignment when moved.
        if (proceduralBytes.size() > plainBytes.size() && std::equal(plainBytes.begin(), plainBytes.end(), proceduralBytes.begin()) &&
            plainBytes.size() % 4 == 0)
        {
            values.textures = {{"_MainTex", kProceduralTextureLocalID}};
            std::vector<uint8_t> stored = StoreFixtureMaterial(values);
            if (stored.size() % 4 == 0)
            {
                // If the plain form took 100 bytes and the procedural one 180, the last 80 would
                // be appended.
                stored.insert(stored.end(), proceduralBytes.begin() + ptrdiff_t(plainBytes.size()), proceduralBytes.end());
                TypeTree tree;
                GenerateTypeTree(*material, tree, kReadWriteFromSerializedFile);
                writer.AddObjectData(materialLocalID, writer.AddType(ProceduralMaterial::s_TypeRecord.persistentTypeID, &tree), stored.data(),
                    stored.size());
                writer.AddObject(kProceduralArchiveLocalID, *archive);
                writer.AddObject(kProceduralTextureLocalID, *texture);
                made = true;
            }
        }
    }
    // Reached on success and failure alike, once the identifiers' scope has closed; on failure
    // nothing has been added to the writer.
    for (Object* object : {static_cast<Object*>(plain), static_cast<Object*>(material), static_cast<Object*>(texture), static_cast<Object*>(archive)})
        DeleteObject(object);
    return made;
}
