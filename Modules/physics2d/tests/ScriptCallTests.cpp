// The 2D classes' script calls, driven from the probe's scripts through the managed
// runtime, and the registered names.
#include "Modules/physics2d/BoxCollider2D.h"
#include "Modules/physics2d/CapsuleCollider2D.h"
#include "Modules/physics2d/CircleCollider2D.h"
#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/EdgeCollider2D.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/PhysicsMaterial2D.h"
#include "Modules/physics2d/PolygonCollider2D.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>
#include <string>

void RegisterPhysics2DBindings();

namespace
{
std::multiset<std::string> s_Names;
std::vector<std::string> s_NamesInOrder;
ManagedClassPtr s_Probe = nullptr;

void RecordName(const char* name, const void*)
{
    s_Names.insert(name);
    s_NamesInOrder.push_back(name);
}

bool EnsureScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    scripting::SetInternalCallRegistrationObserver(RecordName);
    RegisterPhysics2DBindings();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    for (TypeRecord* record : {&Rigidbody2D::s_TypeRecord, &PhysicsMaterial2D::s_TypeRecord, &Collider2D::s_TypeRecord,
             &CircleCollider2D::s_TypeRecord, &BoxCollider2D::s_TypeRecord, &CapsuleCollider2D::s_TypeRecord, &EdgeCollider2D::s_TypeRecord,
             &PolygonCollider2D::s_TypeRecord})
        record->module = "Physics2D";
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.Physics2DModule.dll"}, "Physics2DProbe.dll");
    if (manager->ReloadAssembly() != 0)
    {
        ADD_FAILURE() << "the 2D test assemblies did not load";
        return false;
    }
    s_Probe = scripting::FindClass("Physics2DProbe.dll", "QuarnTests", "Physics2DProbe");
    s_State = s_Probe != nullptr ? 1 : 2;
    return s_State == 1;
}

std::string Probe(const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}
} // namespace

TEST(Physics2DScriptCalls, EveryNameRegisteredOnceWithTheCountsOfTheBoundClasses)
{
    ASSERT_TRUE(EnsureScriptRuntime());
    for (const std::string& name : s_Names)
        EXPECT_EQ(s_Names.count(name), 1u) << name;
    // The 56 query calls come first, in their table's order.
    const char* const kQueryFirst[] = {"QuarnEngine.Physics2D::INTERNAL_CALL_Internal_Linecast", "QuarnEngine.Physics2D::INTERNAL_CALL_Internal_LinecastAll"};
    ASSERT_GE(s_NamesInOrder.size(), 56u);
    EXPECT_EQ(s_NamesInOrder[0], kQueryFirst[0]);
    EXPECT_EQ(s_NamesInOrder[1], kQueryFirst[1]);
    EXPECT_EQ(s_NamesInOrder[34], "QuarnEngine.Physics2D::GetRigidbodyFromInstanceID");
    EXPECT_EQ(s_NamesInOrder[55], "QuarnEngine.Collision2D::CreateCollisionContacts");
    EXPECT_EQ(s_NamesInOrder[56], "QuarnEngine.Physics2D::get_velocityIterations") << "then the class calls";
    // Each class's calls, query calls apart.
    const std::map<std::string, size_t> expected = {
        {"QuarnEngine.Physics2D::", 71},
        {"QuarnEngine.Rigidbody2D::", 67},
        {"QuarnEngine.Collider2D::", 25},
        {"QuarnEngine.CircleCollider2D::", 2},
        {"QuarnEngine.BoxCollider2D::", 6},
        {"QuarnEngine.CapsuleCollider2D::", 4},
        {"QuarnEngine.EdgeCollider2D::", 5},
        {"QuarnEngine.CompositeCollider2D::", 12},
        {"QuarnEngine.PolygonCollider2D::", 5},
        {"QuarnEngine.Joint2D::", 13},
        {"QuarnEngine.AnchoredJoint2D::", 6},
        {"QuarnEngine.SpringJoint2D::", 8},
        {"QuarnEngine.HingeJoint2D::", 13},
        {"QuarnEngine.DistanceJoint2D::", 6},
        {"QuarnEngine.FrictionJoint2D::", 4},
        {"QuarnEngine.TargetJoint2D::", 12},
        {"QuarnEngine.FixedJoint2D::", 5},
        {"QuarnEngine.RelativeJoint2D::", 13},
        {"QuarnEngine.SliderJoint2D::", 17},
        {"QuarnEngine.WheelJoint2D::", 11},
        {"QuarnEngine.Effector2D::", 7},
        {"QuarnEngine.AreaEffector2D::", 14},
        {"QuarnEngine.BuoyancyEffector2D::", 14},
        {"QuarnEngine.PointEffector2D::", 16},
        {"QuarnEngine.PlatformEffector2D::", 14},
        {"QuarnEngine.SurfaceEffector2D::", 12},
        {"QuarnEngine.ConstantForce2D::", 6},
        {"QuarnEngine.PhysicsMaterial2D::", 5},
        // Its one call, the contacts, is a query call.
        {"QuarnEngine.Collision2D::", 0},
    };
    for (const auto& [prefix, count] : expected)
    {
        size_t found = 0;
        for (size_t i = 56; i < s_NamesInOrder.size(); ++i)
            found += s_NamesInOrder[i].compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        EXPECT_EQ(found, count) << prefix;
    }
}

