#pragma once

#include <cstdint>

// The OpenGL and OpenGL ES entry points the back end calls, resolved by name at run
// time: the back end never links against a GL library. Core names are looked up for
// every level; extension and vendor names fill the slots the core lookup left empty.
// A slot is null while its entry point is absent. Mesa's lookup answers non-null for
// unknown names too, so optional calls are chosen by capability, never by a null slot.

typedef void (*GLProc)();

enum GLFunctionIndex : int
{
#define QUARN_GL_CORE(name) kGLF_##name,
#define QUARN_GL_FALLBACK(name) kGLF_##name,
#include "Runtime/GfxDevice/opengles/GLFunctionList.inc"
#undef QUARN_GL_CORE
#undef QUARN_GL_FALLBACK
    kGLFunctionCount
};

constexpr int kGLCoreFunctionCount = kGLF_glTexPageCommitment;

// GLContextLevel: 0 none, 1 ES 2.0, 2 ES 3.0, 3 ES 3.1, 4 ES 3.1 AEP, 5 to 12 the core
// profiles 3.2, 3.3, 4.0, 4.1, 4.2, 4.3, 4.4, 4.5.
enum GLContextLevel : int32_t
{
    kGLLevelNone = 0,
    kGLLevelES20 = 1,
    kGLLevelES30 = 2,
    kGLLevelES31 = 3,
    kGLLevelES31AEP = 4,
    kGLLevelCore32 = 5,
    kGLLevelCore33 = 6,
    kGLLevelCore40 = 7,
    kGLLevelCore41 = 8,
    kGLLevelCore42 = 9,
    kGLLevelCore43 = 10,
    kGLLevelCore44 = 11,
    kGLLevelCore45 = 12,
};

inline bool IsGLESLevel(int level) { return level >= kGLLevelES20 && level <= kGLLevelES31AEP; }
inline bool IsGLDesktopLevel(int level) { return level >= kGLLevelCore32 && level <= kGLLevelCore45; }

struct GLContextLevelInfo
{
    int32_t major;
    int32_t minor;
    uint32_t shaderCapabilities;
};

// The row of a level (1 to 12); level 0 and out-of-range levels give a zero row.
const GLContextLevelInfo& GetGLContextLevelInfo(int level);
// The first level whose version matches among the ES rows (1 to 4) or the desktop
// rows (5 to 12); 0 when none does.
int FindGLLevel(int major, int minor, bool isES);
// The display suffix of a level, " <OpenGL 4.5>" and its kin; with "force-clamped"
// on the command line the ES and desktop levels carry " (no extensions)".
const char* GetGLContextLevelSuffix(int level);

// The platform's lookup (the window layer's GetGLProcAddress) unless a test installed its own.
typedef GLProc (*GLFunctionLookup)(const char* name);
GLProc LookupGLFunction(const char* name);
// Installs a lookup in place of the platform's; null restores the platform's.
void SetGLFunctionLookup(GLFunctionLookup lookup);

class GLCallLayer;

struct GLFunctionTable
{
    GLProc slots[kGLFunctionCount] = {};

    // Fills the table for a context level; extension tests go through the layer.
    void Load(int level, const GLCallLayer& layer);
    GLProc Get(GLFunctionIndex index) const { return slots[index]; }
    // Looks the name up when the slot is empty and keeps a non-null answer.
    void Fill(GLFunctionIndex index, const char* name);
};

const char* GetGLFunctionName(int index);
