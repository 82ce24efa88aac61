/*
 * Gives each stored-object test its own manager over a temporary folder, and lets a test read what
 * was printed to the log. SetUp makes the test folder the current directory before it creates the
 * manager, and TearDown undoes this in reverse, deleting stored objects while the manager still
 * exists. The print capture works through a global log hook that fills one mutex-guarded list, so
 * its state is shared by all captures.
 */
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"

#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace
{
SerializationTestTypeRegistrar s_FixtureRegistrar(RegisterStoredObjectFixtureClasses);

std::mutex s_PrintedMutex;
std::vector<std::string> s_Printed;

bool CapturePrinted(LogOutputKind kind, const char* format, va_list args)
{
    if (kind == kLogOutputKindPrint)
    {
        char buffer[1024];
        // vsnprintf cuts a line at 1023 characters, so longer output is captured shortened.
        vsnprintf(buffer, sizeof(buffer), format, args);
        std::lock_guard<std::mutex> lock(s_PrintedMutex);
        s_Printed.emplace_back(buffer);
    }
    return false;
}
}

void StoredObjectTest::SetUp()
{
    TemporaryFolderTest::SetUp();
    m_PreviousDirectory = VirtualFileSystem::SetCurrentDirectory(m_Root.c_str());
    CreateStoredObjectManager();
    m_Manager = &GetStoredObjectManager();
    TakeFixtureAwakes();
    TakeFixtureReads();
}

void StoredObjectTest::TearDown()
{
    // Stored objects carry positive ids that the next test's manager hands out again.
    dynamic_array<Object*> objects;
    FindObjectsOfType(&Object::s_TypeRecord, objects);
    for (Object* object : objects)
        if (object->GetInstanceID() > 0)
            DeleteObjectQuiet(object);
    // Integrating what was still pending can bring in further stored objects, so the sweep is
    // repeated before the manager goes.
    m_Manager->IntegrateAllPending();
    objects.clear();
    FindObjectsOfType(&Object::s_TypeRecord, objects);
    for (Object* object : objects)
        if (object->GetInstanceID() > 0)
            DeleteObjectQuiet(object);
    DestroyStoredObjectManager();
    m_Manager = nullptr;
    VirtualFileSystem::SetCurrentDirectory(m_PreviousDirectory.c_str());
    TemporaryFolderTest::TearDown();
}

EngineString StoredObjectTest::WriteFile(const std::string& name, const std::vector<std::string>& externals,
    const std::vector<FixtureObjectDescription>& objects)
{
    const std::string path = Path(name);
    EXPECT_TRUE(WriteFixtureFile(path, externals, objects)) << path;
    return EngineString(path.c_str());
}

EngineString StoredObjectTest::WriteSet(const std::string& set, const std::string& file)
{
    EXPECT_FALSE(WriteFixtureSet(set, m_Root).empty()) << set;
    return EngineString(Path(file).c_str());
}

int32_t StoredObjectTest::IndexOf(const EngineString& path)
{
    m_Manager->LockFiles();
    const int32_t index = m_Manager->AddStreamPathInternal(path, true);
    m_Manager->UnlockFiles();
    return index;
}

PrintedLineCapture::PrintedLineCapture()
{
    std::lock_guard<std::mutex> lock(s_PrintedMutex);
    s_Printed.clear();
    // Installed after the list is emptied, so no line of an earlier capture remains.
    SetLogOutputHook(CapturePrinted);
}

PrintedLineCapture::~PrintedLineCapture()
{
    SetLogOutputHook(nullptr);
}

std::vector<std::string> PrintedLineCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(s_PrintedMutex);
    return s_Printed;
}
