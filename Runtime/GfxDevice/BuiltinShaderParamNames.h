#pragma once

#include <cstdint>

// The built-in shader parameter names: vectors (117), matrices (22), texture
// environments (23) and the six transform matrices, with their aliases and array
// names. Built once at start-up, read-only afterwards (no lock needed).

void InitBuiltinShaderParamNames();
void CleanupBuiltinShaderParamNames();

// True when the name is in that kind's table (primary, alias or array name); the
// index is written when out is not null.
bool FindBuiltinVector(const char* name, int* outIndex);
bool FindBuiltinMatrix(const char* name, int* outIndex);
bool FindBuiltinTexEnv(const char* name, int* outIndex);
bool FindBuiltinTransformMatrix(const char* name, int* outIndex);

// The primary name; "<noninit>" for an index outside the list.
const char* GetBuiltinVectorName(int index);
const char* GetBuiltinMatrixName(int index);
const char* GetBuiltinTexEnvName(int index);

uint16_t GetBuiltinVectorArraySize(int index);
uint16_t GetBuiltinMatrixArraySize(int index);
