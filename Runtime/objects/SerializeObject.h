#pragma once

#include <cstdint>

class Object;
class TypeTree;

// The serialization hooks of an Object class. In the class:
//     QUARN_DECLARE_OBJECT_SERIALIZE()
// declares the VirtualTransfer overrides of the five back ends and the class's
// transfer function
//     template<class TransferFunction> void Transfer(TransferFunction& transfer);
// which visits the fields in a fixed order (calling the base class's Transfer first).
// In the class's .cpp, after defining Transfer:
//     QUARN_IMPLEMENT_OBJECT_SERIALIZE(ClassName)
// (from SerializeObjectImpl.h). The direct overrides call Transfer; the tree back
// ends wrap it in the root field "Base" whose type name is the class name.
#define QUARN_DECLARE_OBJECT_SERIALIZE()                                   \
    void VirtualTransfer(DirectWriteTransfer& transfer) override;         \
    void VirtualTransfer(DirectReadTransfer& transfer) override;          \
    void VirtualTransfer(PPtrRemapTransfer& transfer) override;           \
    void VirtualTransfer(TypeTreeGenerateTransfer& transfer) override;    \
    void VirtualTransfer(TypeTreeReadTransfer& transfer) override;        \
    template<class TransferFunction>                                      \
    void Transfer(TransferFunction& transfer);

// Resets out to a fresh tree and records the layout of the object's class (wrapped
// in the root "Base" by the class's VirtualTransfer). For a script component the
// managed instance is the second data range, so the byte offsets of its script fields
// are offsets in that instance with bit 31 set.
void GenerateTypeTree(Object& object, TypeTree& out, uint32_t flags);

// The managed instance of a script component and the instance size of its class;
// false for any other object and for a component without an instance. The scripting
// layer installs it when its script component class is linked (null uninstalls).
typedef bool (*ScriptInstanceRangeFunction)(Object& object, const void*& start, int32_t& size);
void SetScriptInstanceRangeFunction(ScriptInstanceRangeFunction function);

// Registers the rename (RegisterRenamedSerializedField) under the class found by name
// and every non-abstract class derived from it; nothing when no class has the name.
void RegisterRenamedSerializedFieldForDerivedClasses(const char* className, const char* oldName, const char* newName);

// The 79 conversions the stored-object manager registers once when it is created: the
// primitive ones (RegisterPrimitiveTypeConversions) and those from integer class ids
// to class records ("Type*"), where all bits set in the stored width means none.
void RegisterAllTypeConversions();
