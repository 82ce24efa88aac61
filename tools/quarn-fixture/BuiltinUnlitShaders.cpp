// The built-in unlit shaders: the error shader, the clear, the colour, the unlit
// texture and the stencil write, and the test shaders of broken and missing programs.

#include "tools/quarn-fixture/BuiltinShaderPieces.h"

namespace builtin_shaders
{
std::string ErrorText(uint32_t platform)
{
    return Program(platform, kTransformedVertex,
        "out vec4 fragColor;\n"
        "void main() { fragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n");
}

// The error colour drawn per instance: each instance's matrix from the instancing
// block, an array of one struct that the device sizes per draw.
std::string InstancedErrorText(uint32_t platform, bool)
{
    return Program(platform,
        "#ifndef QUARN_RUNTIME_INSTANCING_ARRAY_SIZE\n#define QUARN_RUNTIME_INSTANCING_ARRAY_SIZE 2\n#endif\n"
        "in vec4 in_POSITION0;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "uniform float quarn_BaseInstanceID;\n"
        "struct InstanceProps { mat4 quarn_ObjectToWorldArray; };\n"
        "layout(std140) uniform QuarnInstancingProps { InstanceProps quarn_Instances[QUARN_RUNTIME_INSTANCING_ARRAY_SIZE]; };\n"
        "void main() { gl_Position = quarn_MatrixVP * (quarn_Instances[int(quarn_BaseInstanceID) + gl_InstanceID].quarn_ObjectToWorldArray"
        " * vec4(in_POSITION0.xyz, 1.0)); }\n",
        "out vec4 fragColor;\n"
        "void main() { fragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n");
}

std::string ErrorTextOf(uint32_t platform, bool)
{
    return ErrorText(platform);
}

// The clear quad: drawn under the device's matrices (the unit square under the unit
// orthographic projection) in its vertex colour.
std::string ClearText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec4 in_COLOR0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "out vec4 v_Color;\n"
        "void main() { v_Color = in_COLOR0; gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0)); }\n",
        "in vec4 v_Color;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = v_Color; }\n");
}

std::string ColorText(uint32_t platform, bool broken)
{
    return Program(platform,
        "const vec2 kCorners[3] = vec2[3](vec2(-0.75, -0.75), vec2(0.0, 0.75), vec2(0.75, -0.75));\n"
        "void main() { gl_Position = vec4(kCorners[gl_VertexID % 3], 0.0, 1.0); }\n",
        broken ? "out vec4 fragColor;\nvoid main() { fragColor = this does not compile; }\n"
               : "uniform vec4 _Color;\n"
                 "out vec4 fragColor;\n"
                 "void main() { fragColor = _Color; }\n");
}

std::string UnlitText(uint32_t platform)
{
    return Program(platform, kLitVertex,
        "in vec3 v_Normal;\n"
        "in vec3 v_WorldPosition;\n"
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform vec4 _Color;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = texture(_MainTex, v_UV) * _Color; }\n");
}

std::string StencilWriteText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "void main() { gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0)); }\n",
        "out vec4 fragColor;\n"
        "void main() { fragColor = vec4(0.0); }\n");
}

bool PlanUnlitShader(FixtureShaderKind kind, ShaderPlan& plan)
{
    switch (kind)
    {
    case FixtureShaderKind::Error:
    {
        plan.name = "Hidden/InternalErrorShader";
        AddSimplePrograms(plan, ErrorText);
        plan.slices.push_back(ErrorVulkanSlice());
        PassPlan pass{"ERROR", nullptr};
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::InstancedError:
    {
        plan.name = "Fixture/InstancedError";
        AddProgram(plan, {}, ErrorTextOf, false);
        AddProgram(plan, {"INSTANCING_ON"}, InstancedErrorText, false);
        PassPlan pass{"ERROR", nullptr};
        pass.instancingVariant = true;
        pass.variants.push_back({0, {}});
        pass.variants.push_back({2, {"INSTANCING_ON"}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::Clear:
    {
        // Pass i clears what the clear flags i name (1 colour, 2 depth, 4 stencil): the
        // quad in the unit square at the far plane (its depth clamped, not clipped),
        // colour written only with bit 1, depth only with bit 2, the stencil replaced
        // by 0 only with bit 4; every pass drawn whatever is there.
        plan.name = "Hidden/InternalClear";
        AddSimplePrograms(plan, ClearText);
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {2, 14}};
        plan.slices.push_back(VulkanSliceOf(ClearQuadVulkanVertexStage(), ClearVulkanFragmentStage(), {{0, 12}, {2, 13}},
            {{"VGlobals", 128, {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}}, 0u | (1u << 26)}}, {}));
        for (uint32_t flags = 0; flags < 8; ++flags)
        {
            PassPlan pass{"CLEAR", nullptr};
            pass.depthTest = 8.0f;
            pass.depthClip = false;
            pass.depthWrite = (flags & 2u) != 0;
            pass.colorMask = (flags & 1u) != 0 ? 15.0f : 0.0f;
            pass.stencilPass = (flags & 4u) != 0 ? 2.0f : 0.0f;
            pass.culling = 0.0f;
            pass.variants.push_back({0, {}});
            plan.passes.push_back(pass);
        }
        break;
    }
    case FixtureShaderKind::Color:
    {
        plan.name = "Fixture/Color";
        plan.colorProperty = true;
        AddProgram(plan, {}, ColorText, false);
        AddProgram(plan, {"FIXTURE_BROKEN"}, ColorText, true);
        plan.brokenPrograms = {2};
        PassPlan pass{"COLOR", nullptr};
        pass.srcBlend = 5.0f;
        pass.destBlend = 10.0f;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        pass.variants.push_back({2, {"FIXTURE_BROKEN"}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::Broken:
    {
        plan.name = "Fixture/Broken";
        plan.colorProperty = true;
        AddProgram(plan, {}, ColorText, true);
        plan.brokenPrograms = {0};
        PassPlan pass{"BROKEN", nullptr};
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::Unlit:
    {
        plan.name = "Quarn/Unlit";
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        AddSimplePrograms(plan, UnlitText);
        // The mesh's position, normal and first UV channel, to the attributes the
        // GLSL names in_POSITION0, in_NORMAL0 and in_TEXCOORD0.
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {1, 13}, {3, 15}};
        plan.slices.push_back(UnlitVulkanSlice());
        PassPlan pass{"UNLIT", nullptr};
        // Both faces: the depth test alone decides what shows.
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::StencilWrite:
    {
        plan.name = "Hidden/Internal-StencilWrite";
        AddSimplePrograms(plan, StencilWriteText);
        PassPlan pass{"STENCILWRITE", nullptr};
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::NoFragment:
    {
        plan.name = "Fixture/NoFragment";
        AddSimplePrograms(plan, ErrorText);
        PassPlan pass{"VERTEX_ONLY", "ForwardBase"};
        pass.fragment = false;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    default:
        return false;
    }
    return true;
}
} // namespace builtin_shaders
