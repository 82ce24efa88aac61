#include "platform/linux/MachineQueries.h"

#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

namespace
{
int RealInterfaceRequest(int socket, unsigned long request, void* argument)
{
    return ioctl(socket, request, argument);
}

MachineQueries MakeRealQueries()
{
    MachineQueries queries;
    queries.uname = ::uname;
    queries.sysconf = ::sysconf;
    queries.interfaceRequest = RealInterfaceRequest;
    queries.fileRoot = "";
    return queries;
}

const MachineQueries s_RealQueries = MakeRealQueries();
const MachineQueries* s_Queries = &s_RealQueries;
} // namespace

const MachineQueries& GetMachineQueries()
{
    return *s_Queries;
}

void SetMachineQueriesForTests(const MachineQueries* queries)
{
    s_Queries = queries != nullptr ? queries : &s_RealQueries;
    ResetMachineIdentityCaches();
}

MachineFilePath::MachineFilePath(const char* path)
{
    snprintf(m_Path, sizeof(m_Path), "%s%s", GetMachineQueries().fileRoot, path);
}
