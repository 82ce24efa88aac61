#pragma once

// Shared set-up of the serialization tests: one engine start for the whole binary
// (memory, run-time initialisation, the core module's types plus the test classes,
// the file system and the asynchronous read manager), a log capture and a
// temporary folder per test.

#include "Runtime/threads/Log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

// Collects every report the log receives while it lives, from any thread.
class SerializationLogCapture
{
public:
    SerializationLogCapture();
    ~SerializationLogCapture();
    SerializationLogCapture(const SerializationLogCapture&) = delete;
    SerializationLogCapture& operator=(const SerializationLogCapture&) = delete;

    std::vector<std::string> Messages();
    // Reports whose text contains the fragment.
    int Count(const std::string& fragment);
    // Reports whose text equals the message exactly.
    int CountExact(const std::string& message);
    void Clear();

private:
    static void Receive(void* self, const LogMessageData& record, LogType type, bool);
    std::mutex m_Mutex;
    std::vector<std::string> m_Messages;
};

// Test classes register here from static initialisers; the environment runs them
// after the core module's types and before the type tree is numbered.
typedef void (*SerializationTestTypeRegistration)();
struct SerializationTestTypeRegistrar
{
    explicit SerializationTestTypeRegistrar(SerializationTestTypeRegistration registration);
};

// A fresh temporary folder per test.
class TemporaryFolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& relative) const { return m_Root + "/" + relative; }
    static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
    static std::vector<uint8_t> ReadBytes(const std::string& path);

    std::string m_Root;
};

// The corruption report of the cached reader for a path.
std::string OutOfBoundsMessage(const std::string& path);
