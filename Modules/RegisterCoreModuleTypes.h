#pragma once

// Registers the core module's types with the engine's registry: the message
// parameter types, then the core classes in their fixed order
// (Runtime/objects/CoreModuleTypes.inc), then runs the engine modules' registration
// once, through which the other modules register their classes. Called once per
// process by whatever starts the engine: the player, a test's set-up, a tool. Linking
// it installs the modules' registration before main (SetEngineModuleRegistration): the
// runtime's initialisers, which make the type registry, then RegisterAllEngineModules.
// A scripting runtime started earlier thus still registers the modules' script calls,
// and their classes reach the registry.
void RegisterCoreModuleTypes();
