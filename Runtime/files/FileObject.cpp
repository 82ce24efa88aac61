/*
 * Forwards an entry's input/output to one FileObject and builds such entries over memory files.
 * Two lifetimes meet here: the handler lives as long as entries hold it, while the object ends at
 * the first Close. CloseObject clears the pointer, and from then on the forwarding methods answer
 * false or 0 for every entry still sharing the handler. The factories build the data, then the
 * file on it, then the entry that owns the file.
 */
#include "Runtime/files/FileObject.h"

#include "Runtime/files/FileEntry.h"
#include "Runtime/files/MemoryFile.h"
#include "Runtime/files/MemoryFileData.h"
#include "Runtime/memory/Allocation.h"

namespace
{
// What input/output on a closed file object answers.
bool ClosedResult(uint64_t* count)
{
    if (count != nullptr)
        *count = 0;
    return false;
}
} // namespace

void DestroyFileObject(FileObject* object, MemoryLabel label)
{
    QuarnDelete(object, label);
}

FileObjectHandler::FileObjectHandler(FileObject* object, MemoryLabel label, bool ownsObject)
    : m_Object(object), m_Label(label), m_OwnsObject(ownsObject)
{
}

FileObjectHandler::~FileObjectHandler()
{
    // The result is dropped, as a destructor has nobody to tell. After an earlier Close the
    // pointer is null and the call does nothing.
    bool result = true;
    CloseObject(result);
}

void FileObjectHandler::CloseObject(bool& result)
{
    // A borrowed object is neither closed nor destroyed, only forgotten; the result then keeps the
    // value the caller gave it.
    if (m_Object != nullptr && m_OwnsObject)
    {
        result = m_Object->Close();
        DestroyFileObject(m_Object, m_Label);
    }
    m_Object = nullptr;
}

void FileObjectHandler::AddEntryReference()
{
    ++m_EntryCount;
}

void FileObjectHandler::RemoveEntryReference()
{
    // An entry with one copy counts 2: the first removal leaves 1 and returns, the second reaches
    // 0 and destroys the handler.
    if (--m_EntryCount > 0)
        return;
    // Copied out first, because the member is gone once the destructor has run and the memory must
    // be freed with the label it was allocated with.
    const MemoryLabel label = m_Label;
    this->~FileObjectHandler();
    FreeWithLabel(this, label);
}

bool FileObjectHandler::Open(FileEntry& entry, int32_t, int32_t)
{
    entry.SetHandle(m_Object);
    if (m_Object == nullptr)
    {
        entry.SetError(kFileErrorOther);
        return false;
    }
    return true;
}

bool FileObjectHandler::ReadAt(FileEntry&, uint64_t position, uint64_t size, void* buffer, uint64_t* count)
{
    if (m_Object == nullptr)
        return ClosedResult(count);
    return m_Object->ReadAt(position, size, buffer, count);
}

bool FileObjectHandler::Read(FileEntry&, uint64_t size, void* buffer, uint64_t* count)
{
    if (m_Object == nullptr)
        return ClosedResult(count);
    return m_Object->Read(size, buffer, count);
}

bool FileObjectHandler::WriteAt(FileEntry&, uint64_t position, uint64_t size, const void* buffer, uint64_t* count)
{
    if (m_Object == nullptr)
        return ClosedResult(count);
    return m_Object->WriteAt(position, size, buffer, count);
}

bool FileObjectHandler::Write(FileEntry&, uint64_t size, const void* buffer, uint64_t* count)
{
    if (m_Object == nullptr)
        return ClosedResult(count);
    return m_Object->Write(size, buffer, count);
}

bool FileObjectHandler::Close(FileEntry& entry)
{
    bool result = true;
    CloseObject(result);
    entry.SetHandle(nullptr);
    entry.SetFileHandler(nullptr);
    // Must stay last: it may free this handler. The result is a local, so returning it touches no
    // member.
    RemoveEntryReference();
    return result;
}

bool FileObjectHandler::Seek(FileEntry&, int64_t offset, int32_t origin)
{
    return m_Object != nullptr && m_Object->Seek(offset, origin);
}

uint64_t FileObjectHandler::Position(FileEntry&)
{
    return m_Object != nullptr ? m_Object->Position() : 0;
}

bool FileObjectHandler::Truncate(FileEntry&, uint64_t length)
{
    return m_Object != nullptr && m_Object->Truncate(length);
}

uint64_t FileObjectHandler::Size(FileEntry&)
{
    return m_Object != nullptr ? m_Object->Size() : 0;
}

void MakeFileObjectEntry(FileEntry& out, MemoryLabel label, FileObject* object, bool ownsObject)
{
    out.Reset();
    out.SetFileHandler(QUARN_NEW(FileObjectHandler, label)(object, label, ownsObject));
    // The handle stays null until Open stores the object there. Input/output does not depend on
    // it, since the handler uses its own pointer.
    out.SetHandle(nullptr);
    out.SetError(0);
}

void CreateMemoryFileEntry(FileEntry& out, MemoryLabel label, int32_t mode, void* bytes, uint64_t size, bool takeOwnership)
{
    MemoryFileData* data = QUARN_NEW(ContiguousMemoryFileData, label)(label, bytes, size, takeOwnership);
    MemoryFile* file = QUARN_NEW(MemoryFile, label)(label, data, mode);
    data->Release();
    MakeFileObjectEntry(out, label, file, true);
}

void CreateMemoryFileEntryForData(FileEntry& out, MemoryLabel label, int32_t mode, MemoryFileData* data, bool dropCallerReference)
{
    MemoryFile* file = QUARN_NEW(MemoryFile, label)(label, data, mode);
    // Released only after the file has been built on the data, so the caller's reference keeps the
    // data alive during construction.
    if (dropCallerReference)
        data->Release();
    MakeFileObjectEntry(out, label, file, true);
}
