/*
 * Builds small asset bundles for tests, from a description to an archive on disk.
 * WriteFixtureBundle has WriteFixtureBundleFile lay out a serialized file in memory and then
 * stores it, with any extra nodes, in a chunked archive. Local ids tie the parts together: the
 * bundle object is 1, asset i is i + 2, and script components follow the last asset. The bundle
 * object's type tree comes from the real AssetBundle class while its bytes are written by hand in
 * BundleObjectBytes, so the two must agree field by field.
 */
#include "tools/quarn-fixture/BundleFixtures.h"

#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/files/archive/ArchiveFileWriter.h"
#include "tools/quarn-fixture/StoredObjectFixtures.h"

#include <cstring>
#include <string>

namespace
{
// Lets the tree generator walk a bundle's fields by forwarding Transfer to it. It only holds a
// reference, so the bundle must outlive it.
struct BundleFields
{
    AssetBundle& bundle;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        bundle.Transfer(transfer);
    }
};

// The streamed form of the bundle object, with references into its own file
// (file id 0, the local id) as the writer stores them.
std::vector<uint8_t> BundleObjectBytes(const FixtureBundleDescription& description)
{
    // Each helper below leaves the length a multiple of four, which the padding in text relies on,
    // as it measures the whole buffer. Numbers go in with the host's byte order.
    std::vector<uint8_t> bytes;
    const auto value = [&](int32_t v) {
        uint8_t raw[4];
        memcpy(raw, &v, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    };
    // Length, characters, then zeros up to the next multiple of four: a name of 5 characters takes
    // 4 + 5 + 3 = 12 bytes.
    const auto text = [&](const std::string& t) {
        value(int32_t(t.size()));
        bytes.insert(bytes.end(), t.begin(), t.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    };
    const auto reference = [&](int64_t localID) {
        value(0);
        uint8_t raw[8];
        memcpy(raw, &localID, 8);
        bytes.insert(bytes.end(), raw, raw + 8);
    };
    const int32_t count = int32_t(description.assets.size());
    text(description.name);
    // The references come first as a plain list, then again per path, with i as the position in
    // that list and a count of one.
    value(count);
    for (int32_t i = 0; i < count; ++i)
        reference(i + 2);
    value(count);
    for (int32_t i = 0; i < count; ++i)
    {
        text(description.assets[size_t(i)].path);
        value(i);
        value(1);
        reference(i + 2);
    }
    // The same shape as an entry above without its path, pointing at the first asset, or all zeros
    // when there are no assets.
    value(0);
    value(count > 0 ? 1 : 0);
    reference(count > 0 ? 2 : 0);
    value(description.builtForThisRuntime ? 1 : 0);
    text(description.name);
    value(int32_t(description.dependencies.size()));
    for (const std::string& dependency : description.dependencies)
        text(dependency);
    value(description.streamedScene ? 1 : 0); // the scene-bundle flag, padded
    value(0); // no explicit layout
    value(3);
    value(0); // no scene hashes
    return bytes;
}
}

bool WriteFixtureBundleFile(const FixtureBundleDescription& description, dynamic_array<uint8_t>& out)
{
    // A blank bundle that serves only to describe the fields; no content of it is stored.
    AssetBundle* shape =
        static_cast<AssetBundle*>(Object::Produce(&AssetBundle::s_TypeRecord, &AssetBundle::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    BundleFields fields{*shape};
    TypeTree tree;
    TypeTreeGenerateTransfer generate(tree, 0, &fields, int32_t(sizeof(fields)));
    generate.BeginTransfer(CommonString::Base(), "AssetBundle", &fields, 0);
    fields.Transfer(generate);
    generate.EndTransfer();
    // Only after EndTransfer, as fields refers to this object until then.
    DeleteObject(shape);
    SerializedFileWriter writer{SerializedFileWriteSettings()};
    const std::vector<uint8_t> object = BundleObjectBytes(description);
    // Without the bundle object id 1 stays empty; the assets keep their ids from 2 on.
    if (description.withBundleObject)
        writer.AddObjectData(1, writer.AddType(AssetBundle::kClassID, &tree), object.data(), object.size());
    for (size_t i = 0; i < description.assets.size(); ++i)
    {
        // A supplied object wins over textAssets, and that over the default FixtureAsset. Supplied
        // objects remain the caller's, while those produced here are deleted here.
        if (i < description.objects.size())
        {
            writer.AddObject(int64_t(i) + 2, *description.objects[i]);
            continue;
        }
        if (description.textAssets)
        {
            const std::string& path = description.assets[i].path;
            TextAsset* text =
                static_cast<TextAsset*>(Object::Produce(&TextAsset::s_TypeRecord, &TextAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            // The part after the last slash; with no slash, rfind gives npos, adding 1 wraps to 0
            // and the whole path is the name.
            text->SetName(path.substr(path.rfind('/') + 1).c_str());
            const std::string value = std::to_string(description.assets[i].value);
            text->SetScriptText(EngineString(value.c_str()));
            writer.AddObject(int64_t(i) + 2, *text);
            DeleteObject(text);
            continue;
        }
        FixtureAsset* asset =
            static_cast<FixtureAsset*>(Object::Produce(&FixtureAsset::s_TypeRecord, &FixtureAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        asset->m_Value = description.assets[i].value;
        writer.AddObject(int64_t(i) + 2, *asset);
        DeleteObject(asset);
    }
    if (!description.behaviourScripts.empty())
    {
        // The native fields of a script component: m_GameObject, m_Enabled, m_Script,
        // m_Name, described by the tree of a blank one.
        MonoBehaviour* blank =
            static_cast<MonoBehaviour*>(Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        TypeTree behaviourTree;
        GenerateTypeTree(*blank, behaviourTree, kReadWriteFromSerializedFile);
        DeleteObject(blank);
        // With three assets at ids 2 to 4, the first component gets 5.
        int64_t localID = int64_t(description.assets.size()) + 2;
        for (int64_t script : description.behaviourScripts)
        {
            // By hand, in the tree's order: an empty m_GameObject reference (12 bytes), m_Enabled
            // as 1 padded to four, m_Script as file 0 plus the script's id, and a zero length for
            // an empty m_Name, 32 bytes in all.
            std::vector<uint8_t> bytes(12, 0);
            bytes.insert(bytes.end(), {1, 0, 0, 0});
            const int32_t sameFile = 0;
            const uint8_t* raw = reinterpret_cast<const uint8_t*>(&sameFile);
            bytes.insert(bytes.end(), raw, raw + 4);
            raw = reinterpret_cast<const uint8_t*>(&script);
            bytes.insert(bytes.end(), raw, raw + 8);
            bytes.insert(bytes.end(), {0, 0, 0, 0});
            // Every component adds a type bound to its own script, though they share one tree.
            const int32_t type =
                writer.AddType(MonoBehaviour::s_TypeRecord.persistentTypeID, &behaviourTree, int16_t(writer.AddScriptType(0, script)));
            writer.AddObjectData(localID++, type, bytes.data(), bytes.size());
        }
    }
    return writer.WriteToBytes(out);
}

bool WriteFixtureBundle(const FixtureBundleDescription& description, const std::string& path, uint32_t* crc)
{
    dynamic_array<uint8_t> file;
    if (!WriteFixtureBundleFile(description, file))
        return false;
    ArchiveFileWriter archive;
    uint32_t written = 0;
    // The && chain stops at the first failure, and the later steps test ok, so Finish runs only if
    // every node went in.
    bool ok = archive.Open(path.c_str(), true) && archive.BeginChunkedBlock(description.compression, 0, 128u << 10) &&
              archive.AddNodeWithData(description.node.c_str(), 4, file.data(), file.size());
    for (const auto& [node, bytes] : description.extraNodes)
        ok = ok && archive.AddNodeWithData(node.c_str(), 4, bytes.data(), bytes.size());
    ok = ok && archive.Finish(&written);
    // Set on failure too, to 0 if Finish was never reached; the early return above leaves it
    // untouched.
    if (crc != nullptr)
        *crc = written;
    return ok;
}
