// Reading a linked GLSL program's uniforms, blocks, samplers and storage blocks into
// its parameter table, undoing the cross compiler's encodings: matrices as vec4
// arrays ("hlslcc_mtx<a>x<b>"), depth-compare samplers ("hlslcc_zcmp"), per-instance
// arrays of structs in blocks named "QuarnInstancing...".
#include "Runtime/GfxDevice/opengles/GLGpuProgram.h"

#include "Runtime/GfxDevice/GLSLProgramText.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderLevel.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>
#include <map>

namespace
{
// Nodes of the reflection's scratch maps, which live only while a program is reflected,
// are temporary memory.
template<typename T>
struct ReflectionScratchNodes
{
    typedef T value_type;
    // Default construction and the converting constructor below are what std::map needs, since it
    // rebinds the allocator from its pairs to its own node type.
    ReflectionScratchNodes() = default;
    template<typename U>
    ReflectionScratchNodes(const ReflectionScratchNodes<U>&)
    {
    }
    // Storage is taken under kMemTempAlloc and has to go back under the same label, as deallocate
    // does.
    T* allocate(size_t count) { return static_cast<T*>(MallocWithLabel(count * sizeof(T), alignof(T), kMemTempAlloc, 0, __FILE__, __LINE__)); }
    void deallocate(T* pointer, size_t) { FreeWithLabel(pointer, kMemTempAlloc); }
    // The allocator holds no state, so memory from one instance may be freed through another;
    // equality tells the container so.
    template<typename U>
    bool operator==(const ReflectionScratchNodes<U>&) const
    {
        return true;
    }
    template<typename U>
    bool operator!=(const ReflectionScratchNodes<U>&) const
    {
        return false;
    }
};

// Every message names the shader (its instance id) as its context.
void Error(const EngineString& message, int32_t instanceID)
{
    LogMessage(message.c_str(), 0, "", 0, 1, instanceID);
}

// Base type and component count of a plain value type; false for other types.
bool VectorType(GLenum type, int& baseType, int& components)
{
    // baseType becomes 0 for float, 1 for int, 2 for bool and 5 for unsigned types. Both outputs
    // stay untouched on false, and the caller goes on to try the type as a matrix, sampler,
    // counter or image.
    switch (type)
    {
    case GL_FLOAT: baseType = 0; components = 1; return true;
    case GL_FLOAT_VEC2: baseType = 0; components = 2; return true;
    case GL_FLOAT_VEC3: baseType = 0; components = 3; return true;
    case GL_FLOAT_VEC4: baseType = 0; components = 4; return true;
    case GL_INT: baseType = 1; components = 1; return true;
    case GL_INT_VEC2: baseType = 1; components = 2; return true;
    case GL_INT_VEC3: baseType = 1; components = 3; return true;
    case GL_INT_VEC4: baseType = 1; components = 4; return true;
    case GL_BOOL: baseType = 2; components = 1; return true;
    case GL_BOOL_VEC2: baseType = 2; components = 2; return true;
    case GL_BOOL_VEC3: baseType = 2; components = 3; return true;
    case GL_BOOL_VEC4: baseType = 2; components = 4; return true;
    case GL_UNSIGNED_INT: baseType = 5; components = 1; return true;
    case GL_UNSIGNED_INT_VEC2: baseType = 5; components = 2; return true;
    case GL_UNSIGNED_INT_VEC3: baseType = 5; components = 3; return true;
    case GL_UNSIGNED_INT_VEC4: baseType = 5; components = 4; return true;
    default: return false;
    }
}

// Rows and columns of a matrix type (GL's MATcxr: c columns, r rows).
bool MatrixType(GLenum type, int& rows, int& columns)
{
    // GL puts the column count first: GL_FLOAT_MAT2x3 has 2 columns of 3 rows and so gives rows =
    // 3, columns = 2.
    switch (type)
    {
    case GL_FLOAT_MAT2: rows = 2; columns = 2; return true;
    case GL_FLOAT_MAT3: rows = 3; columns = 3; return true;
    case GL_FLOAT_MAT4: rows = 4; columns = 4; return true;
    case GL_FLOAT_MAT2x3: rows = 3; columns = 2; return true;
    case GL_FLOAT_MAT2x4: rows = 4; columns = 2; return true;
    case GL_FLOAT_MAT3x2: rows = 2; columns = 3; return true;
    case GL_FLOAT_MAT3x4: rows = 4; columns = 3; return true;
    case GL_FLOAT_MAT4x2: rows = 2; columns = 4; return true;
    case GL_FLOAT_MAT4x3: rows = 3; columns = 4; return true;
    default: return false;
    }
}

// Separates buffer images from the other image types. isBuffer is written only when the result is
// true.
bool IsImageType(GLenum type, bool& isBuffer)
{
    switch (type)
    {
    case GL_IMAGE_BUFFER: case GL_INT_IMAGE_BUFFER: case GL_UNSIGNED_INT_IMAGE_BUFFER:
        isBuffer = true;
        return true;
    case GL_IMAGE_2D: case GL_IMAGE_3D: case GL_IMAGE_CUBE: case GL_IMAGE_2D_ARRAY:
    case GL_INT_IMAGE_2D: case GL_INT_IMAGE_3D: case GL_INT_IMAGE_CUBE: case GL_INT_IMAGE_2D_ARRAY:
    case GL_UNSIGNED_INT_IMAGE_2D: case GL_UNSIGNED_INT_IMAGE_3D: case GL_UNSIGNED_INT_IMAGE_CUBE:
    case GL_UNSIGNED_INT_IMAGE_2D_ARRAY:
        isBuffer = false;
        return true;
    default:
        return false;
    }
}

// Compute support stands in for the program interface queries, as core GL 4.3 and ES 3.1 brought
// in both together.
bool HasProgramInterfaceQueries()
{
    return GetGLCaps().hasCompute;
}
}

