#pragma once

#include "Runtime/files/FileSystemLayer.h"
#include "Runtime/utilities/dynamic_array.h"

// A layer that stacks other layers and answers each operation from them, the layer
// added last first. It serves no file itself: the layer that opens a file binds the
// entry to itself, so the entry's later operations go straight to that layer. The
// chain does not own its layers.
//
// The layer list is not guarded: it is built before the chain is installed and not
// changed afterwards; each layer guards its own state.
class ChainFileSystem : public FileSystemLayer
{
public:
    ChainFileSystem();
    ~ChainFileSystem() override;

    // Appends a layer; returns the chain, so that additions can follow one another.
    ChainFileSystem& AddLayer(FileSystemLayer* layer);
    // Removes every occurrence, keeping the others in order.
    void RemoveLayer(FileSystemLayer* layer);
    void SetSingleLayer(FileSystemLayer* layer);
    void Clear();
    const dynamic_array<FileSystemLayer*>& GetLayers() const { return m_Layers; }

    bool Open(FileEntry& entry, int32_t mode, int32_t flags) override;
    bool ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* count) override;
    bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* count) override;
    bool WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* buffer, uint64_t* count) override;
    bool Write(FileEntry& entry, uint64_t size, const void* buffer, uint64_t* count) override;
    bool Close(FileEntry& entry) override;
    bool Seek(FileEntry& entry, int64_t offset, int32_t origin) override;
    uint64_t Position(FileEntry& entry) override;
    bool Truncate(FileEntry& entry, uint64_t length) override;
    uint64_t Size(FileEntry& entry) override;

    bool AcceptsPath(const char* path) override;
    EngineString ToAbsolutePath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    void Attach(FileEntry& entry) override;
    void Detach(FileEntry& entry) override;
    const char* GetName() override;
    bool GetParent(const char* path, EngineString& parent) override;
    const char* GetLastPathComponent(const char* path) override;
    bool IsDirectory(FileEntry& entry) override;
    bool IsFlaggedFile(FileEntry& entry) override;
    bool IsSymLink(FileEntry& entry) override;
    DateTime LastModified(FileEntry& entry) override;
    bool IsLocked(FileEntry& entry) override;
    bool QueryFileRecord(FileEntry& entry, FileRecord& record) override;
    bool SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t value) override;
    bool CreateEmptyFile(FileEntry& entry) override;
    bool CreateDirectory(FileEntry& entry) override;
    bool Delete(FileEntry& entry, bool recursive) override;
    bool DeleteRecursively(FileEntry& entry) override;
    bool GetRealPath(FileEntry& entry, FileEntry& realPath) override;
    bool Lock(FileEntry& entry, int32_t mode) override;
    bool Copy(FileEntry& source, FileEntry& target) override;
    bool Rename(FileEntry& source, FileEntry& target) override;
    FileTag GetFileTag(FileEntry& entry) override;
    bool IsOnDisk(FileEntry& entry, bool flag) override;
    bool Enumerate(const char* path, FileInfoList& list, bool recursive, uint64_t* userValue, uint32_t filterFlags) override;
    bool SetLastModified(FileEntry& entry, DateTime time) override;
    bool Exists(FileEntry& entry) override;

private:
    // The last added layer whose Exists answers true, or null.
    FileSystemLayer* FirstExisting(FileEntry& entry);

    dynamic_array<FileSystemLayer*> m_Layers;
};
