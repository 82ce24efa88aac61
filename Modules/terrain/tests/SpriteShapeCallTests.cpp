// The sprite-shape generation call: the generator's input checks in their order, and no
// native temporary left behind when the call raises.
#include "Modules/terrain/SpriteShapeBindings.h"
#include "Modules/terrain/tests/TerrainScriptRuntime.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(SpriteShapeCall, TheGeneratorsChecksRaiseInTheirOrder)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    struct Case
    {
        const char* method;
        std::string expected;
    };
    for (const Case& c : {Case{"Detail3", "ArgumentException: shapeParams.splineDetail must be within 4 - 32."}, Case{"Detail4", "ok 0"},
             Case{"Detail32", "ok 0"}, Case{"Detail33", "ArgumentException: shapeParams.splineDetail must be within 4 - 32."},
             Case{"Corners9", "ArgumentException: corners array cannot contain more than 8 elements."},
             Case{"Points5Meta4", "ArgumentException: metaData array size must match points array size."}})
        EXPECT_EQ(c.expected, TerrainProbe(c.method, "SpriteShapeProbe")) << c.method;
}

ManagedClassPtr NoInt32Class()
{
    return nullptr;
}

// Without the managed int32 class the call raises System.ArgumentException (after its
// native temporaries are freed), ahead of any error of the generator's own checks, and
// the next call works again.
TEST(SpriteShapeCall, AMissingElementClassRaisesAnArgumentException)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    for (const char* method : {"Detail4", "Detail33", "Corners9", "Points5Meta4"})
    {
        SetSpriteShapeInt32ClassLookupForTests(NoInt32Class);
        const std::string answer = TerrainProbe(method, "SpriteShapeProbe");
        SetSpriteShapeInt32ClassLookupForTests(nullptr);
        EXPECT_EQ("ArgumentException: Cannot unmarshal. No scripting class type for element!", answer) << method;
    }
    EXPECT_EQ("ok 0", TerrainProbe("Detail4", "SpriteShapeProbe"));
}
} // namespace
