/* The baseline of the player's cold-start benchmark: opens the runtime shim, starts
 * its root domain with the sample's class library and configuration, and exits.
 * Usage: quarn_runtime_start_baseline <data folder> */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef void (*SetDirs)(const char*, const char*);
typedef void (*SetAssembliesPath)(const char*);
typedef void* (*JitInit)(const char*, const char*);

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    char path[4096];
    snprintf(path, sizeof(path), "%s/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so", argv[1]);
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL)
        return 1;
    SetDirs setDirs = (SetDirs)dlsym(library, "mono_set_dirs");
    SetAssembliesPath setAssemblies = (SetAssembliesPath)dlsym(library, "mono_set_assemblies_path_null_separated");
    JitInit jitInit = (JitInit)dlsym(library, "mono_jit_init_version");
    if (setDirs == NULL || setAssemblies == NULL || jitInit == NULL)
        return 1;
    char managed[4096] = {0};
    char config[4096];
    /* A list of paths, each terminated, ended by an empty one. */
    snprintf(managed, sizeof(managed) - 1, "%s/Managed", argv[1]);
    snprintf(config, sizeof(config), "%s/MonoBleedingEdge/etc", argv[1]);
    setAssemblies(managed);
    setDirs(managed, config);
    return jitInit("QuarnBaseline", "v4.0.30319") != NULL ? 0 : 1;
}
