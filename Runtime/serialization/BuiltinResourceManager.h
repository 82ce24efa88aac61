#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Object;
struct TypeRecord;

// The table that names the engine's own assets in the built-in resource file
// ("Library/quarn default resources", which the stored-object manager maps into the
// data folder): each entry pairs a file name and a class with the object's local id
// and the instance id assigned to it. Objects load on their first request and stay
// loaded. Lookups need the exact class and the exact (case-sensitive) name.
// Main thread only.
class BuiltinResourceManager
{
public:
    struct Entry
    {
        const char* name;
        const TypeRecord* type;
        uint64_t localID;
        int32_t instanceID;
    };

    BuiltinResourceManager();
    ~BuiltinResourceManager();

    // Fills and sorts the table; classes that are not registered get entries without
    // a type, which no request finds.
    void InitializeResources();
    int32_t RegisterResource(uint64_t localID, const char* name, const TypeRecord* type);
    // 0 when there is no entry of exactly that class and name. Loads nothing.
    int32_t FindResourceInstanceID(const TypeRecord* type, const EngineString& name) const;
    // The loaded object, or null after "The resource <name> could not be loaded from
    // the resource file!". Before registration: null silently (except "Soft.psd").
    Object* GetResource(const TypeRecord* type, const EngineString& name);
    // Destroys the entry's object when loaded; it loads again under the same id.
    void UnloadResource(const TypeRecord* type, const EngineString& name);
    // Destroys every loaded built-in object and empties the table.
    void DestroyAllResources();

    const dynamic_array<Entry>& GetEntries() const { return m_Entries; }
    const EngineString& GetResourceFilePath() const { return m_ResourceFilePath; }

private:
    const Entry* FindEntry(const TypeRecord* type, const char* name) const;

    dynamic_array<Entry> m_Entries;
    EngineString m_ResourceFilePath;
    bool m_Ready = false;
};

BuiltinResourceManager& GetBuiltinResourceManager();
// Null outside the run-time's start-up and clean-up.
BuiltinResourceManager* GetBuiltinResourceManagerPtr();
// Made and freed by the run-time start-up and clean-up callbacks.
void CreateBuiltinResourceManager();
void DestroyBuiltinResourceManager();
// From the engine's graphics start-up.
void InitializeBuiltinResources();