// The steps depend on their order: uniform blocks and atomic counter bindings come first because
// uniforms refer to them by index, then the uniforms, then the storage blocks, which pick up
// counters collected from the uniforms, and last the index map, read from the finished table. The
// program must be linked and also current, because samplers get their units through glUniform1i,
// which acts on the current program. A malformed uniform is reported and skipped; the others still
// go in.
void ReflectGLSLProgram(GLCallLayer& layer, uint32_t program, GpuProgramParameters& parameters, GpuPropertyNameSet* names,
    GLUniformIndexMap* indexMap, int32_t instanceID)
{
    const GLFunctionTable& t = layer.Table();
    const GLCaps& caps = GetGLCaps();
    // The name queries share this buffer, so a name is copied or turned into an id before the next
    // query. GL cuts a longer name to fit and still terminates it.
    char name[1024];

    if (caps.hasUniformBuffers)
    {
        // Entry i must describe block i, since the uniform loop indexes this array with the block
        // index GL reports. Clearing keeps that true when the same parameters are filled again.
        parameters.constantBuffers.clear();
        GLint blocks = 0;
        GL_CALL(t, glGetProgramiv)(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
        for (GLint i = 0; i < blocks; ++i)
        {
            // Block i goes to binding point i, the number stored as bindPoint below.
            // BindGLSLProgramVariant repeats this numbering.
            GL_CALL(t, glUniformBlockBinding)(program, GLuint(i), GLuint(i));
            GLsizei length = 0;
            GL_CALL(t, glGetActiveUniformBlockName)(program, GLuint(i), sizeof(name), &length, name);
            GLint size = 0;
            GL_CALL(t, glGetActiveUniformBlockiv)(program, GLuint(i), GL_UNIFORM_BLOCK_DATA_SIZE, &size);
            GpuConstantBuffer& buffer = parameters.constantBuffers.emplace_back();
            buffer.nameId = FastPropertyName(name).index;
            buffer.size = size;
            buffer.bindPoint = i;
            buffer.kind = strncmp(name, "QuarnInstancing", 15) == 0 ? 1 : 0;
        }
    }

    // Atomic counter buffers: their binding points, in resource order.
    if (HasProgramInterfaceQueries())
    {
        parameters.atomicCounterBindings.clear();
        GLint buffers = 0;
        GL_CALL(t, glGetProgramInterfaceiv)(program, GL_ATOMIC_COUNTER_BUFFER, GL_ACTIVE_RESOURCES, &buffers);
        for (GLint i = 0; i < buffers; ++i)
        {
            const GLenum property = GL_BUFFER_BINDING;
            GLint binding = 0;
            GL_CALL(t, glGetProgramResourceiv)(program, GL_ATOMIC_COUNTER_BUFFER, GLuint(i), 1, &property, 1, nullptr, &binding);
            // The position in this list equals the resource index, which is what
            // GL_ATOMIC_COUNTER_BUFFER_INDEX returns for a counter further down.
            parameters.atomicCounterBindings.push_back(binding);
        }
    }
    // A counter waiting for its storage block: the id of the owning block's name, the counter
    // buffer's binding point and the byte offset in that buffer. It is held back because storage
    // blocks are read after the uniform loop.
    struct Counter
    {
        int32_t nameId;
        int32_t binding;
        int32_t offset;
    };
    dynamic_array<Counter> counters(kMemTempAlloc);

    // Filled when an index map is wanted, and used at the end to get from a parameter's location
    // back to its active uniform index.
    std::map<int32_t, int32_t, std::less<int32_t>, ReflectionScratchNodes<std::pair<const int32_t, int32_t>>> locationToIndex;
    // Texture units are dealt out from 0 in the order the samplers turn up.
    int nextUnit = 0;
    GLint uniforms = 0;
    GL_CALL(t, glGetProgramiv)(program, GL_ACTIVE_UNIFORMS, &uniforms);
    for (GLint i = 0; i < uniforms; ++i)
    {
        GLsizei length = 0;
        GLint arraySize = 0;
        GLenum type = 0;
        GL_CALL(t, glGetActiveUniform)(program, GLuint(i), sizeof(name), &length, &arraySize, &type, name);
        if (strncmp(name, "gl_", 3) == 0)
            continue;
        GLint location = GL_CALL(t, glGetUniformLocation)(program, name);
        GLint blockIndex = -1;
        // Members of uniform blocks and atomic counters have no location. For them location takes
        // the byte offset inside their buffer; blockIndex stays negative for a counter.
        if (location == -1 && caps.hasUniformBuffers)
        {
            const GLuint index = GLuint(i);
            GLint offset = -1;
            GL_CALL(t, glGetActiveUniformsiv)(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
            GL_CALL(t, glGetActiveUniformsiv)(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &blockIndex);
            location = offset;
        }
        GLint counterBuffer = -1;
        if (blockIndex < 0 && type == GL_UNSIGNED_INT_ATOMIC_COUNTER && HasProgramInterfaceQueries())
        {
            const GLenum property = GL_ATOMIC_COUNTER_BUFFER_INDEX;
            GL_CALL(t, glGetProgramResourceiv)(program, GL_UNIFORM, GLuint(i), 1, &property, 1, nullptr, &counterBuffer);
        }
        if (indexMap != nullptr && blockIndex < 0 && location >= 0)
            locationToIndex[location] = i;

        // This copy is stripped of prefixes and suffixes below, while name keeps GL's spelling for
        // the messages.
        EngineString uniformName(name);
        int structIndex = -1;
        EngineString structName, memberName, parseError;
        int32_t element = 0;
        // "Props[0].tint" splits into struct "Props", element 0 and member "tint". Element 0
        // defines the layout, and higher elements merely raise the array size.
        if (ParseStructArrayMemberName(name, structName, memberName, element, parseError))
        {
            if (blockIndex < 0)
            {
                Error(FormatString("GLSL: struct parameter '%s' resides outside of a uniform block.", name), instanceID);
                continue;
            }
            if (!parseError.empty())
            {
                Error(FormatString("GLSL: %s. Ignoring.", parseError.c_str()), instanceID);
                continue;
            }
            GpuConstantBuffer& buffer = parameters.constantBuffers[blockIndex];
            const int32_t structId = FastPropertyName(structName.c_str()).index;
            int found = -1;
            for (size_t s = 0; s < buffer.structParams.size(); ++s)
            {
                if (buffer.structParams[s].nameId == structId)
                    found = int(s);
            }
            // Element 3 raises arraySize to 4. A member of element 0 has to be listed earlier, as
            // that creates the record; otherwise the name is reported.
            if (element >= 1)
            {
                if (found >= 0)
                {
                    GpuStructParameter& record = buffer.structParams[found];
                    if (record.arraySize < element + 1)
                        record.arraySize = element + 1;
                }
                else
                {
                    Error(FormatString("GLSL: unexpected struct parameter '%s'.", name), instanceID);
                }
                continue;
            }
            // The same member of the second element, such as "Props[1].tint", is looked up for its
            // offset. If it is not active there is no stride to compute, and the member is dropped
            // with an error.
            EngineString second = structName;
            second += "[1].";
            second += memberName;
            const char* secondName = second.c_str();
            GLuint secondIndex = GL_INVALID_INDEX;
            GL_CALL(t, glGetUniformIndices)(program, 1, &secondName, &secondIndex);
            if (secondIndex == GL_INVALID_INDEX)
            {
                Error(FormatString("GLSL: Cannot determine the struct size for '%s'.", name), instanceID);
                continue;
            }
            GLint secondOffset = 0;
            GL_CALL(t, glGetActiveUniformsiv)(program, 1, &secondIndex, GL_UNIFORM_OFFSET, &secondOffset);
            if (found < 0)
            {
                GpuStructParameter& record = buffer.structParams.emplace_back();
                record.nameId = structId;
                record.index = location;
                // Both offsets belong to the same member, so their difference is the stride
                // whichever member comes first: 16 in element 0 and 48 in element 1 give 32.
                record.structSize = secondOffset - location;
                record.arraySize = 1;
                found = int(buffer.structParams.size() - 1);
            }
            GpuStructParameter& record = buffer.structParams[found];
            // Members may arrive out of offset order, and the record starts at the lowest offset
            // seen. With the start at 32 and a new member at 16, recorded members move up by 16
            // and the start becomes 16.
            if (location < record.index)
            {
                const int32_t shift = record.index - location;
                for (GpuStructMember& member : record.members)
                    member.index += shift;
                record.index = location;
            }
            // From here on the location counts from the start of the struct, and the name is the
            // bare member name.
            location -= record.index;
            uniformName = memberName;
            structIndex = found;
        }

        // Flag value 1 goes with matrices declared as such, 3 with those rebuilt from vec4 arrays.
        uint32_t matrixFlags = 1;
        if (strncmp(uniformName.c_str(), "hlslcc_mtx", 10) == 0)
        {
            if (type != GL_FLOAT_VEC4)
            {
                Error("GLSL: Invalid type in hlslcc vectorized matrix", instanceID);
                continue;
            }
            const char* dims = uniformName.c_str() + 10;
            const int a = dims[0] - '0';
            // The size check keeps dims[2] inside the string. A shorter name leaves b at 0, which
            // the range check below rejects.
            const int b = uniformName.size() >= 13 && dims[1] == 'x' ? dims[2] - '0' : 0;
            if (a < 2 || a > 4 || b < 2 || b > 4)
            {
                Error("GLSL: Invalid matrix dimensions in shader!", instanceID);
                continue;
            }
            static const GLenum kTypes[3][3] = {
                {GL_FLOAT_MAT2, GL_FLOAT_MAT3x2, GL_FLOAT_MAT4x2},
                {GL_FLOAT_MAT2x3, GL_FLOAT_MAT3, GL_FLOAT_MAT4x3},
                {GL_FLOAT_MAT2x4, GL_FLOAT_MAT3x4, GL_FLOAT_MAT4},
            };
            // (a, b): (2,3) is MAT3x2, (3,2) MAT2x3: b names the columns, a the rows.
            type = kTypes[a - 2][b - 2];
            // Each matrix takes b vec4 elements, so 12 of them under "hlslcc_mtx4x4" are 3
            // matrices. The 13 characters of prefix and dimensions then leave the name.
            arraySize /= b;
            uniformName.erase(0, 13);
            // A lone matrix still carries the "[0]" of its vec4 array. It goes here, so that the
            // array test below sees a plain name.
            if (arraySize == 1 && uniformName.size() > 3 && strcmp(uniformName.c_str() + uniformName.size() - 3, "[0]") == 0)
                uniformName.erase(uniformName.size() - 3);
            matrixFlags = 3;
        }

        bool firstElement = false;
        if (!IsArrayUniformName(uniformName.c_str(), uniformName.size(), arraySize, &firstElement))
        {
            // A uniform that is not an array is passed on with size 0, not the 1 that GL reports.
            arraySize = 0;
            if (strncmp(uniformName.c_str(), "hlslcc_zcmp", 11) == 0)
                uniformName.erase(0, 11);
        }
        else if (uniformName.size() > 3 && strcmp(uniformName.c_str() + uniformName.size() - 3, "[0]") == 0)
        {
            uniformName.erase(uniformName.size() - 3);
        }
        else if (matrixFlags != 3 && !GetGraphicsCaps().acceptsArrayNamesWithoutSuffix)
        {
            // Only a driver known to name arrays without "[0]" is taken at its word.
            Error(FormatString("GLSL: unsupported array parameter '%s'", name), instanceID);
            continue;
        }

        const int cbIndex = blockIndex >= 0 ? int(blockIndex) : -1;
        int baseType = 0, components = 0, rows = 0, columns = 0;
        bool isBufferImage = false;
        // location now has one of three meanings: a GL location for a plain uniform, a byte offset
        // for a block member, or an offset within the struct for a struct member. cbIndex and
        // structIndex tell them apart.
        if (VectorType(type, baseType, components))
        {
            parameters.AddVectorParam(uniformName.c_str(), location, arraySize, baseType, components, cbIndex, structIndex, names);
        }
        else if (MatrixType(type, rows, columns))
        {
            parameters.AddMatrixParamWithFlags(uniformName.c_str(), location, arraySize, 0, rows, columns, cbIndex, structIndex,
                matrixFlags, names);
        }
        else if (const int dimension = GetGLSamplerTypeDimension(type); dimension > 0)
        {
            GL_CALL(t, glUniform1i)(location, nextUnit);
            // Dimension 7 is a buffer texture. It is entered as a buffer with the top bit set,
            // which tells its texture unit from the storage block bindings added later: unit 3
            // becomes 0x80000003.
            if (dimension == 7)
                parameters.AddBufferParam(uniformName.c_str(), int32_t(uint32_t(nextUnit) | 0x80000000u), names, -1, 0);
            else
                parameters.AddTextureParam(uniformName.c_str(), nextUnit, -1, IsGLMultisampleSamplerType(type), dimension, names);
            // One entry goes in per unit, in unit order; BindGLSLProgramVariant takes the position
            // as the unit.
            if (indexMap != nullptr)
                indexMap->samplerIndices.push_back(i);
            ++nextUnit;
        }
        else if (type == GL_UNSIGNED_INT_ATOMIC_COUNTER)
        {
            // A counter named "<buffer>_counter" belongs to the storage block "<buffer>".
            const size_t length = uniformName.size();
            // "particles_counter" yields the owner "particles". The length test leaves at least
            // one character for that name.
            if (HasProgramInterfaceQueries() && length > 8 && strcmp(uniformName.c_str() + length - 8, "_counter") == 0)
            {
                const EngineString owner(uniformName.c_str(), length - 8);
                const int32_t binding = counterBuffer >= 0 && size_t(counterBuffer) < parameters.atomicCounterBindings.size()
                    ? parameters.atomicCounterBindings[size_t(counterBuffer)]
                    : -1;
                counters.push_back({FastPropertyName(owner.c_str()).index, binding, location});
            }
        }
        else if (IsImageType(type, isBufferImage))
        {
            GLint unit = 0;
            // The image unit is read from the program, not assigned here. Bit 30 then marks buffer
            // images, so unit 2 is stored as 0x40000002.
            GL_CALL(t, glGetUniformiv)(program, location, &unit);
            if (isBufferImage)
                unit |= 0x40000000;
            parameters.imageParams.push_back({FastPropertyName(uniformName.c_str()).index, unit});
        }
    }

    if (HasProgramInterfaceQueries())
    {
        GLint blocks = 0;
        GL_CALL(t, glGetProgramInterfaceiv)(program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
        // Sorting by binding makes the order of the buffer parameters independent of the driver's
        // resource order. Of two blocks with the same binding, the later one stays.
        std::map<int32_t, EngineString> byBinding;
        for (GLint i = 0; i < blocks; ++i)
        {
            GLsizei length = 0;
            GL_CALL(t, glGetProgramResourceName)(program, GL_SHADER_STORAGE_BLOCK, GLuint(i), sizeof(name), &length, name);
            const GLenum property = GL_BUFFER_BINDING;
            GLint binding = 0;
            GL_CALL(t, glGetProgramResourceiv)(program, GL_SHADER_STORAGE_BLOCK, GLuint(i), 1, &property, 1, nullptr, &binding);
            byBinding[binding] = EngineString(name);
        }
        for (const auto& entry : byBinding)
        {
            // The block takes the first counter of its name.
            const int32_t id = FastPropertyName(entry.second.c_str()).index;
            int32_t counterBinding = -1, counterOffset = 0;
            for (Counter* c = counters.begin(); c != counters.end(); ++c)
            {
                if (c->nameId == id)
                {
                    counterBinding = c->binding;
                    counterOffset = c->offset;
                    // A counter taken by a block must leave the list, or the loop below would add
                    // it again. The break has to follow, because erasing disturbs the iteration.
                    counters.erase(c);
                    break;
                }
            }
            parameters.AddBufferParam(entry.second.c_str(), entry.first, names, counterBinding, counterOffset);
        }
        // Counters without a block of their name become buffers of their own.
        for (const Counter& c : counters)
        {
            // Only the id was kept, so the name is fetched back through it. The binding of -1 says
            // that there is no storage block.
            FastPropertyName owner;
            owner.index = c.nameId;
            parameters.AddBufferParam(owner.GetName(), -1, names, c.binding, c.offset);
        }
    }

    // Has to follow the last Add call and precede the index map, whose valueIndices run parallel
    // to the finished valueParams.
    parameters.FinishAdding();

    if (indexMap != nullptr)
    {
        const auto indexOf = [&](int32_t location) {
            const auto it = locationToIndex.find(location);
            return it != locationToIndex.end() ? it->second : 0;
        };
        indexMap->valueIndices.clear();
        for (const GpuValueParameter& p : parameters.valueParams)
            indexMap->valueIndices.push_back(indexOf(p.index));
        for (int s = 0; s < 6; ++s)
        {
            // A built-in matrix the program does not use has a negative location. It is carried as
            // -1, and the variant's location becomes -1 too.
            const int32_t location = parameters.builtinMatrices[s].index;
            indexMap->builtinIndices[s] = location >= 0 ? indexOf(location) : -1;
        }
    }
}

// Lets a second linked program be driven by the base program's parameter table, by finding where
// the variant keeps each uniform of the index map. The variant must be current, because the
// sampler units are set with glUniform1i.
void BindGLSLProgramVariant(GLCallLayer& layer, uint32_t variant, uint32_t base, const GLUniformIndexMap& indexMap,
    GLProgramVariant& out)
{
    const GLFunctionTable& t = layer.Table();
    if (GetGLCaps().hasUniformBuffers)
    {
        // The table's bindPoint values are block indices of the base program, so the variant has
        // to list its blocks in the same order.
        GLint blocks = 0;
        GL_CALL(t, glGetProgramiv)(variant, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
        for (GLint i = 0; i < blocks; ++i)
            GL_CALL(t, glUniformBlockBinding)(variant, GLuint(i), GLuint(i));
    }
    char name[1024];
    // Locations may differ between the programs while names agree, so the way goes from base index
    // to name to variant location. A name the variant lacks gives -1, which the glUniform calls
    // ignore.
    const auto locationIn = [&](int32_t index) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        GL_CALL(t, glGetActiveUniform)(base, GLuint(index), sizeof(name), &length, &size, &type, name);
        return GL_CALL(t, glGetUniformLocation)(variant, name);
    };
    out.locations.resize_uninitialized(indexMap.valueIndices.size());
    for (size_t i = 0; i < indexMap.valueIndices.size(); ++i)
        out.locations[i] = locationIn(indexMap.valueIndices[i]);
    for (int s = 0; s < 6; ++s)
        out.builtinLocations[s] = indexMap.builtinIndices[s] != -1 ? locationIn(indexMap.builtinIndices[s]) : -1;
    // Position k is the unit the base program's sampler was given during reflection, so both
    // programs sample from the same units.
    for (size_t k = 0; k < indexMap.samplerIndices.size(); ++k)
        GL_CALL(t, glUniform1i)(locationIn(indexMap.samplerIndices[k]), GLint(k));
}
