#pragma once

// Shared set-up of the connected services' tests: one engine start for the binary (the
// object core with the connect settings class, the job system and the background
// queue's main-thread jobs), and a log capture.

#include "Runtime/threads/Log.h"

#include <mutex>
#include <string>
#include <vector>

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
