#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// Which live objects a search by managed type keeps.
enum FindObjectsMode : int32_t
{
    // Every object but those hidden with hide-flag value 4.
    kFindObjectsIncludingAssets = 0,
    // Scene objects only: not hidden with value 4, not persistent, and active.
    kFindSceneObjects = 1,
    // Every object.
    kFindAllObjects = 2,
};

// The wrappers of every live object of the managed type (a class derived from
// QuarnEngine.Object, or one it derives from or implements) that the mode keeps, in
// increasing instance-id order, as an array of that class. A type without class or
// without native type logs an error and gives an empty array (of QuarnEngine.Object
// for a type without class, else of the type's class). Main thread.
ManagedArrayPtr FindObjectsOfManagedType(ManagedTypeObjectPtr typeObject, FindObjectsMode mode);

// The managed method behind a machine-code address, as the runtime's tables know it.
// Fields without information keep what they held.
struct ManagedFrameDescription
{
    int32_t line = 0;
    EngineString sourceFile;
    EngineString methodName;
    EngineString fullMethodName;
    EngineString imageName;
};

// True when the address lies in managed code the runtime compiled (the MonoManager
// and a current domain exist). Logs nothing; any attached thread.
bool DescribeManagedCodeAddress(void* address, ManagedFrameDescription& description);
