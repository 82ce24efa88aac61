/*
 * Starts the engine's object core once for the test binary and makes the fonts, font folders and
 * log records the text tests work with. The start is a gtest environment added during static
 * initialisation, so it runs before the first test, and its teardown stops the job system. Both
 * font makers produce an object, Reset it and then fill its core; the dynamic font is left for the
 * caller to awaken, while the imported one is awakened here once its character table is complete.
 * Log records may arrive while a test reads them, so one mutex guards the list on both sides.
 */
#include "Modules/TextRendering/tests/TextTestSupport.h"

#include "Modules/RegisterCoreModuleTypes.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/FontEngine.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
class TextTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        GetMemoryManager().InitializeMainThread();
        // The installed-font search lists folders through the virtual file system.
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        // Core types are registered before the registry initialises them, and class initialisers
        // run once message dispatch and the manager context are set up. Keep this order when
        // adding a step.
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        CreateJobSystem();
        RegisterCoreModuleTypes();
        GetTypeRegistry()->InitializeAllTypes();
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        GetManagerContext().InitializeTypes();
        GetTypeRegistry()->CallClassInitializers();
        GetTypeRegistry()->CallClassPostInitializers();
        GetMessageHandler().BuildSupportTable();
        // Comes after the class initialisers because one of them starts the font engine.
        SetOSFontRoot(kNoInstalledFontsRoot);
    }

    void TearDown() override { DestroyJobSystem(); }
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new TextTestEnvironment);
} // namespace

TextLogCapture::TextLogCapture()
{
    GetGlobalCallbacks().logMessage.Register(&TextLogCapture::Receive, this);
}

// Takes the same function and pointer pair that was registered, so that no callback is left
// holding a destroyed capture.
TextLogCapture::~TextLogCapture()
{
    GetGlobalCallbacks().logMessage.Unregister(&TextLogCapture::Receive, this);
}

// Counts messages, not occurrences: a message holding the fragment twice adds 1. An empty fragment
// matches every message.
int TextLogCapture::Count(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    int count = 0;
    for (const std::string& message : m_Messages)
        count += message.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

std::vector<std::string> TextLogCapture::Messages()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Messages;
}

void TextLogCapture::Receive(void* self, const LogMessageData& record, LogType, bool)
{
    TextLogCapture& capture = *static_cast<TextLogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture.m_Mutex);
    capture.m_Messages.emplace_back(record.m_Message);
}

TemporaryFontTree::TemporaryFontTree()
{
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/quarn-fonts-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_Root = made != nullptr ? made : "";
}

TemporaryFontTree::~TemporaryFontTree()
{
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor.
    std::error_code error;
    if (!m_Root.empty())
        std::filesystem::remove_all(m_Root, error);
}

std::string TemporaryFontTree::Copy(const char* source, const std::string& path)
{
    const std::filesystem::path target = std::filesystem::path(m_Root) / path;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(std::filesystem::path(kDejaVuFolder) / source, target, std::filesystem::copy_options::overwrite_existing);
    return target.string();
}

std::string TemporaryFontTree::WriteEmpty(const std::string& path)
{
    const std::filesystem::path target = std::filesystem::path(m_Root) / path;
    std::filesystem::create_directories(target.parent_path());
    // The file holds the single byte 'x', so it exists with a length of 1 but has no font data.
    std::ofstream(target.string()).put('x');
    return target.string();
}

std::vector<char> ReadDejaVuFile(const char* name)
{
    // A file that can't be opened gives an empty vector, not an error.
    std::ifstream file(std::string(kDejaVuFolder) + "/" + name, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Font* MakeDynamicFont(const std::vector<std::string>& names, int32_t size, const std::vector<char>& data)
{
    Font* font = static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    font->Reset();
    font->SetFontSize(size);
    FontCore& core = font->GetCore();
    core.m_ConvertCase = FontCore::kDynamicConvertCase;
    for (const std::string& name : names)
        core.m_FontNames.push_back(EngineString(name.c_str(), name.size(), kMemFont));
    core.m_FontData.assign(data.data(), data.data() + data.size());
    return font;
}

void DestroyFont(Font* font)
{
    DestroyObjectImmediate(font);
}

Font* MakeImportedTestFont()
{
    Font* font = static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    font->Reset();
    font->SetFontSize(10);
    font->SetLineSpacing(12.0f);
    font->GetCore().m_Ascent = 8.0f;
    // Codes 32 to 126 make 95 entries.
    for (int32_t code = 32; code < 127; code++)
    {
        CharacterInfo info;
        info.index = code;
        // The height is negative, so the quad runs from 8 down to 8 - 10 = -2. The space has an
        // empty quad but still advances by 7.
        info.vert = code == ' ' ? Rectf() : Rectf{0.0f, 8.0f, 6.0f, -10.0f};
        info.advance = 7.0f;
        font->GetCore().m_CharacterRects.push_back(info);
    }
    font->Awake(0);
    return font;
}
