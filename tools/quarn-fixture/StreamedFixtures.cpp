/*
 * Writes a cubemap and its pixel bytes as two files, so that the serialized record only points at
 * the pixels. WriteStreamedFixtureSet stores the face bytes first, then passes their count to
 * MakeStreamedFixtureCubemap, which swaps the cube's texture data for a description without bytes
 * and fills in the stream data. The cube is then serialized and deleted, and each failure on the
 * way ends in an empty list.
 */
#include "tools/quarn-fixture/StreamedFixtures.h"

#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/SharedTextureData.h"

#include <cstdint>
#include <cstdio>

namespace
{
constexpr int32_t kFaceSize = 8;

// Face f: a colour of its own, brighter along x.
std::vector<uint8_t> MakeFaceBytes()
{
    std::vector<uint8_t> bytes;
    for (int face = 0; face < 6; ++face)
        for (int y = 0; y < kFaceSize; ++y)
            for (int x = 0; x < kFaceSize; ++x)
            {
                // The bits of the face index choose which channels are full: face 5 (binary 101)
                // has red and blue at 255 and green rising with y. The steps end at 7 * 32 = 224,
                // so they fit a byte.
                bytes.push_back(uint8_t((face & 1) != 0 ? 255 : x * 32));
                bytes.push_back(uint8_t((face & 2) != 0 ? 255 : y * 32));
                bytes.push_back(uint8_t((face & 4) != 0 ? 255 : 40));
                bytes.push_back(255);
            }
    return bytes;
}
} // namespace

Cubemap* MakeStreamedFixtureCubemap(const std::string& streamPath, uint32_t streamSize)
{
    Cubemap* cube = static_cast<Cubemap*>(Object::Produce(&Cubemap::s_TypeRecord, &Cubemap::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    cube->SetName("streamed-sky");
    bool made = cube->InitTexture(kFaceSize, kFaceSize, 4);
    if (made)
    {
        // The record describes the faces but holds none of their bytes.
        const SharedTextureData* layout = cube->GetSharedTextureData();
        SharedTextureData* absent = SharedTextureData::Create(kMemTexture, layout->m_Width, layout->m_Height, layout->m_Format,
            layout->m_ImageSize, layout->m_ImageCount, layout->m_MipCount, false, false);
        made = cube->ShareTextureData(absent);
        // Drops the reference held here whether or not sharing worked.
        absent->Release();
    }
    if (!made)
    {
        DeleteObject(cube);
        return nullptr;
    }
    cube->SetIsReadable(false);
    StreamingInfo& stream = cube->GetStreamData();
    stream.offset = 0;
    stream.size = streamSize;
    stream.path = EngineString(streamPath.empty() ? "streamed.resS" : streamPath.c_str());
    return cube;
}

std::vector<std::string> WriteStreamedFixtureSet(const std::string& folder, const std::string& streamPath)
{
    const std::vector<uint8_t> faces = MakeFaceBytes();
    FILE* file = fopen((folder + "/streamed.resS").c_str(), "wb");
    const bool resourceWritten = file != nullptr && fwrite(faces.data(), 1, faces.size(), file) == faces.size();
    // fclose is tested before resourceWritten, so that an opened file is closed after a short
    // write too, and because buffered bytes may only fail at the close.
    if (file == nullptr || fclose(file) != 0 || !resourceWritten)
        return {};

    Cubemap* cube = MakeStreamedFixtureCubemap(streamPath, uint32_t(faces.size()));
    if (cube == nullptr)
        return {};

    SerializedFileWriteSettings settings;
    settings.typeTrees = true;
    settings.userInformation = "fixture";
    SerializedFileWriter writer(settings);
    writer.AddObject(1, *cube);
    DeleteObject(cube);
    if (!writer.WriteToFile((folder + "/streamed.assets").c_str()))
        return {};
    return {"streamed.assets", "streamed.resS"};
}
