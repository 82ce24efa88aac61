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
// in the root "Base" by the class's VirtualTransfer).
void GenerateTypeTree(Object& object, TypeTree& out, uint32_t flags);

// Registers the rename (RegisterRenamedSerializedField) under the class found by name
// and every non-abstract class derived from it; nothing when no class has the name.
void RegisterRenamedSerializedFieldForDerivedClasses(const char* className, const char* oldName, const char* newName);

// The 79 conversions the stored-object manager registers once when it is created: the
// primitive ones (RegisterPrimitiveTypeConversions) and those from integer class ids
// to class records ("Type*"), where all bits set in the stored width means none.
void RegisterAllTypeConversions();
