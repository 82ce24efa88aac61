/*
 * Turns a managed class into a flat command list by walking its base classes and fields, testing
 * each field against the storage rules and choosing a handler from the converter table of the
 * transfer kind. Nested classes recurse through AppendNested back into BuildFieldCommands, and the
 * depth carried along ends composition cycles. Tables sit in a shared registry that owns them and
 * must be filled before a list is built, since a missing table yields no commands. Finished lists
 * are kept per class in a fixed set of slots, and RunFieldCommands steps a cursor through one of
 * them.
 */
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptClassRegistry.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/MainThread.h"
#include "Runtime/Mono/serialization/ScriptingClassMembers.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

// Building a class's field commands: which fields are serialized, which handler each
// gets from the kind's table, and the per-class caches of the lists.

namespace
{
// Field attribute bits of the runtime's metadata.
constexpr uint32_t kFieldAccessMask = 0x7;
// A value of the three access bits, not a flag of its own: mask with kFieldAccessMask and compare
// for equality, because other access levels share its bits.
constexpr uint32_t kFieldPublic = 0x6;
constexpr uint32_t kFieldStatic = 0x10;
constexpr uint32_t kFieldInitOnly = 0x20;
constexpr uint32_t kFieldNotSerialized = 0x80;
constexpr uint32_t kTypeSerializable = 0x2000;

constexpr int32_t kTypeKindInt64 = 0x0A;
constexpr int32_t kTypeKindUInt64 = 0x0B;
constexpr int32_t kTypeKindValueType = 0x11;
constexpr int32_t kTypeKindClass = 0x12;
constexpr int32_t kTypeKindGenericInstance = 0x15;
constexpr int32_t kTypeKindArray = 0x1D;
// The deepest level whose class, array and list fields are still stored: the root class is level
// 0, so such a field passes at depth 7 and is dropped at depth 8.
constexpr int32_t kSerializationDepthLimit = 7;
constexpr uint32_t kFixedBufferMetaFlag = 0x8000000;

const char kCoreModule[] = "QuarnEngine.CoreModule.dll";

// The classes the rules name, looked up once per list build.
struct ReflectionClasses
{
    // A lookup may leave any of these null, so the rules test a member before they rely on it.
    ManagedClassPtr serializeField;
    ManagedClassPtr serializePrivateVariables;
    ManagedClassPtr engineObject;
    ManagedClassPtr monoBehaviour;
    ManagedClassPtr scriptableObject;
    ManagedClassPtr callbackReceiver;
    ManagedClassPtr exposedReference;
    ManagedClassPtr multicastDelegate;
    ManagedClassPtr fixedBuffer;

