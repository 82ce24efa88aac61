#pragma once

// The serialization benchmarks' engine start, shared by their files: run-time
// initialisation, the core module's classes and every class added below, numbered
// once, the file system and the asynchronous read manager.
void StartSerializationBench();

// Registration functions of further benchmark classes, added by static initialisers
// so that they run before the classes are numbered.
typedef void (*SerializationBenchRegistration)();
struct SerializationBenchClass
{
    explicit SerializationBenchClass(SerializationBenchRegistration registration);
};
// Runs every added registration (called by the start).
void RegisterSerializationBenchClasses();
