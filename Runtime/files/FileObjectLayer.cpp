/*
 * Serves the input/output of layers whose entries keep a FileObject as their handle. A derived
 * layer's Open creates the object and finishes with BindOpenFile; after that each operation
 * fetches the object through OpenFile and forwards to it. No state is kept in the layer itself, so
 * the position belongs to the open file.
 */
#include "Runtime/files/FileObjectLayer.h"

#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileObject.h"

bool FileObjectLayer::ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* count)
{
    FileObject* file = OpenFile(entry);
    // Without an open file the count is left unwritten, unlike in FileObjectHandler, which sets it
    // to 0.
    return file != nullptr && file->ReadAt(position, size, buffer, count);
}

bool FileObjectLayer::Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* count)
{
    FileObject* file = OpenFile(entry);
    return file != nullptr && file->Read(size, buffer, count);
}

bool FileObjectLayer::WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* buffer, uint64_t* count)
{
    FileObject* file = OpenFile(entry);
    return file != nullptr && file->WriteAt(position, size, buffer, count);
}

bool FileObjectLayer::Write(FileEntry& entry, uint64_t size, const void* buffer, uint64_t* count)
{
    FileObject* file = OpenFile(entry);
    return file != nullptr && file->Write(size, buffer, count);
}

bool FileObjectLayer::Seek(FileEntry& entry, int64_t offset, int32_t origin)
{
    FileObject* file = OpenFile(entry);
    return file != nullptr && file->Seek(offset, origin);
}

uint64_t FileObjectLayer::Position(FileEntry& entry)
{
    FileObject* file = OpenFile(entry);
    return file != nullptr ? file->Position() : 0;
}

bool FileObjectLayer::Truncate(FileEntry& entry, uint64_t length)
{
    FileObject* file = OpenFile(entry);
    return file != nullptr && file->Truncate(length);
}

FileObject* FileObjectLayer::OpenFile(FileEntry& entry)
{
    // The cast checks nothing: it relies on the handle having been stored as a FileObject pointer,
    // as BindOpenFile does.
    return static_cast<FileObject*>(entry.GetHandle());
}

bool FileObjectLayer::BindOpenFile(FileEntry& entry, FileObject* file)
{
    // Takes over the file in both cases. On failure it is destroyed here, so it must have been
    // allocated with kMemFile, and the entry's binding and handle stay as they were.
    if (!file->IsOpen())
    {
        DestroyFileObject(file, kMemFile);
        entry.SetError(kFileErrorOther);
        return false;
    }
    entry.SetFileSystem(this);
    entry.SetFileHandler(this);
    entry.SetHandle(file);
    return true;
}
