#pragma once

// Set-up of the stored-object tests: a fresh stored-object manager per test over a
// temporary folder, with every stored object it brought in deleted afterwards.

#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"
#include "tools/quarn-fixture/StoredObjectFixtures.h"

#include <string>
#include <vector>

class StoredObjectTest : public TemporaryFolderTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a fixture file into the test folder and returns its path.
    EngineString WriteFile(const std::string& name, const std::vector<std::string>& externals, const std::vector<FixtureObjectDescription>& objects);
    EngineString WriteSet(const std::string& set, const std::string& file);
    int32_t IDOf(const EngineString& path, int64_t localID) { return m_Manager->GetInstanceIDFromPathAndLocalID(path, localID); }
    int32_t IndexOf(const EngineString& path);

    StoredObjectManager* m_Manager = nullptr;
    // Relative paths inside the files resolve against the test folder.
    EngineString m_PreviousDirectory;
};

// Collects the lines written with PrintToLog while it lives (one capture at a time).
class PrintedLineCapture
{
public:
    PrintedLineCapture();
    ~PrintedLineCapture();
    PrintedLineCapture(const PrintedLineCapture&) = delete;
    PrintedLineCapture& operator=(const PrintedLineCapture&) = delete;
    std::vector<std::string> Lines() const;
};
