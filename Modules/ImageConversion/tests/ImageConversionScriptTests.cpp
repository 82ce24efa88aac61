// The image-conversion script calls as scripts reach them through
// "QuarnEngine.ImageConversionModule.dll": the readable check, the encoders' refusals and
// the texture that LoadImage leaves.
#include "Modules/ImageConversion/ImageConversionModule.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/tests/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
ManagedClassPtr s_Probe = nullptr;

// The state is 0 before the first try, 1 when ready and 2 after a failure. The set-up runs once
// per process; later calls only return its outcome.
bool EnsureImageConversionScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    // Marked as failed in advance, so each early return below leaves a lasting failure, and later
    // tests do not repeat a half-done set-up.
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    // Both sets of native calls are registered before the assemblies load, so they are in place
    // when the probe first uses them.
    RegisterAllInternalCalls();
    RegisterImageConversionBindings();
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.ImageConversionModule.dll"}, "ImageConversionProbe.dll");
    if (manager == nullptr || manager->ReloadAssembly() != 0)
    {
        ADD_FAILURE() << "the image-conversion test assemblies did not load";
        return false;
    }
    s_Probe = scripting::FindClass("ImageConversionProbe.dll", "QuarnTests", "ImageConversionProbe");
    // Assemblies that load without the probe class also count as a failure, since every call below
    // needs s_Probe.
    s_State = s_Probe != nullptr ? 1 : 2;
    return s_State == 1;
}

// A null texture becomes a managed null argument, which is how the tests reach the null paths of
// the script calls.
void AddTexture(ManagedMethodCall& call, Texture2D* texture)
{
    if (texture != nullptr)
        call.AddObject(scripting::GetManagedWrapper(texture));
    else
        call.AddNullObject();
}

// Runs one encode method of the probe and returns its text. Exceptions the probe catches come back
// inside that text, as "QuarnException(...)"; the bare word "exception" means that one escaped the
// probe and matches no expected result.
std::string Probe(const char* method, Texture2D* texture, int32_t value)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    AddTexture(call, texture);
    // The probe's PNG method takes only the texture, so value is passed on for JPG and EXR alone.
    if (std::strcmp(method, "PNG") != 0)
        call.AddInt(value);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

// The arguments go in the order source, target, flag. A null source makes the probe load from a
// null array, and the text returned is "true" or "false" after LoadImage's result.
std::string Load(Texture2D* source, Texture2D* target, bool markNonReadable)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, "Load");
    AddTexture(call, source);
    AddTexture(call, target);
    call.AddBoolean(markNonReadable);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

class ImageConversionScriptTest : public TextureDeviceTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the textures need its device. A failed assertion
        // here keeps the test body from running with a null probe class.
        TextureDeviceTest::SetUp();
        ASSERT_TRUE(EnsureImageConversionScriptRuntime());
    }
    void TearDown() override
    {
        // The textures go while the base fixture is still set up, and only then is it torn down.
        for (Texture2D* texture : m_Textures)
            DeleteObject(texture);
        TextureDeviceTest::TearDown();
    }
    Texture2D* Make(int32_t width, int32_t height, int32_t format, const char* name)
    {
        Texture2D* texture = NewTextureTestObject<Texture2D>();
        // Listed before it is initialised, so TearDown deletes it even when a later expectation
        // fails.
        m_Textures.push_back(texture);
        texture->SetName(name);
        EXPECT_TRUE(texture->InitTexture(width, height, format));
        SharedTextureData* data = texture->GetSharedTextureData();
        // Gives every byte of every image a known value, so the encoders never read uninitialised
        // memory.
        memset(data->GetData(), 0x40, size_t(data->GetImagesSize()));
        return texture;
    }
    std::vector<Texture2D*> m_Textures;
};

const char kNotReadable[] = "Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can make the texture "
                            "readable in the Texture Import Settings.";

// Builds the expected message by putting the name in place of the two characters "%s", so the
// result for "hidden" starts with "Texture 'hidden' is not readable".
std::string NotReadable(const char* name)
{
    std::string message = kNotReadable;
    message.replace(message.find("%s"), 2, name);
    return message;
}
} // namespace

