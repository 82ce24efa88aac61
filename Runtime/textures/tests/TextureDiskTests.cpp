/*
 * Checks a texture's native pointer against the device in use, then takes a texture through a full
 * disk cycle: write it to a temporary file, delete it, load it by instance ID and reload it. The
 * fixture's recording device keeps the sampler parameters it receives, which shows whether a
 * reload applied them again.
 */
#include "Runtime/textures/Texture2D.h"

#include "Runtime/textures/tests/TextureTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/StoredObjectManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

// The texture base's links to the device's native handles and to the file a texture
// was read from.

namespace
{
class NativeHandleDevice : public RecordingTextureDevice
{
public:
    // Gives each ID its own handle, for example 7 becomes 71, so the test can compute the expected
    // pointer from the texture's ID.
    intptr_t GetNativeTexturePointer(TextureID texture) override { return intptr_t(texture) * 10 + 1; }
};

// A stored-object manager (and the file system and reader under it) for the test,
// when none runs.
struct TextureDiskStoredObjects
{
    // These initialisers run before the constructor body, so each flag records what existed
    // beforehand. The destructor then removes only what this object created.
    bool ownFiles = !VirtualFileSystemExists();
    bool ownReader = GetAsyncReadManager() == nullptr;
    bool ownManager = GetStoredObjectManagerPtr() == nullptr;
    TextureDiskStoredObjects()
    {
        if (ownFiles)
            CreateVirtualFileSystem();
        if (ownReader)
            CreateAsyncReadManager();
        if (ownManager)
            CreateStoredObjectManager();
    }
    ~TextureDiskStoredObjects()
    {
        // Teardown runs in the reverse of creation, because the manager sits on the reader and the
        // file system.
        if (ownManager)
            DestroyStoredObjectManager();
        if (ownReader)
            DestroyAsyncReadManager();
        if (ownFiles)
            DestroyVirtualFileSystem();
    }
};

using TextureDiskTest = TextureDeviceTest;
} // namespace

TEST_F(TextureDiskTest, TheNativePointerIsTheCallingThreadsDevicesHandleOfTheTextureID)
{
    NativeHandleDevice native;
    SetGfxDevice(&native);
    Texture2D* texture = NewTextureTestObject<Texture2D>();
    EXPECT_EQ(intptr_t(texture->GetOwnTextureID()) * 10 + 1, texture->GetNativeTexturePtr());
    // The texture goes while its device is still current, and the fixture's device returns before
    // the local one leaves scope.
    DeleteObject(texture);
    SetGfxDevice(device);
}

TEST_F(TextureDiskTest, AStoredTextureIsOnDiskAndItsReloadKeepsTheSamplerInUse)
{
    Texture2D* runtime = NewTextureTestObject<Texture2D>();
    EXPECT_FALSE(runtime->IsAvailableOnDisk()) << "not persistent";
    EXPECT_FALSE(runtime->ReloadDataFromDisk(nullptr, 1)) << "flag bit 0 refuses";
    EXPECT_FALSE(runtime->ReloadDataFromDisk(runtime, 0)) << "a CPU copy is held";

    char folder[] = "/tmp/quarn-texture-disk-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/one.assets";
    TextureDiskStoredObjects stored;
    ASSERT_TRUE(runtime->InitTexture(4, 4, 4));
    {
        SerializedFileWriteSettings settings;
        SerializedFileWriter writer(settings);
        // The local ID 1 given here is the one looked up after the write.
        writer.AddObject(1, *runtime);
        ASSERT_TRUE(writer.WriteToFile(path.c_str()));
    }
    DeleteObject(runtime);
    const int32_t id = GetStoredObjectManager().GetInstanceIDFromPathAndLocalID(EngineString(path.c_str()), 1);
    Texture2D* loaded = PPtr<Texture2D>(id).Get();
    ASSERT_NE(nullptr, loaded);
    EXPECT_TRUE(loaded->IsAvailableOnDisk());
    EXPECT_TRUE(loaded->IsReloadable());
    loaded->GetSettings().m_FilterMode = kTexFilterPoint;
    // Counted after loading, so a larger count later can come only from the reload.
    const size_t applied = device->params.size();
    EXPECT_TRUE(loaded->ReloadDataFromDisk(nullptr, 0));
    EXPECT_EQ(kTexFilterPoint, loaded->GetSettings().m_FilterMode) << "the file's bilinear filter does not come back";
    ASSERT_GT(device->params.size(), applied);
    EXPECT_EQ(kTexFilterPoint, device->params.back().params.filterMode) << "the settings in use are applied again";
    DeleteObject(loaded);
    // rmdir removes only an empty folder, so the file goes first.
    unlink(path.c_str());
    rmdir(folder);
}
