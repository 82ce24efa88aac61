#pragma once

#include <cstddef>

struct utsname;

// The system calls and files through which the machine's description is read, so
// that tests can answer them. The default reads the real machine.
struct MachineQueries
{
    int (*uname)(struct utsname* name) = nullptr;
    long (*sysconf)(int name) = nullptr;
    // The interface requests on an IPv4 datagram socket (SIOCGIFCONF, SIOCGIFFLAGS,
    // SIOCGIFHWADDR).
    int (*interfaceRequest)(int socket, unsigned long request, void* argument) = nullptr;
    // Prefixed to the machine's files ("/etc/machine-id", "/proc/cpuinfo",
    // "/usr/bin/lsb_release", ...); empty for the real ones.
    const char* fileRoot = "";
};

const MachineQueries& GetMachineQueries();
// Tests: replaces the queries (null restores the real machine) and forgets every
// cached answer.
void SetMachineQueriesForTests(const MachineQueries* queries);

// Forgets the cached machine answers (called by SetMachineQueriesForTests).
void ResetMachineIdentityCaches();

// The machine's file at path (absolute) under the file root.
struct MachineFilePath
{
    explicit MachineFilePath(const char* path);
    const char* c_str() const { return m_Path; }

private:
    char m_Path[512];
};