// Every internal call the module's assembly declares is registered, and every
// registered name is declared there.
TEST(Physics2DScriptCalls, EveryInternalCallOfTheAssemblyResolves)
{
    ASSERT_TRUE(EnsureScriptRuntime());
    const std::string declared = Probe("InternalCallNames");
    std::set<std::string> seen;
    size_t start = 0;
    while (start < declared.size())
    {
        size_t end = declared.find('\n', start);
        if (end == std::string::npos)
            end = declared.size();
        const std::string name = declared.substr(start, end - start);
        start = end + 1;
        if (!name.empty() && seen.insert(name).second)
        {
            EXPECT_EQ(s_Names.count(name), 1u) << name << " is declared but not registered";
        }
    }
    for (const std::string& name : s_Names)
        EXPECT_EQ(seen.count(name), 1u) << name << " is registered but not declared";
}

// Each managed debug colour reads and writes the settings' field of its own name.
TEST(Physics2DScriptCalls, EachDebugColourIsItsOwnSettingsField)
{
    ASSERT_TRUE(EnsureScriptRuntime());
    Physics2DSettings& settings = GetPhysics2DSettings();
    const ColorRGBA saved[] = {settings.colliderAwakeColor, settings.colliderAsleepColor, settings.colliderContactColor, settings.colliderAABBColor};
    EXPECT_EQ(Probe("SetDebugColours"), "0.10 0.20 0.30 0.40");
    EXPECT_FLOAT_EQ(settings.colliderAwakeColor.r, 0.1f);
    EXPECT_FLOAT_EQ(settings.colliderAsleepColor.r, 0.2f);
    EXPECT_FLOAT_EQ(settings.colliderContactColor.r, 0.3f);
    EXPECT_FLOAT_EQ(settings.colliderAABBColor.r, 0.4f);
    settings.colliderAwakeColor = saved[0];
    settings.colliderAsleepColor = saved[1];
    settings.colliderContactColor = saved[2];
    settings.colliderAABBColor = saved[3];
}