    static ReflectionClasses Find()
    {
        ManagedImagePtr corlib = scripting::GetCoreLibraryImage();
        // The initialisers are positional and must stay in the order of the members above; a
        // swapped pair would still compile, since all have the same type.
        return ReflectionClasses{scripting::FindClass(kCoreModule, "QuarnEngine", "SerializeField"),
            scripting::FindClass(kCoreModule, "QuarnEngine", "SerializePrivateVariables"),
            scripting::FindClass(kCoreModule, "QuarnEngine", "Object"), scripting::FindClass(kCoreModule, "QuarnEngine", "MonoBehaviour"),
            scripting::FindClass(kCoreModule, "QuarnEngine", "ZuvuvezuvoVoviza"),
            scripting::FindClass(kCoreModule, "QuarnEngine", "ISerializationCallbackReceiver"),
            scripting::FindClass(kCoreModule, "QuarnEngine", "ExposedReference`1"),
            scripting::ClassFromName(corlib, "System", "MulticastDelegate"),
            scripting::ClassFromName(corlib, "System.Runtime.CompilerServices", "FixedBufferAttribute")};
    }
};

// One field being examined; parent is the field whose class is being reflected.
struct ScriptFieldInfo
{
    ManagedFieldPtr field;
    ManagedClassPtr fieldClass;
    ManagedTypePtr fieldType;
    int32_t typeKind;
    uint32_t flags;
    const char* name;
    ManagedClassPtr declaringClass;
    // Nesting level of the class that holds the field. Fields of base classes share the level of
    // the derived class.
    int32_t depth;
    // Points into a caller's stack frame, so it is valid only while the nested class is being
    // built. Null for fields of the root class and of any base class.
    const ScriptFieldInfo* parent;
};

// The inputs of one level of the recursion. The table and the classes are borrowed from the
// outermost caller and must outlive the whole build; a nested class or a base gets its own copy
// with another class, and for a nested class another depth.
struct CommandBuildContext
{
    ManagedClassPtr klass;
    int32_t depth;
    TransferKindKey key;
    const FieldConverterTable* table;
    const ReflectionClasses* classes;
};

// Declared early because AppendNested and this function call each other.
void BuildFieldCommands(const CommandBuildContext& context, FieldCommandList& list, bool baseClassPass, const ScriptFieldInfo* parent);

// Gives "Game::Player.health" for a class in the namespace Game and "Player.health" for one in no
// namespace.
EngineString DescribeField(ManagedClassPtr declaringClass, const char* fieldName)
{
    const char* nameSpace = scripting::GetClassNamespace(declaringClass);
    if (nameSpace == nullptr || nameSpace[0] == '\0')
        return FormatString("%s.%s", scripting::GetClassName(declaringClass), fieldName);
    return FormatString("%s::%s.%s", nameSpace, scripting::GetClassName(declaringClass), fieldName);
}

// Lists the chain of owners from the failing field outwards, one entry per nesting level, so the
// number can simply count down: a field at depth 8 prints as 8, its owner as 7. The chain stops
// early at a field of a base class, which has no parent.
void WarnDepthLimit(const ScriptFieldInfo& info)
{
    EngineString hierarchy;
    int32_t number = info.depth;
    for (const ScriptFieldInfo* entry = &info; entry != nullptr; entry = entry->parent, --number)
        hierarchy += FormatString("%i: %s\n", number, DescribeField(entry->declaringClass, entry->name).c_str());
    const EngineString message = FormatString(
        "Serialization depth limit %i exceeded at '%s'. There may be an object composition cycle in one or more of your "
        "serialized classes.\n\nSerialization hierarchy:\n%s",
        kSerializationDepthLimit, DescribeField(info.declaringClass, info.name).c_str(), hierarchy.c_str());
    // The script of the field's class, found on the main thread only.
    int32_t context = 0;
    if (CurrentThreadIsMainThread())
        if (const MonoScript* script = ScriptClassRegistry::FindScriptForClass(info.declaringClass))
            context = script->GetInstanceID();
    LogMessage(message.c_str(), 0, "", __LINE__, 0x200, context);
}

bool IsCoreListClass(ManagedClassPtr klass)
{
    return klass != nullptr && scripting::IsGenericListClass(klass);
}

// Whether the class comes from an assembly the scripting manager loaded: the engine's
// and the game's (not the runtime's own libraries). Without a manager, any assembly
// but the runtime's.
bool IsFromLoadedAssembly(ManagedClassPtr klass)
{
    ManagedImagePtr image = scripting::GetClassImage(klass);
    if (const MonoManager* manager = GetMonoManagerPtr())
    {
        const std::vector<MonoImage*>& images = manager->GetAssemblyImages();
        // An empty list counts like a missing manager and falls through to the name test,
        // otherwise no class at all would qualify.
        if (!images.empty())
            return image != nullptr && std::find(images.begin(), images.end(), image) != images.end();
    }
    const char* name = scripting::GetClassImageName(klass);
    // These are prefix tests, so System.Core is refused, and so is any other image whose name
    // begins with System.
    return name != nullptr && strncmp(name, "System", 6) != 0 && strncmp(name, "Mono.", 5) != 0;
}

// A class marked serializable, neither abstract nor an interface, of the engine's or
// the game's assemblies (a GUIContent field is stored as a nested class too).
bool IsNestedSerializableClass(ManagedClassPtr klass)
{
    // The core library is ruled out by image here, because the name test used without a loaded
    // assembly list looks only for the two prefixes.
    if (klass == nullptr || (scripting::GetClassFlags(klass) & kTypeSerializable) == 0 || scripting::IsAbstractClass(klass) ||
        scripting::IsInterface(klass) || scripting::GetClassImage(klass) == scripting::GetCoreLibraryImage())
        return false;
    return IsFromLoadedAssembly(klass);
}

// The refusals come first and the grants last, so being public or carrying an attribute never
// rescues a field refused earlier. The list is passed only for its depth flag; no command is added
// here.
bool IsFieldSerializable(FieldCommandList& list, ManagedClassPtr readClass, const ScriptFieldInfo& info, const ReflectionClasses& classes)
{
    // One of the three bits is enough: a public init-only field with flags 0x26 leaves 0x20 under
    // this mask and is refused.
    if ((info.flags & (kFieldStatic | kFieldInitOnly | kFieldNotSerialized)) != 0)
        return false;
    if (info.fieldClass != nullptr && scripting::IsCoreLibraryDictionaryClass(info.fieldClass))
        return false;
    if (info.typeKind == kTypeKindClass && info.fieldClass != nullptr)
    {
        if (classes.multicastDelegate != nullptr && scripting::IsSubclassOfClass(info.fieldClass, classes.multicastDelegate))
            return false;
        // A class holding a field of its own type, such as a Node with a Node next, would nest
        // without end, so it is dropped without a warning. Engine objects are exempt because they
        // are stored as references. A longer cycle, A to B to A, passes here and is ended by the
        // depth limit.
        if (info.fieldClass == readClass && (classes.engineObject == nullptr || !scripting::IsSubclassOf(readClass, classes.engineObject)))
            return false;
    }
    // Structs and plain values still pass beyond the limit. A struct cannot contain itself
    // directly, so a cycle through structs has to cross a class, array or list field, and those
    // are cut here.
    if (info.depth > kSerializationDepthLimit &&
        (info.typeKind == kTypeKindClass || info.typeKind == kTypeKindArray || IsCoreListClass(info.fieldClass)))
    {
        // One warning per list is enough; without the flag a cyclic class with several such fields
        // would log at every branch that reaches the limit.
        if (!list.depthErrorReported)
        {
            WarnDepthLimit(info);
            list.depthErrorReported = 1;
        }
        return false;
    }
    if (strchr(info.name, '.') != nullptr)
        return false;
    // Flags 0x2006 and 0x6 both mask to 6 and count as public, while a private field with access
    // value 1 goes on to the attribute tests.
    if ((info.flags & kFieldAccessMask) == kFieldPublic)
        return true;
    // The attribute is looked for on the class that declares the field. Each base class is read
    // with itself as readClass, so marking a derived class does not expose the private fields of
    // its bases.
    if (classes.serializePrivateVariables != nullptr && scripting::ClassHasAttribute(readClass, classes.serializePrivateVariables))
        return true;
    return classes.serializeField != nullptr && scripting::FieldHasAttribute(readClass, info.field, classes.serializeField);
}

// Matches by class identity, so a class derived from a row's class is not found. The result points
// into the table's rows and is good only while the table is unchanged.
const FieldConverterEntry* FindRowOfClass(const FieldConverterTable& table, ManagedClassPtr klass)
{
    for (const FieldConverterEntry& row : table.rows)
        if (row.klass == klass)
            return &row;
    return nullptr;
}

// Tries three steps in order: an enum is replaced by its underlying type, then an exact row is
// sought, then subclasses of the engine's object class share the one object reference row. An enum
// based on byte thus gets the row of byte. Null means no built-in converter, and the caller may
// still treat the field as a nested class.
const FieldConverterEntry* FindFieldConverter(
    const FieldConverterTable& table, ManagedClassPtr klass, const ScriptFieldInfo& info, ManagedClassPtr objectClass)
{
    if (klass == nullptr)
        return nullptr;
    if (scripting::IsEnumClass(klass))
    {
        ManagedTypePtr baseType = scripting::GetEnumBaseType(klass);
        const int32_t baseKind = scripting::GetTypeKind(baseType);
        // 64-bit enums are refused although a row for the plain 64-bit integer may exist; the
        // error names the field, and no converter is returned.
        if (baseKind == kTypeKindInt64 || baseKind == kTypeKindUInt64)
        {
            char* enumName = scripting::GetTypeName(scripting::GetClassType(klass));
            const EngineString message = FormatString("Unsupported enum type '%s' used for field '%s' in class '%s'",
                enumName != nullptr ? enumName : "", info.name, scripting::GetClassName(info.declaringClass));
            // The type name is a buffer owned by this function, so it is released once the message
            // has been formatted from it.
            mono_quarn_g_free(enumName);
            LogMessage(message.c_str(), 0, "", __LINE__, 1);
            return nullptr;
        }
        klass = scripting::GetClassFromType(baseType);
    }
    if (const FieldConverterEntry* row = FindRowOfClass(table, klass))
        return row;
    if (objectClass != nullptr && scripting::GetTypeKind(scripting::GetClassType(klass)) == kTypeKindClass &&
        scripting::IsSubclassOf(klass, objectClass))
        return &table.objectReferenceRow;
    return nullptr;
}

// Fills what a single field needs. The element members start as copies of the field's own class
// and kind, and the array path overwrites them; child count, element handler and callback members
// stay zero.
FieldCommand CommandOf(const ScriptFieldInfo& info, FieldCommandFn handler, uint32_t metaFlags)
{
    FieldCommand command{};
    command.handler = handler;
    command.field = info.field;
    command.name = info.name;
    command.typeName = info.fieldClass != nullptr ? scripting::GetClassName(info.fieldClass) : nullptr;
    command.fieldClass = info.fieldClass;
    command.typeKind = info.typeKind;
    // The offset includes the object header even for a struct's field. With a struct embedded at
    // offset 40, a field with offset 24 lies at 40 + 24 - 16 = 48.
    command.offset = int32_t(scripting::GetFieldOffset(info.field));
    command.metaFlags = metaFlags;
    command.elementClass = info.fieldClass;
    command.elementKind = info.typeKind;
    command.isValueType = info.fieldClass != nullptr && scripting::IsValueType(info.fieldClass) ? 1 : 0;
    return command;
}

// The element class of an array type, or of a list's backing array.
ManagedClassPtr ElementClassOf(ManagedClassPtr fieldClass, bool isList)
{
    // A list class does not name its element as an array does, so the type of its items field is
    // taken first: a list of int gives int[], whose element class is int.
    if (isList)
    {
        ManagedFieldPtr items = scripting::GetListItemsField(fieldClass);
        if (items == nullptr)
            return nullptr;
        fieldClass = scripting::GetFieldClass(items);
    }
    return fieldClass != nullptr ? mono_class_get_element_class(fieldClass) : nullptr;
}

// Appends a nested class's commands after its own command (or nothing when the pass
// needs references and the class has none).
void AppendNested(const CommandBuildContext& context, const ScriptFieldInfo& info, ManagedClassPtr nestedClass, int32_t depth,
    FieldCommand command, FieldCommandList& list)
{
    // The children go into a list of their own because their number must be known before the
    // owner's command is written in front of them. The depth flag is copied in and back out so
    // that a warning is still given once for the outer list.
    FieldCommandList fresh;
    fresh.depthErrorReported = list.depthErrorReported;
    BuildFieldCommands(CommandBuildContext{nestedClass, depth, context.key, context.table, context.classes}, fresh, false, &info);
    if (fresh.depthErrorReported)
        list.depthErrorReported = 1;
    // Without a child that can hold references the owner has nothing to visit. In the other passes
    // an empty nested class still gets its command, with a child count of 0.
    if (context.key.subKind != 0 && fresh.commands.empty())
        return;
    // Counts every command below this one, not just the direct fields: an int and a struct of two
    // floats give int, struct, x, y, so the count is 4. Skipping that many commands passes the
    // whole nested class.
    command.childCount = int32_t(fresh.commands.size());
    list.commands.push_back(command);
    list.commands.insert(list.commands.end(), fresh.commands.begin(), fresh.commands.end());
}

// Sorts a field into one of four cases, tested in order: array or list, fixed buffer, built-in
// converter, nested class. The first three return even when they add nothing, so a later case
// never picks up a field an earlier one has claimed.
void AddFieldCommand(const CommandBuildContext& context, const ScriptFieldInfo& info, FieldCommandList& list)
{
    const FieldConverterTable& table = *context.table;
    const ReflectionClasses& classes = *context.classes;
    const bool needsReferences = context.key.subKind != 0;

    const bool isList = IsCoreListClass(info.fieldClass);
    if (info.typeKind == kTypeKindArray || isList)
    {
        ManagedClassPtr element = ElementClassOf(info.fieldClass, isList);
        if (element == nullptr)
            return;
        const int32_t elementKind = scripting::GetTypeKind(scripting::GetClassType(element));
        // The copy keeps the array or list class as its field class while going one level deeper.
        // It becomes the parent of the element's own fields, and the fixed buffer test below
        // depends on seeing the array class there.
        ScriptFieldInfo elementInfo = info;
        elementInfo.depth = info.depth + 1;
        FieldCommand command = CommandOf(info, table.arrayFieldDriver, 0);
        command.elementClass = element;
        command.elementKind = elementKind;
        const FieldConverterEntry* row = FindFieldConverter(table, element, elementInfo, classes.engineObject);
        if (row != nullptr && row->arrayElementHandler != nullptr)
        {
            // Stricter than the test for single fields: only a value of exactly 1 keeps an array,
            // while a single field is kept for any value but 0.
            if (needsReferences && row->holdsReferences != 1)
                return;
            command.metaFlags = row->metaFlags;
            command.elementHandler = row->arrayElementHandler;
            list.commands.push_back(command);
            return;
        }
        // An element that is itself an array or a list has neither of these kinds, so an array of
        // arrays gets no command unless a row names the inner class.
        if ((elementKind == kTypeKindValueType || elementKind == kTypeKindClass) && IsNestedSerializableClass(element))
        {
            command.elementHandler = table.nestedClassRow.arrayElementHandler;
            command.elementTypeName = scripting::GetClassName(element);
            AppendNested(context, elementInfo, element, elementInfo.depth, command, list);
        }
        return;
    }

    // The buffer's attribute is read with the parent's field class as the declaring
    // class. That is the struct itself when a field holds the struct; for the fields of
    // an array or list element it is the array or list class, which declares no such
    // field and so has no attribute for it (the runtime is not asked: it refuses a class
    // that does not declare the field). A fixed buffer inside an element is not stored,
    // which is the stored layout of such elements.
    if (info.typeKind == kTypeKindValueType && info.parent != nullptr && classes.fixedBuffer != nullptr &&
        info.parent->fieldClass == info.declaringClass &&
        scripting::FieldHasAttribute(info.declaringClass, info.field, classes.fixedBuffer))
    {
        // The compiler turns a fixed buffer into a struct with this one field, whose type is the
        // buffer's element type; the converter is chosen by that type.
        ManagedFieldPtr elementField = scripting::GetClassField(info.fieldClass, "FixedElementField");
        const FieldConverterEntry* row =
            elementField != nullptr ? FindRowOfClass(table, scripting::GetFieldClass(elementField)) : nullptr;
        if (row == nullptr || row->fixedBufferHandler == nullptr)
            return;
        list.commands.push_back(CommandOf(info, row->fixedBufferHandler, row->metaFlags | kFixedBufferMetaFlag));
        return;
    }

    if (const FieldConverterEntry* row = FindFieldConverter(table, info.fieldClass, info, classes.engineObject))
    {
        // A row without a field handler ends the search. The array path differs: a row lacking an
        // array handler still lets the element be tried as a nested class.
        if (row->fieldHandler == nullptr)
            return;
        if (needsReferences && row->holdsReferences == 0)
            return;
        list.commands.push_back(CommandOf(info, row->fieldHandler, row->metaFlags));
        return;
    }

    // Classes without the serializable mark, abstract classes and interfaces end here without a
    // command and without a message.
    bool nested = (info.typeKind == kTypeKindValueType || info.typeKind == kTypeKindClass) && IsNestedSerializableClass(info.fieldClass);
    // Of the generic instances only an exposed reference (by its name) is stored like a
    // nested struct, and like one only when it is serializable.
    if (info.typeKind == kTypeKindGenericInstance && classes.exposedReference != nullptr && info.fieldClass != nullptr)
        nested = strcmp(scripting::GetClassName(info.fieldClass), scripting::GetClassName(classes.exposedReference)) == 0 &&
            IsNestedSerializableClass(info.fieldClass);
    if (!nested)
        return;
    // The children sit one level below this field, which is what moves the recursion towards the
    // depth limit.
    AppendNested(context, info, info.fieldClass, info.depth + 1, CommandOf(info, table.nestedClassRow.fieldHandler, 0), list);
}

// Adds nothing when the class does not implement the receiver interface or the table has no
// callback handler. The command carries a method in place of a field, so its field, name and
// offset are empty.
void AddSerializationCallbackCommand(
    const CommandBuildContext& context, FieldCommandList& list, const char* methodName, bool before, bool after)
{
    ManagedClassPtr receiver = context.classes->callbackReceiver;
    if (receiver == nullptr || context.table->callbackHandler == nullptr || !scripting::IsSubclassOf(context.klass, receiver))
        return;
    ManagedMethodPtr declared = mono_class_get_method_from_name(receiver, methodName, 0);
    if (declared == nullptr)
        return;
    // An instance no constructor ran on, only to ask for the implementation.
    ManagedObjectPtr probe = scripting::CreateObject(context.klass);
    // The interface only declares the method; the lookup through an instance finds the override
    // that the actual class would run.
    ManagedMethodPtr implementation = probe != nullptr ? scripting::GetVirtualMethod(probe, declared) : nullptr;
    if (implementation == nullptr)
        return;
    FieldCommand command{};
    command.handler = context.table->callbackHandler;
    command.callbackMethod = implementation;
    command.beforeSerialize = before ? 1 : 0;
    command.afterDeserialize = after ? 1 : 0;
    list.commands.push_back(command);
}

// The base classes whose fields are never stored; any other base (an engine class
// such as GUIContent included) gives its fields first.
bool IsStopClass(ManagedClassPtr klass, const ReflectionClasses& classes)
{
    // A null class ends the climb above the root of the hierarchy. Only base classes are tested,
    // not the class a build starts with.
    return klass == nullptr || klass == classes.monoBehaviour || klass == classes.scriptableObject || klass == classes.engineObject ||
        scripting::IsCoreLibraryDictionaryClass(klass);
}

// Fills the descriptor of one field of declaringClass (its type, kind, class, flags
// and name; the builder's depth; its parent) and says whether the field is stored.
bool PrepareFieldDescriptor(ScriptFieldInfo& descriptor, const ScriptFieldInfo* parent, ManagedFieldPtr field, ManagedClassPtr declaringClass,
    const CommandBuildContext& context, FieldCommandList& list)
{
    // Everything is taken from the field's declared type, since no instance exists while the list
    // is built.
    ManagedTypePtr type = scripting::GetFieldType(field);
    descriptor = ScriptFieldInfo{field, scripting::GetFieldClass(field), type, scripting::GetTypeKind(type), scripting::GetFieldFlags(field),
        scripting::GetFieldName(field), declaringClass, context.depth, parent};
    return IsFieldSerializable(list, declaringClass, descriptor, *context.classes);
}

// Yields commands in a fixed order: before-callback, fields of the farthest base down to the
// nearest, own fields, after-callback. Handlers run in list order, so this is also the order in
// which the data is moved.
void BuildFieldCommands(const CommandBuildContext& context, FieldCommandList& list, bool baseClassPass, const ScriptFieldInfo* parent)
{
    ManagedClassPtr klass = context.klass;
    // Base passes add no callbacks. The method found for the most derived class already is the
    // override, and adding it per base would call it several times.
    if (!baseClassPass)
        AddSerializationCallbackCommand(context, list, "OnBeforeSerialize", true, false);
    ManagedClassPtr base = scripting::GetClassParent(klass);
    if (!IsStopClass(base, *context.classes))
    {
        // Depth, key and table stay the same, because inheriting is not nesting and must not use
        // up the depth limit.
        CommandBuildContext baseContext = context;
        baseContext.klass = base;
        BuildFieldCommands(baseContext, list, true, nullptr);
    }
    dynamic_array<ManagedFieldPtr> fields(kMemTempAlloc);
    scripting::GetClassFields(klass, fields);
    for (ManagedFieldPtr field : fields)
    {
        ScriptFieldInfo info;
        if (PrepareFieldDescriptor(info, parent, field, klass, context, list))
            AddFieldCommand(context, info, list);
    }
    if (!baseClassPass)
        AddSerializationCallbackCommand(context, list, "OnAfterDeserialize", false, true);
}

// ---- Tables

dynamic_array<FieldConverterTable*>* s_Tables = nullptr;

// ---- Caches

constexpr int32_t kCommandCacheSlots = 9;
// These five keys leave four of the nine slots to the extensions.
constexpr TransferKindKey kCachedKeys[] = {{kScriptTransferDirectRead, 0}, {kScriptTransferDirectWrite, 0},
    {kScriptTransferTypeTreeGenerate, 0}, GetRemapCommandListKey(), {kScriptTransferTypeTreeRead, 0}};

// A set, so registering the same function twice has one effect. It is ordered by function address
// and not by registration, so extensions must not depend on running in a particular order.
struct ExtensionSet
{
    std::set<CommandCacheExtension> callbacks;
};
ExtensionSet* s_Extensions = nullptr;

// The registry of tables and the extension set live from the run-time start-up to its
// clean-up; the clean-up frees the registered tables too.
void CreateFieldConverterRegistry(void*)
{
    // The registration functions below also create these on demand, so a registration that came
    // first must not be overwritten here.
    if (s_Tables == nullptr)
        s_Tables = QUARN_NEW(dynamic_array<FieldConverterTable*>, kMemSerialization)(kMemSerialization);
    if (s_Extensions == nullptr)
        s_Extensions = QUARN_NEW(ExtensionSet, kMemSerialization)();
}

void FreeFieldConverterRegistry(void*)
{
    // The tables go first, since this call finds them through the array deleted next.
    DestroyFieldConverterTables();
    QuarnDelete(s_Tables, kMemSerialization);
    s_Tables = nullptr;
    QuarnDelete(s_Extensions, kMemSerialization);
    s_Extensions = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_FieldConverterRegistryLifetime(CreateFieldConverterRegistry, FreeFieldConverterRegistry);
} // namespace

// The slots are a plain array inside the cache, so the list pointers handed out by
// FindScriptClassCommands stay valid until the cache itself is freed. Only the first count slots
// are in use.
struct alignas(16) ScriptClassCommandCache
{
    int32_t count = 0;
    struct Slot
    {
        TransferKindKey key{};
        FieldCommandList list;
    } slots[kCommandCacheSlots];
};

// Takes ownership of the table. The array is indexed by kind and grows with null entries:
// registering kind 7 first gives 8 entries, of which 0 to 6 are null. Passing null frees the
// kind's table and leaves it without one.
void RegisterFieldConverterTable(uint8_t kind, FieldConverterTable* table)
{
    if (s_Tables == nullptr)
        s_Tables = QUARN_NEW(dynamic_array<FieldConverterTable*>, kMemSerialization)(kMemSerialization);
    if (s_Tables->size() <= kind)
        s_Tables->resize_initialized(size_t(kind) + 1, nullptr);
    // The registry owns its tables: one replaced by a rebuild is freed (command lists
    // copy what they use of a table, so none points into it).
    FieldConverterTable*& slot = (*s_Tables)[kind];
    // Registering the same table again must not free it, as the slot would then keep a dangling
    // pointer.
    if (slot != nullptr && slot != table)
        QuarnDelete(slot, kMemSerialization);
    slot = table;
}

FieldConverterTable* GetFieldConverterTable(uint8_t kind)
{
    return s_Tables != nullptr && kind < s_Tables->size() ? (*s_Tables)[kind] : nullptr;
}

void DestroyFieldConverterTables()
{
    if (s_Tables == nullptr)
        return;
    // Iterates by reference so that the null written below reaches the array. The array itself is
    // kept, ready for the next registration.
    for (FieldConverterTable*& table : *s_Tables)
    {
        if (table != nullptr)
            QuarnDelete(table, kMemSerialization);
        table = nullptr;
    }
    s_Tables->clear();
}

// Appends to the list without clearing it, and leaves it untouched when the class or the kind's
// table is missing. A depth flag already set in the list suppresses the warning.
void BuildCommandList(ManagedClassPtr klass, TransferKindKey key, FieldCommandList& list)
{
    const FieldConverterTable* table = GetFieldConverterTable(key.kind);
    if (klass == nullptr || table == nullptr)
        return;
    const ReflectionClasses classes = ReflectionClasses::Find();
    BuildFieldCommands(CommandBuildContext{klass, 0, key, table, &classes}, list, false, nullptr);
}

bool BuildCommandListForKey(
    FieldConverterTable* table, TransferKindKey key, ManagedClassPtr klass, ScriptClassCommandCache* cache, uint8_t* depthErrorReported)
{
    // The slots are fixed: a list past the ninth is not cached.
    if (cache->count >= kCommandCacheSlots)
        return false;
    ScriptClassCommandCache::Slot& slot = cache->slots[cache->count];
    slot.key = key;
    // Seeding the flag and merging it back afterwards makes a cyclic class warn once for the whole
    // cache, not once for each of its lists.
    slot.list.depthErrorReported = *depthErrorReported;
    // Without a table the slot is still taken, so a later lookup of the key finds an empty list
    // and not null.
    if (table != nullptr)
    {
        const ReflectionClasses classes = ReflectionClasses::Find();
        BuildFieldCommands(CommandBuildContext{klass, 0, key, table, &classes}, slot.list, false, nullptr);
    }
    *depthErrorReported |= slot.list.depthErrorReported;
    ++cache->count;
    return true;
}

// The fixed keys are built before the extensions run, so they get their slots first. The caller
// owns the result until it is installed.
ScriptClassCommandCache* BuildScriptClassCommandCache(ManagedClassPtr klass, uint8_t* depthErrorReported)
{
    ScriptClassCommandCache* cache = QUARN_NEW(ScriptClassCommandCache, kMemMono)();
    for (TransferKindKey key : kCachedKeys)
        BuildCommandListForKey(GetFieldConverterTable(key.kind), key, klass, cache, depthErrorReported);
    if (s_Extensions != nullptr)
        for (CommandCacheExtension extension : s_Extensions->callbacks)
            extension(klass, cache, depthErrorReported);
    return cache;
}

void FreeScriptClassCommandCache(ScriptClassCommandCache* cache)
{
    QuarnDelete(cache, kMemMono);
}

const FieldCommandList* FindScriptClassCommands(MonoScriptCache* scriptCache, TransferKindKey key, uint8_t* depthErrorReported)
{
    if (scriptCache == nullptr)
        return nullptr;
    ScriptClassCommandCache* cache = scriptCache->GetCommandCache();
    if (cache == nullptr)
    {
        // Two threads may both get here and build. The build needs no lock because neither result
        // is visible to the other thread before it is installed.
        ScriptClassCommandCache* built = BuildScriptClassCommandCache(scriptCache->GetClass(), depthErrorReported);
        if (scriptCache->InstallCommandCache(built))
            cache = built;
        else
        {
            // Another thread installed its cache first; this one was never published, so it can be
            // freed, and the installed one is used in its place.
            FreeScriptClassCommandCache(built);
            cache = scriptCache->GetCommandCache();
        }
    }
    for (int32_t i = 0; i < cache->count; ++i)
        if (cache->slots[i].key == key)
            return &cache->slots[i].list;
    return nullptr;
}

// Affects only caches built from now on; a class whose cache already exists does not get the
// extension's lists.
void RegisterCommandCacheExtension(CommandCacheExtension extension)
{
    if (s_Extensions == nullptr)
        s_Extensions = QUARN_NEW(ExtensionSet, kMemSerialization)();
    s_Extensions->callbacks.insert(extension);
}

void UnregisterCommandCacheExtension(CommandCacheExtension extension)
{
    if (s_Extensions == nullptr)
        return;
    // Erasing a function that was never registered does nothing. Lists it has already added stay
    // in their caches.
    s_Extensions->callbacks.erase(extension);
}

// The commands must stay in place during the run, since the cursor holds raw pointers into them;
// appending to the list meanwhile could move them.
void RunFieldCommands(ScriptTransferState& state)
{
    CommandCursor& cursor = state.cursor;
    while (cursor.current != cursor.end)
    {
        const FieldCommand& command = *cursor.current;
        // Moved on before the call, so a handler that owns children finds the cursor at its first
        // child. The loop reads the cursor again afterwards, so one that has advanced it past its
        // children resumes behind them.
        ++cursor.current;
        // Counts what follows the running command: for the second of five commands it is 3.
        cursor.remaining = int32_t(cursor.end - cursor.current);
        command.handler(command, state);
    }
}
