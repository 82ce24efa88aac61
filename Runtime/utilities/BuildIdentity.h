#pragma once

#include <cstdint>

// What the player reports about its own build. Every value is a constant fixed when
// the build is configured (QUARN_ENGINE_VERSION, QUARN_ENGINE_REVISION,
// QUARN_ENGINE_BRANCH_NAME, QUARN_BUILD_TIME); any thread may read them.

// The version alone: "1.0.0f1".
const char* GetEngineVersion();
// The version, a space and the 12-digit revision in parentheses: "1.0.0f1 (0123456789ab)".
// Printed at graphics start-up after "Initialize engine version: ".
const char* GetEngineVersionWithRevision();
// The version and the revision joined by '_': "1.0.0f1_0123456789ab".
const char* GetEngineVersionAndRevision();
// The first two numbers of the version joined by '.', then '/', then the branch name.
const char* GetEngineBranch();
// Seconds since 1970-01-01 UTC at which the build was made.
uint32_t GetBuildTime();
// The first six hex digits of the revision as a number (24 bits).
uint32_t GetRevisionNumber();
