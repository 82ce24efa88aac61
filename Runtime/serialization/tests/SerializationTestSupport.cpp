/*
 * Starts the engine once for the test binary and supplies the log capture and temporary folder
 * that the tests build on. Registrars run during static initialisation and only queue their
 * functions; the global environment calls them later, at a fixed point of its SetUp. The log
 * capture is a callback that may arrive on any thread, so its message list is touched only under
 * its mutex.
 */
#include "Runtime/serialization/tests/SerializationTestSupport.h"

#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/core/TypeConversions.h"

#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/Object.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace
{
// A function-local static is built on first use, so a registrar in another source file can add to
// it however the static initialisers are ordered.
std::vector<SerializationTestTypeRegistration>& Registrations()
{
    static std::vector<SerializationTestTypeRegistration> registrations;
    return registrations;
}

class SerializationTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        GetMemoryManager().InitializeMainThread();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        RegisterCoreModuleTypes();
        for (SerializationTestTypeRegistration registration : Registrations())
            registration();
        // Types registered after this call would miss the numbering, so the core types and the
        // queued test classes come first.
        GetTypeRegistry()->InitializeAllTypes();
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        CreateAsyncReadManager();
        RegisterAllTypeConversions();
    }

    void TearDown() override { DestroyAsyncReadManager(); }
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new SerializationTestEnvironment);
}

SerializationTestTypeRegistrar::SerializationTestTypeRegistrar(SerializationTestTypeRegistration registration)
{
    Registrations().push_back(registration);
}

SerializationLogCapture::SerializationLogCapture()
{
    GetGlobalCallbacks().logMessage.Register(&SerializationLogCapture::Receive, this);
}

// The same function and pointer pair as in the constructor; left registered, the callback would go
// on receiving a pointer to a destroyed capture.
SerializationLogCapture::~SerializationLogCapture()
{
    GetGlobalCallbacks().logMessage.Unregister(&SerializationLogCapture::Receive, this);
}

std::vector<std::string> SerializationLogCapture::Messages()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Messages;
}

// Counts messages, not occurrences: a message holding the fragment twice adds one.
int SerializationLogCapture::Count(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    int count = 0;
    for (const std::string& message : m_Messages)
        if (message.find(fragment) != std::string::npos)
            ++count;
    return count;
}

int SerializationLogCapture::CountExact(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    int count = 0;
    for (const std::string& message : m_Messages)
        if (message == text)
            ++count;
    return count;
}

void SerializationLogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Messages.clear();
}

void SerializationLogCapture::Receive(void* self, const LogMessageData& record, LogType, bool)
{
    SerializationLogCapture* capture = static_cast<SerializationLogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->m_Mutex);
    capture->m_Messages.emplace_back(record.m_Message);
}

void TemporaryFolderTest::SetUp()
{
    char pattern[] = "/tmp/quarn-serial-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern is a writable array and is copied
    // to m_Root only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_Root = pattern;
}

void TemporaryFolderTest::TearDown()
{
    // Cached files are closed before their folder is deleted.
    AsyncReadCloseAllCachedFiles();
    // FTW_DEPTH visits contents before their directory, so remove finds each directory empty;
    // FTW_PHYS keeps the walk from following symbolic links. A failed remove returns non-zero and
    // ends the walk there.
    nftw(m_Root.c_str(), [](const char* file, const struct stat*, int, struct FTW*) { return remove(file); }, 16, FTW_DEPTH | FTW_PHYS);
}

void TemporaryFolderTest::WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> TemporaryFolderTest::ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string OutOfBoundsMessage(const std::string& path)
{
    return "The file '" + path + "' is corrupted! Remove it and launch quarn again!\n[Position out of bounds!]";
}
