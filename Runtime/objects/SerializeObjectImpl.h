#pragma once

#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

// The root field "Base" of an object, typed with its class name.
template<class T>
void TransferObjectAsBase(T& object, TypeTreeGenerateTransfer& transfer)
{
    transfer.BeginTransfer(CommonString::Base(), object.GetType()->className, &object, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
}

template<class T>
void TransferObjectAsBase(T& object, TypeTreeReadTransfer& transfer)
{
    ConversionFunction conversion = nullptr;
    const int result = transfer.BeginTransfer(CommonString::Base(), object.GetType()->className, &conversion, true);
    if (result == TypeTreeReadTransfer::kNotFound)
        return;
    if (result > 0)
        object.Transfer(transfer);
    else if (conversion != nullptr)
        conversion(&object, transfer);
    transfer.EndTransfer();
}

#define QUARN_IMPLEMENT_OBJECT_SERIALIZE(ClassName)                                                   \
    void ClassName::VirtualTransfer(DirectWriteTransfer& transfer) { Transfer(transfer); }            \
    void ClassName::VirtualTransfer(DirectReadTransfer& transfer) { Transfer(transfer); }             \
    void ClassName::VirtualTransfer(PPtrRemapTransfer& transfer) { Transfer(transfer); }              \
    void ClassName::VirtualTransfer(TypeTreeGenerateTransfer& transfer) { TransferObjectAsBase(*this, transfer); } \
    void ClassName::VirtualTransfer(TypeTreeReadTransfer& transfer) { TransferObjectAsBase(*this, transfer); }

// The member Transfer of ClassName compiled for each of the five transfers, for the files
// of derived classes and of the loaders that call it by name; a class whose Transfer is a
// template defined in its source file needs this there.
#define QUARN_INSTANTIATE_TRANSFERS(ClassName)                                                 \
    template void ClassName::Transfer(DirectWriteTransfer& transfer);                          \
    template void ClassName::Transfer(DirectReadTransfer& transfer);                           \
    template void ClassName::Transfer(TypeTreeGenerateTransfer& transfer);                     \
    template void ClassName::Transfer(TypeTreeReadTransfer& transfer);                         \
    template void ClassName::Transfer(PPtrRemapTransfer& transfer)
