#pragma once

// The engine as the benchmarks need it, started once for the whole binary: run-time
// initialisation, the core module's classes and every class a benchmark file adds with
// a `BenchClasses` static, numbered once, the message dispatch, the managers' types,
// the class initialisers, the file system, the asynchronous read manager and the type
// conversions. The classes are numbered exactly once: numbering them again would leave
// the message tables indexed by the old numbers, so a benchmark that needs the engine's
// classes starts them here and never registers or numbers classes itself.
void StartBenchEngine();

// Adds a registration of benchmark or module classes to the start, from a static
// initialiser, so that it runs before the classes are numbered.
typedef void (*BenchClassRegistration)();
struct BenchClasses
{
    explicit BenchClasses(BenchClassRegistration registration);
};
