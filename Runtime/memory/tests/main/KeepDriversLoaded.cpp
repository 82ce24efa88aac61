// Linked into the address-sanitized test binaries, the tools the tests run and the
// player of such a build.
//
// Mesa's GL and Vulkan drivers keep blocks of their one-time set-up in static data.
// When the GL or Vulkan loader unloads a driver, those blocks lose their last
// reference, and LeakSanitizer reports them from a module that is gone, so no
// suppression can name it. This definition of dlclose, found before the C library's,
// keeps Mesa's drivers resident and hands every other library on to the real one.

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace
{
bool IsGraphicsDriver(const char* path)
{
    if (path == nullptr)
        return false;
    const char* name = std::strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    return std::strstr(name, "_dri.so") != nullptr || std::strncmp(name, "libvulkan_", 10) == 0 ||
           std::strncmp(name, "libgallium", 10) == 0 || std::strncmp(name, "libVkLayer_MESA", 15) == 0;
}
}

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle)
{
    using CloseFunction = int (*)(void*);
    static const CloseFunction next = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
        IsGraphicsDriver(map->l_name))
        return 0;
    return next(handle);
}
