#pragma once

// A CPU record shared by reference counting (a mesh's geometry, a texture's pixels)
// that the device may hold past the call that handed it over: the threaded device's
// release commands take a reference of their own and drop it once the commands queued
// before them, which may still read the record, have run. The record frees itself when
// its last reference is dropped; both calls are safe from any thread.
class GfxCountedRecord
{
public:
    virtual void AddRef() const = 0;
    // Drops one reference; the last one frees the record.
    virtual void Release() const = 0;

protected:
    // Records are freed by their own Release, never through this interface.
    ~GfxCountedRecord() = default;
};