TEST(Physics2DScriptCalls, ScriptsSeeTheComponentsThroughTheCalls)
{
    ASSERT_TRUE(EnsureScriptRuntime());
    const struct
    {
        const char* method;
        const char* expected;
    } kCases[] = {
        // fixedAngle sets the bit freezeRotation reads (4), clearing it keeps the rest;
        // IsAwake and IsSleeping disagree through sleeping and waking.
        {"BodyFlags", "True 4 False 0 7 | True False False True True False | 0"},
        // The drag is clamped at 0; (1,0) in the body's frame turned by 90 degrees lies
        // at (2,4); null clears the material.
        {"BodyValues", "(2.00,3.00) 90.00 (1.00,-1.00) 0.00 4.00 (2.00,4.00) (1.00,0.00) (0.00,9.00) (-2.00,0.00) 1.50 True 0 1 2.00"},
        {"DestroyedComponents",
            "System.NullReferenceException: | System.NullReferenceException: | System.NullReferenceException: | "
            "System.NullReferenceException: | System.NullReferenceException:"},
        {"DestroyedContactArguments",
            "System.NullReferenceException: | System.NullReferenceException: | System.NullReferenceException: | "
            "System.NullReferenceException: | System.NullReferenceException: | System.NullReferenceException: | ArgumentNullException results"},
        {"RequiredColliders", "ArgumentNullException collider | ArgumentNullException collider | ArgumentNullException collider | False False"},
        // A new polygon is the unit pentagon; new paths are empty; -1 is refused and
        // changes nothing.
        {"PathColliders", "2 1 | 5 3 5 | System.ArgumentException:Path count -1 is invalid; a polygon cannot have a negative number of paths. 3 0 0 "
                          "| (1.00,3.00) 1 | True False True False"},
        // Setting the motor or the limits switches them on.
        {"JointValues", "True True True True True False True 30.00 50.00 True -45.00 60.00 | True 5.00 False (0.50,1.00) (-1.00,2.00) | (0.00,0.00) 0.00"},
        // -1 m is clamped to the least distance, 0.005 m (shown in thousandths).
        {"JointKinds", "False 3.00 0.25 0.00 | 5.00 True | 7.00 0.00 | False (3.00,4.00) (0.50,0.00) 20.00 2.00 0.00"},
        {"WorldCalls", "1 1 6 1.00 False | True 0 | True False False | ArgumentNullException collider1 ArgumentNullException collider2 "
                       "ArgumentNullException collider1 ArgumentNullException collider False"},
        {"SettingsValues", "0.0001 1000000.00 0.10 1.00 0.50 | 0.25 0.75 2.00 True | True 1.99 1.99 ArgumentNullException colliderA "
                           "ArgumentNullException colliderB"},
        {"BoxValues", "(2.00,4.00) 0.50 True (1.00,0.00) True 1 1.00 2.50 True False"},
        // Five blocks along x: 3 slots keep the nearest 3; the area's corners in any
        // order; a Transform's id gives no collider; null arguments named in order.
        // Force -5 and scale 3 clamp to 0 and 1; slider limits (5, 2) keep upper at
        // least lower; an auto-configured slider angle follows the bodies; a wheel's
        // default suspension; no motor torque or reaction at step 0.
        {"MoreJoints", "0.00 10000.00 1.00 False (1.00,2.00) 30.00 | False False True True 3.00 5.00 5.00 0.00 True 0.00 | "
                       "0.70 2.00 90.00 False True 2.00 0.00 0.00 (0.00,0.00)"},
        {"Effectors", "359.9999 -359.9999 0.00 180.00 0.0001 | TrueTrueFalse TrueTrueFalse TrueTrueFalse TrueFalseTrue TrueFalseTrue | -2 False | "
                      "[] ice 0.40 0.00 0.50"},
        {"Queries", "3 block1 block2 block3 1.50 | 0 5 | True 0.00 block1 (1.50,0.00) (-1.00,0.00) | block1 1.00 block1 4.00 1 | block2 2 2 True 2 "
                    "block4 | True True True | ArgumentNullException collider ArgumentNullException results ArgumentNullException collider 0"},
        // A primitive's first point lies straight above its centre.
        {"PathArrays", "3 2 (3.00,2.00) 3 | 3 4 (6.00,6.00) 7 System.ArgumentException:Path -1 does not exist; negative path index is invalid. "
                       "System.ArgumentException:Path 2 does not exist. System.ArgumentException:Path -1 does not exist; negative path index is invalid. "
                       "2 1 6 (1.00,2.00) | 0 0 0 True 1 4 4 2 System.ArgumentException:Path 1 does not exist. 1 False Polygons 0.25 0.00"},
    };
    for (const auto& entry : kCases)
        EXPECT_EQ(Probe(entry.method), entry.expected) << entry.method;
}