// What each encode call gives a script: the file, or null with the logged reason, or the
// exception of a null or unreadable texture.
TEST_F(ImageConversionScriptTest, EncodeCallsGiveBytesNullOrTheirException)
{
    // One texture for each outcome: format 4 suits PNG and JPG but not EXR, format 17 suits EXR,
    // format 12 is compressed and refused, and the last differs from the first only in being
    // unreadable.
    Texture2D* rgba = Make(4, 4, 4, "rgba");
    Texture2D* half = Make(4, 4, 17, "half");
    Texture2D* dxt = Make(4, 4, 12, "dxt");
    Texture2D* hidden = Make(4, 4, 4, "hidden");
    hidden->SetIsReadable(false);
    struct Case
    {
        const char* method;
        Texture2D* texture;
        // The JPG quality or the EXR flags; unused for PNG.
        int32_t value;
        std::string result;
        const char* logged; // null: nothing
    };
    // The quality of 150 is out of range on purpose: it is clamped to 100 and still gives a file.
    // Unreadable and null textures are expected to raise without logging, while the refused
    // formats log and return null.
    const Case cases[] = {
        {"PNG", rgba, 0, "PNG:8950", nullptr},
        {"JPG", rgba, 150, "JPG:FFD8", nullptr},
        {"EXR", half, 0, "EXR:762F", nullptr},
        {"EXR", rgba, 0, "null", "Unsupported texture format - Texture2D::EncodeToEXR needs an uncompressed HDR texture format."},
        {"PNG", dxt, 0, "null", "Unsupported texture format - Texture2D::EncodeTo functions do not support compressed texture formats."},
        {"PNG", hidden, 0, "QuarnException(" + NotReadable("hidden") + ")", nullptr},
        {"EXR", hidden, 1, "QuarnException(" + NotReadable("hidden") + ")", nullptr},
        {"PNG", nullptr, 0, "NullReferenceException", nullptr},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case, so messages of an earlier case are not counted again.
        TextureLogCapture log;
        std::string result = Probe(c.method, c.texture, c.value);
        // A file is told by its signature; its length only has to be there.
        const size_t colon = result.find(':');
        // Whatever precedes the colon is replaced by the method's name, so the file length drops
        // out and a PNG result becomes "PNG:8950". Text without a colon, such as "null", stays as
        // it is, and a null reference is cut down to its type name.
        if (colon != std::string::npos && result.compare(0, 5, "Quarn") != 0)
            result = std::string(c.method) + result.substr(colon);
        else if (result.compare(0, 22, "NullReferenceException") == 0)
            result = "NullReferenceException";
        EXPECT_EQ(c.result, result) << c.method << " " << (c.texture != nullptr ? c.texture->GetName() : "null");
        // An expected message must appear exactly once; where none is expected, the log must be
        // empty altogether.
        EXPECT_EQ(c.logged != nullptr ? 1 : 0, c.logged != nullptr ? log.Count(c.logged) : int(log.Messages().size()))
            << c.method << " " << (c.texture != nullptr ? c.texture->GetName() : "null");
    }
}

// LoadImage takes PNG bytes into the texture, compresses into a DXT texture, leaves the
// fallback image for a null array and, asked to, makes the texture unreadable.
TEST_F(ImageConversionScriptTest, LoadImageFillsTheTextureItIsGiven)
{
    // The source is 6 by 3 and the target 2 by 2, so a width of 6 afterwards proves that the load
    // resized the target. Its format changes as well, from 3 to 5.
    Texture2D* source = Make(6, 3, 4, "source");
    Texture2D* plain = Make(2, 2, 3, "plain");
    EXPECT_EQ("true", Load(source, plain, false));
    EXPECT_EQ(6, plain->GetDataWidth());
    EXPECT_EQ(5, plain->GetCurrentFormat());

    // Format 10 lies in the range for which LoadImage asks for compression 2, and the texture ends
    // in format 12.
    Texture2D* compressed = Make(4, 4, 10, "compressed");
    EXPECT_EQ("true", Load(source, compressed, false));
    EXPECT_EQ(12, compressed->GetCurrentFormat());

    // The target starts 4 wide in format 4. A width of 8 and format 3 show that the failed load
    // replaced its contents instead of leaving them alone.
    Texture2D* empty = Make(4, 4, 4, "empty");
    EXPECT_EQ("false", Load(nullptr, empty, false));
    EXPECT_EQ(8, empty->GetDataWidth());
    EXPECT_EQ(3, empty->GetCurrentFormat());

    // The load itself succeeds and only then seals the texture, so the later PNG call is stopped
    // by the readable check.
    Texture2D* sealed = Make(2, 2, 4, "sealed");
    EXPECT_EQ("true", Load(source, sealed, true));
    EXPECT_FALSE(sealed->GetIsReadable());
    EXPECT_EQ("QuarnException(" + NotReadable("sealed") + ")", Probe("PNG", sealed, 0));
}
