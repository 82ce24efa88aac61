#pragma once

// Shared set-up of the connected services' tests: one engine start for the binary (the
// object core with the connect settings class, the job system and the background
// queue's main-thread jobs), and a log capture.

#include "Runtime/threads/Log.h"

#include <cstdint>

#include <mutex>
#include <string>
#include <vector>

class Scene;

class ServicesLogCapture
{
public:
    ServicesLogCapture();
    ~ServicesLogCapture();
    ServicesLogCapture(const ServicesLogCapture&) = delete;
    ServicesLogCapture& operator=(const ServicesLogCapture&) = delete;

    // Reports whose text equals the message.
    int Count(const std::string& message);

private:
    static void Receive(void* self, const LogMessageData& record, LogType type, bool);
    std::mutex m_Mutex;
    std::vector<std::string> m_Messages;
};

// Runs the main-thread jobs queued so far.
void RunMainThreadJobs();

// Real scene loads from scene files of its own (written by the engine's writer into a
// folder of its own): the scene manager, the stored objects and the reads a load
// needs, made for the loader's life. Main thread.
class ServicesSceneLoader
{
public:
    ServicesSceneLoader();
    ~ServicesSceneLoader();
    ServicesSceneLoader(const ServicesSceneLoader&) = delete;
    ServicesSceneLoader& operator=(const ServicesSceneLoader&) = delete;

    // Loads "Assets/<name>.quarn" with the build index and load mode, to its end; null
    // when the file could not be written.
    Scene* Load(const char* name, int32_t buildIndex, int32_t loadMode);

private:
    std::string m_Folder;
    std::vector<std::string> m_Files;
    bool m_MadeReadManager = false;
    bool m_MadeFileSystem = false;
};
