#pragma once

// Deferred deletion: code on any thread hands over an object (mostly a graphics
// resource that another thread may still be reading) to be released on the main
// thread one or two frames later.
//
// Two lock-free multi-producer queues take the objects; the main thread's drain,
// once a frame, releases everything on the current queue and then switches to the
// other one. An object enqueued for this frame is released by the next drain; one
// enqueued for the next frame, by the drain after it.

// A heap object that the queues can release. Release frees everything the object
// holds and its own memory; the queues call nothing else on it.
class DeferredDeletable
{
public:
    virtual void Release() = 0;

protected:
    ~DeferredDeletable() = default;
};

// Queues the object. Any thread. Before the queues exist (static initialisation,
// or after shut-down) no other thread can read the object, so it is released at once.
void EnqueueDeferredDelete(DeferredDeletable* object, bool nextFrame);

// The once-a-frame drain; main thread only.
void ProcessDeferredDeletes();

// The start-up and clean-up steps, registered with the runtime's initialisation
// table. Clean-up drains both queues, so nothing still queued is leaked.
void CreateDeferredDeleteQueues();
void DestroyDeferredDeleteQueues();
