// Each concrete 2D joint's results through its life: the engine joint its creation
// makes, what its setters push into a live one, a re-creation that keeps and one that
// forgets the reference angle, the re-application of animated values, and the anchors,
// reactions and readings of a few steps of a falling pair. The expected values were
// read from the kinds as first written; they hold any rework of the code the kinds
// share.

#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/Joint2D.h"
#include "Modules/physics2d/Joints2D.h"
#include "Modules/physics2d/engine/b2Body.h"
#include "Modules/physics2d/engine/b2Joint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The Awake mode bit of values written by the animation system.
constexpr int32_t kAwakeAnimatedValues = 16;
// Used both to step and to ask for reactions, so the two agree. It also fixes the expected falls:
// five steps from rest drop a free ball by 9.81 * 0.02 * 0.02 * (1 + 2 + 3 + 4 + 5) = 0.05886, as
// the rows "Rope" and "Friction" show.
constexpr float kStep = 0.02f;

// Named readings of one joint, in the order taken; the names serve the failure messages.
class Readings
{
public:
    // The phase is joined to the name at the moment of adding, so SetPhase has to be called before
    // the readings it should label. The vector overloads pass bare names down to here, which keeps
    // the prefix from being added twice.
    void Add(const std::string& name, float value) { m_Values.emplace_back(m_Phase + name, value); }
    void Add(const std::string& name, const b2Vec2& value)
    {
        Add(name + ".x", value.x);
        Add(name + ".y", value.y);
    }
    void Add(const std::string& name, const Vector2f& value) { Add(name, b2Vec2(value.x, value.y)); }
    // Ends the phase with a dot, so a failure names a reading as "kept.own.position.x", for
    // instance.
    void SetPhase(const char* phase) { m_Phase = std::string(phase) + "."; }

    // The values alone, in order: the form of an expected text.
    std::string Text() const
    {
        std::string text;
        // Room enough for a float at seven significant digits with sign and exponent.
        char number[32];
        for (const auto& named : m_Values)
        {
            // Seven digits are far finer than the tolerance of Matches, so a text printed here and
            // used as an expectation matches the readings it came from.
            std::snprintf(number, sizeof(number), "%.7g", named.second);
            text += (text.empty() ? "" : " ") + std::string(number);
        }
        return text;
    }

    // As many values as the expected text, each within a relative 1e-4 of its own.
    ::testing::AssertionResult Matches(const char* expected) const
    {
        std::istringstream in(expected);
        std::string item;
        // Declared outside the loop because the check after it needs the number of values
        // consumed.
        size_t index = 0;
        for (; in >> item; ++index)
        {
            // Parses "nan" as well, which the comparison below accepts only against a reading that
            // is also NaN.
            const float value = std::strtof(item.c_str(), nullptr);
            // Checked before the element is read; an expected text longer than the readings would
            // otherwise index past the end.
            if (index >= m_Values.size())
                return ::testing::AssertionFailure() << "fewer readings than expected\nread: " << Text();
            const auto& [name, actual] = m_Values[index];
            // The floor of 1 makes the tolerance absolute for small values: an expected 0 or
            // -5.355982e-10 allows 0.0001 either way, while an expected 10000 allows 1.
            const float tolerance = 1e-4f * std::max(1.0f, std::fabs(value));
            // Written as a negated "within", since a NaN makes the comparison false; a NaN reading
            // against a number therefore fails and does not slip through.
            if (!(std::fabs(actual - value) <= tolerance || (std::isnan(actual) && std::isnan(value))))
                return ::testing::AssertionFailure() << name << " is " << actual << " where " << value << " was expected\nread: " << Text();
        }
        // The loop ends with the expected text, so surplus readings show up only here. A setting
        // added to a kind's dump is caught this way or by the shift it causes in the values after
        // it.
        if (index != m_Values.size())
            return ::testing::AssertionFailure() << "more readings than expected\nread: " << Text();
        return ::testing::AssertionSuccess();
    }

private:
    std::string m_Phase;
    std::vector<std::pair<std::string, float>> m_Values;
};

// What the engine joint holds: its kind, its bodies, its anchors and reactions, and its
// definition as the engine's own dump writes it (every setting of its kind by name;
// the island indices of its bodies left out).
void ReadEngineJoint(Readings& readings, b2Joint* joint, const b2Body* own)
{
    // A single marker replaces the whole block, so a joint that is missing, or present where none
    // is expected, shifts the readings after it and fails the comparison.
    if (joint == nullptr)
    {
        readings.Add("none", 1.0f);
        return;
    }
    readings.Add("type", float(joint->GetType()));
    // Tells which end the component's own body takes. In the expected rows it is 1 for every kind
    // but "Target", whose own body is body B.
    readings.Add("ownIsA", joint->GetBodyA() == own ? 1.0f : 0.0f);
    readings.Add("anchorA", joint->GetWorldAnchorA());
    readings.Add("anchorB", joint->GetWorldAnchorB());
    // The engine takes the inverse of the step, here 1 / 0.02 = 50, whereas the component's
    // functions take the step itself. Both readings are kept, so the conversion between them is
    // covered.
    readings.Add("force", joint->GetReactionForce(1.0f / kStep));
    readings.Add("torque", joint->GetReactionTorque(1.0f / kStep));
    ::testing::internal::CaptureStdout();
    // Dump writes to standard output, so it has to run between the start of the capture and
    // GetCapturedStdout. The early return for a missing joint comes before the capture starts, so
    // no capture is left open.
    joint->Dump();
    // The text is parsed by name and in the dump's order; that order decides the order of the
    // expected values. The mouse joint behind "Target" yields no settings, and its phases go
    // straight from the torque to the component's readings.
    std::istringstream dump(::testing::internal::GetCapturedStdout());
    // "jd.name = 1.5f;", "jd.name = bool(1);" or "jd.name.Set(1.5f, 2.5f);".
    static const std::regex kSetting(R"(jd\.(\w+)(?:\.Set\(([^,]+), ([^)]+)\)| = (?:bool\()?([^f);]+)))");
    std::string line;
    std::smatch match;
    while (std::getline(dump, line))
    {
        // Lines that name a body would match the pattern's single value too, so they are filtered
        // before the search. Lines that hold no setting are skipped as well.
        if (line.find("bodies[") != std::string::npos || !std::regex_search(line, match, kSetting))
            continue;
        // The second group takes part only for the Set form, which gives a pair; otherwise the
        // fourth group holds the one number, or the 0 or 1 inside "bool(...)".
        if (match[2].matched)
            readings.Add(match[1].str(), b2Vec2(std::strtof(match[2].str().c_str(), nullptr), std::strtof(match[3].str().c_str(), nullptr)));
        else
            readings.Add(match[1].str(), std::strtof(match[4].str().c_str(), nullptr));
    }
}

// What the component answers: its own readings, with or without an engine joint.
void ReadComponent(Readings& readings, Joint2D& joint)
{
    // Asked with or without an engine joint: in the phase "off" the reactions have to read 0 in
    // each row.
    readings.Add("reaction", joint.GetReactionForce(kStep));
    readings.Add("reactionTorque", joint.GetReactionTorque(kStep));
    // A separate test and not part of the chain below, because the anchored kinds also have
    // readings of their own. The relative and target joints give no connected anchor.
    if (auto* anchored = dynamic_cast<AnchoredJoint2D*>(&joint))
        readings.Add("connectedAnchor", anchored->GetConnectedAnchor());
    // One branch per concrete kind. The order of the readings in a branch is the order of the
    // numbers in the expected text, so moving or adding a line here means redoing the rows of that
    // kind.
    if (auto* hinge = dynamic_cast<HingeJoint2D*>(&joint))
    {
        readings.Add("jointAngle", hinge->GetJointAngle());
        readings.Add("jointSpeed", hinge->GetJointSpeed());
        // In degrees here but in radians in the dump: after "forgot" the row "Hinge" holds
        // -3.292222 here and -0.05746011 there.
        readings.Add("referenceAngle", hinge->GetReferenceAngle());
        readings.Add("limitState", float(hinge->GetLimitState()));
        readings.Add("motorTorque", hinge->GetMotorTorque(kStep));
        // Read from the component, so it stays 1 in the phase "off", when the dump with its own
        // motor flag is gone.
        readings.Add("useMotor", hinge->GetUseMotor() ? 1.0f : 0.0f);
        readings.Add("useLimits", hinge->GetUseLimits() ? 1.0f : 0.0f);
    }
    else if (auto* slider = dynamic_cast<SliderJoint2D*>(&joint))
    {
        // The angle as the component holds it after a creation, measured or set; in the row
        // "Slider" it starts at 18.43495, the direction from (0, 0) to (3, 1).
        readings.Add("angle", slider->GetAngle());
        readings.Add("translation", slider->GetJointTranslation());
        readings.Add("jointSpeed", slider->GetJointSpeed());
        readings.Add("referenceAngle", slider->GetReferenceAngle());
        readings.Add("limitState", float(slider->GetLimitState()));
        readings.Add("motorForce", slider->GetMotorForce(kStep));
        // The stored limits are read without a cast to the engine joint, so they are still there
        // when the slider is disabled.
        readings.Add("lower", slider->GetLimits().m_LowerTranslation);
        readings.Add("upper", slider->GetLimits().m_UpperTranslation);
    }
    else if (auto* wheel = dynamic_cast<WheelJoint2D*>(&joint))
    {
        readings.Add("translation", wheel->GetJointTranslation());
        readings.Add("linearSpeed", wheel->GetJointLinearSpeed());
        readings.Add("jointSpeed", wheel->GetJointSpeed());
        readings.Add("jointAngle", wheel->GetJointAngle());
        readings.Add("motorTorque", wheel->GetMotorTorque(kStep));
        // The stored setting, next to the measured joint speed above: in the phase "set" the row
        // "Wheel" has a motor speed of 90 while the joint speed is still 0.
        readings.Add("motorSpeed", wheel->GetMotor().m_MotorSpeed);
    }
    else if (auto* distance = dynamic_cast<DistanceJoint2D*>(&joint))
        readings.Add("distance", distance->GetDistance());
    else if (auto* spring = dynamic_cast<SpringJoint2D*>(&joint))
        readings.Add("distance", spring->GetDistance());
    else if (auto* relative = dynamic_cast<RelativeJoint2D*>(&joint))
    {
        // Stored values that outlast the engine joint, while the target after them reads (0, 0)
        // once the joint is off.
        readings.Add("linearOffset", relative->GetLinearOffset());
        readings.Add("angularOffset", relative->GetAngularOffset());
        readings.Add("target", relative->GetTarget());
    }
    else if (auto* target = dynamic_cast<TargetJoint2D*>(&joint))
        readings.Add("target", target->GetTarget());
    else if (auto* fixed = dynamic_cast<FixedJoint2D*>(&joint))
        readings.Add("referenceAngle", fixed->GetReferenceAngle());
}

void ReadBody(Readings& readings, const char* name, const b2Body* body)
{
    // A joint to the world has no second body; its rows then hold three numbers fewer in each
    // phase.
    if (body == nullptr)
        return;
    readings.Add(std::string(name) + ".position", body->GetPosition());
    readings.Add(std::string(name) + ".angle", body->GetAngle());
}

// One row of the table: what to create, how to set it up and what the ten phases must read. The
// name also becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct JointKindCase
{
    const char* name;
    // Must be a type derived from Joint2D, because the test casts the new component without a
    // check.
    const TypeRecord* type;
    // To a second ball, else to the world.
    bool connected;
    // Non-default settings, through the setters of a live joint.
    void (*configure)(Joint2D& joint);
    // The readings of the phases in one run of numbers, without names or separators between the
    // phases.
    const char* expected;
};

// Every configure function casts without a check, so a row must pair it with the matching type.
void ConfigureHinge(Joint2D& joint)
{
    auto& hinge = static_cast<HingeJoint2D&>(joint);
    // Scaled by the own ball's (2, 1), this reaches the engine as (1, 0.25).
    hinge.SetAnchor(Vector2f(0.5f, 0.25f));
    JointMotor2D motor;
    // Degrees per second in the component; the engine's dump shows 45 degrees as 0.7853982
    // radians.
    motor.m_MotorSpeed = 45.0f;
    motor.m_MaximumMotorForce = 300.0f;
    // Also switches the motor on, which is why the dump in the phase "set" has its motor flag at 1
    // without a call to SetUseMotor.
    hinge.SetMotor(motor);
    JointAngleLimits2D limits;
    // Lower above upper: the engine must receive the pair sorted, -0.3490658 and 1.047198 radians,
    // that is -20 and 60 degrees.
    limits.m_LowerAngle = 60.0f;
    limits.m_UpperAngle = -20.0f;
    // Turns the limits on, so switching them off has to come after this call.
    hinge.SetLimits(limits);
    // Kept, but off: the re-applied animated values must leave them off.
    hinge.SetUseLimits(false);
}

void ConfigureSlider(Joint2D& joint)
{
    auto& slider = static_cast<SliderJoint2D&>(joint);
    // Does not last here: auto-configuration is still on, and the creation measures the angle
    // between the anchors again. The phase "set" therefore reads 18.43495 and not 30.
    slider.SetAngle(30.0f);
    JointMotor2D motor;
    // A slider's speed is a length per second and is passed on unconverted: the dump shows -2 as
    // given.
    motor.m_MotorSpeed = -2.0f;
    motor.m_MaximumMotorForce = 50.0f;
    slider.SetMotor(motor);
    JointTranslationLimits2D limits;
    // The pair starts 3.162278 apart, beyond the upper limit of 1.5, so the first steps have to
    // pull it inside; "pushed" reads a translation of 1.425.
    limits.m_LowerTranslation = -0.5f;
    limits.m_UpperTranslation = 1.5f;
    slider.SetLimits(limits);
    slider.SetUseLimits(true);
}

void ConfigureWheel(Joint2D& joint)
{
    auto& wheel = static_cast<WheelJoint2D&>(joint);
    JointSuspension2D suspension;
    suspension.m_DampingRatio = 0.3f;
    suspension.m_Frequency = 4.0f;
    // The suspension angle becomes the axis (cos 80, sin 80), which the dump shows as (0.1736481,
    // 0.9848078).
    suspension.m_Angle = 80.0f;
    wheel.SetSuspension(suspension);
    JointMotor2D motor;
    // Reaches the engine as 1.570796 radians per second; after five steps the joint speed reads 90
    // degrees per second, within rounding.
    motor.m_MotorSpeed = 90.0f;
    motor.m_MaximumMotorForce = 20.0f;
    wheel.SetMotor(motor);
}

void ConfigureDistance(Joint2D& joint)
{
    // Shorter than the 3.162278 measured between (0, 0) and (3, 1), so the steps pull the balls
    // together until the distance is 2.5. The later creations measure that same 2.5 again.
    static_cast<DistanceJoint2D&>(joint).SetDistance(2.5f);
}

void ConfigureRope(Joint2D& joint)
{
    auto& distance = static_cast<DistanceJoint2D&>(joint);
    distance.SetAnchor(Vector2f(0.0f, 0.5f));
    // Swaps the engine's distance joint for a rope joint; the type changes from 3 to 10 in the
    // expected text.
    distance.SetMaxDistanceOnly(true);
    // Set last, because a creation measures the distance afresh and would overwrite it. The phase
    // "kept" shows this: the re-creation leaves 0.4463752, the distance between the anchors at
    // that moment, in place of 2.
    distance.SetDistance(2.0f);
}

void ConfigureSpring(Joint2D& joint)
{
    auto& spring = static_cast<SpringJoint2D&>(joint);
    // Holds until the next creation, which measures the stretched spring: "kept" reads 1.8623, the
    // anchors' distance after five steps.
    spring.SetDistance(1.5f);
    spring.SetDampingRatio(0.4f);
    spring.SetFrequency(3.0f);
}

void ConfigureRelative(Joint2D& joint)
{
    auto& relative = static_cast<RelativeJoint2D&>(joint);
    // Low enough to be reached: in "pushed" the force (-39.20065, -31.03723) has a length of 50,
    // and the torque stands at -20, the limit set below.
    relative.SetMaxForce(50.0f);
    relative.SetMaxTorque(20.0f);
    relative.SetCorrectionScale(0.6f);
    relative.SetLinearOffset(Vector2f(1.0f, -0.5f));
    // Together with the offset (1, -0.5) this gives the target (2.163484, 1.741782): the other
    // body's (3, 1) less the offset turned by -15 degrees, which is about (0.8365, -0.7418).
    relative.SetAngularOffset(15.0f);
}

void ConfigureFriction(Joint2D& joint)
{
    auto& friction = static_cast<FrictionJoint2D&>(joint);
    // Becomes (0.4, 0.1) through the own ball's scale. The connected anchor is then (-2.6, -0.9)
    // in the engine and (-2.6, -0.45) in the component, whose y is divided by the other ball's
    // scale of 2.
    friction.SetAnchor(Vector2f(0.2f, 0.1f));
    friction.SetMaxForce(3.0f);
    friction.SetMaxTorque(2.0f);
}

void ConfigureTarget(Joint2D& joint)
{
    auto& target = static_cast<TargetJoint2D&>(joint);
    // At x = 0.3 * 2 = 0.6 in the world, off the body's centre, so that the pull also turns the
    // ball.
    target.SetAnchor(Vector2f(0.3f, 0.0f));
    // Lasts only until a creation, which takes the target from the body's position again; in
    // "kept" both read (-0.2822657, -0.03658541).
    target.SetTarget(Vector2f(1.0f, 2.0f));
    target.SetMaxForce(200.0f);
    target.SetDampingRatio(0.5f);
    target.SetFrequency(2.0f);
}

void ConfigureFixed(Joint2D& joint)
{
    auto& fixed = static_cast<FixedJoint2D&>(joint);
    // Damping and frequency appear in the dump in the engine's order, frequency first: 6, then
    // 0.2.
    fixed.SetDampingRatio(0.2f);
    fixed.SetFrequency(6.0f);
}

class JointKindResultsTest : public Physics2DComponentTest, public ::testing::WithParamInterface<JointKindCase>
{
};

// Takes one joint through ten phases and compares the readings once, at the end. Each phase starts
// from the state the previous one left, so inserting, dropping or reordering a phase changes the
// numbers of the later ones in every row.
TEST_P(JointKindResultsTest, KeepsItsEngineJointSettingsAndReadings)
{
    const JointKindCase& kind = GetParam();
    GameObject* ownObject = MakeBall("own", Vector3f(0, 0, 0));
    // Unequal scales on the two balls, (2, 1) here and (1, 2) below, tell a missing or swapped
    // scaling of an anchor from a correct one. Both are set before the joint exists, so its first
    // creation already uses them.
    ownObject->GetTransformPtr()->SetLocalScale(Vector3f(2, 1, 1));
    Rigidbody2D* ownBody = ownObject->QueryComponent<Rigidbody2D>();
    Rigidbody2D* otherBody = nullptr;
    if (kind.connected)
    {
        // Off both axes, so that x and y give different numbers: the distance is the square root
        // of 10, about 3.162278, and the direction about 18.43 degrees.
        GameObject* otherObject = MakeBall("other", Vector3f(3, 1, 0));
        otherObject->GetTransformPtr()->SetLocalScale(Vector3f(1, 2, 1));
        otherBody = otherObject->QueryComponent<Rigidbody2D>();
    }
    auto* joint = static_cast<Joint2D*>(AddComponentOfType(ownObject, kind.type));
    ASSERT_NE(nullptr, joint);
    // The component has already made a joint to the world, or none for a wheel; connecting the
    // body makes the one that is read as "created".
    if (otherBody != nullptr)
        joint->SetConnectedBody(otherBody);
    Readings readings;
    // Gathers one phase. The engine joint and the bodies are fetched anew at each call, because a
    // re-creation replaces the engine joint and a pointer kept from an earlier phase would dangle.
    const auto read = [&](const char* phase) {
        readings.SetPhase(phase);
        ReadEngineJoint(readings, joint->GetEngineJoint(), ownBody->GetBody());
        ReadComponent(readings, *joint);
        ReadBody(readings, "own", ownBody->GetBody());
        ReadBody(readings, "other", otherBody != nullptr ? otherBody->GetBody() : nullptr);
    };
    // Read before any setter runs, so this phase pins the defaults: a hinge, for example, starts
    // with a motor torque limit of 10000 and its motor off.
    read("created");
    kind.configure(*joint);
    // No step has run yet. The bodies have not moved, and the differences from "created" come from
    // the setters alone.
    read("set");
    // What the setters pushed moves the pair.
    StepTimes(5, kStep);
    // In the row "Hinge" the joint angle is 4.494955 here, close to 45 degrees per second over
    // five steps of 0.02.
    read("pushed");
    // Turned, the bodies no longer hold the angle of the first creation.
    ownBody->GetBody()->PlaceAt(ownBody->GetBody()->GetPosition(), 0.4f);
    // With false the hinge and the fixed joint keep their reference angle. The own ball now stands
    // at 0.4 radians and the other at 0.02776561, so the hinge reads an angle of -21.32746 degrees
    // against its old reference of 0.
    joint->ReCreate(false);
    read("kept");
    // Long enough for the kept angle to act: the fixed pair, turned apart by 0.4 radians, is drawn
    // back to within about 0.02.
    StepTimes(15, kStep);
    read("stepped");
    // Applies the stored values to the live joint as after an animated change. Nothing was changed
    // in between, so "animated" has to repeat "stepped" in every row; a setting switched on or
    // lost here would show as a difference.
    joint->Awake(kAwakeAnimatedValues);
    read("animated");
    // Steps on, since a fault in the re-application could stay hidden in the settings and appear
    // only in the motion.
    StepTimes(5, kStep);
    read("reapplied");
    // With true the reference angle is measured again: the hinge takes 0.1365324 - 0.1939925 =
    // -0.05746011 radians, and its joint angle restarts at 0.
    joint->ReCreate(true);
    read("forgot");
    // Shows that the new reference is used: the hinge goes from 0 to 4.503476 degrees in these
    // five steps under its motor.
    StepTimes(5, kStep);
    read("again");
    joint->SetEnabled(false);
    // The engine joint is gone, so the phase begins with the single marker 1, followed by what the
    // component still answers and the poses of the bodies.
    read("off");
    // One comparison for all phases; the message names the phase and reading of the first mismatch
    // and prints the complete text that was read.
    EXPECT_TRUE(readings.Matches(kind.expected));
}

// A phase lists the engine joint, then its dumped settings, the component's readings, and the
// position and angle of one or two bodies. For "Hinge" that makes 9 + 12 + 12 + 6 = 39 numbers
// before "set" begins with the next "1 1". The hinge and the fixed joint also have a row held to
// the world, where the second body's numbers are absent.
const JointKindCase kJointKinds[] = {
    {"Hinge", &HingeJoint2D::s_TypeRecord, true, ConfigureHinge,
        "1 1 0 0 0 0 0 0 0 0 0 0 -3 -1 0 0 0 6.265732 0 0 10000 0 0 0 -3 -0.5 0 0 0 0 0 0 0 0 0 0 3 1 0 1 1 1 "
        "0.25 1 0.25 0 0 0 0 1 0.25 -2 -0.75 0 0 -0.3490658 1.047198 1 0.7853982 300 0 0 0 -2 -0.375 0 0 0 0 "
        "0 1 0 0 0 0 3 1 0 1 1 1.016487 0.1380297 1.016487 0.1380298 -0.2039128 -0.06492399 0 0 1 0.25 -2 "
        "-0.75 0 0 -0.3490658 1.047198 1 0.7853982 300 -0.2039128 -0.06492399 0 -2 -0.375 4.494955 45 0 0 "
        "0.0378482 1 0 0.005105535 -0.06098475 -0.05068615 2.994895 0.9432648 0.02776561 1 1 0.8288121 "
        "0.558699 0.8288121 0.558699 0 0 0 0 1 0.25 -2.175924 -0.3242827 0 0 -0.3490658 1.047198 1 0.7853982 "
        "300 0 0 0 -2.175924 -0.1621414 -21.32746 45 0 0 0 1 0 0.005105535 -0.06098475 0.4 2.994895 0.9432648 "
        "0.02776561 1 1 0.8908646 -0.3610989 0.8908648 -0.3610989 -0.2032044 -0.07105853 0 0 1 0.25 -2.175924 "
        "-0.3242827 0 0 -0.3490658 1.047198 1 0.7853982 300 -0.2032044 -0.07105853 0 -2.175924 -0.1621414 "
        "-7.798084 45 0 0 -0.02836064 1 0 -0.01848965 -0.8464597 0.245297 3.01849 0.1983799 0.1091947 1 1 "
        "0.8908646 -0.3610989 0.8908648 -0.3610989 -0.2032044 -0.07105853 0 0 1 0.25 -2.175924 -0.3242827 0 0 "
        "-0.3490658 1.047198 1 0.7853982 300 -0.2032044 -0.07105853 0 -2.175924 -0.1621414 -7.798084 45 0 0 "
        "-0.02836064 1 0 -0.01848965 -0.8464597 0.245297 3.01849 0.1983799 0.1091947 1 1 0.9107554 -0.8649688 "
        "0.9107556 -0.8649689 -0.2044256 -0.07111584 0 0 1 0.25 -2.175924 -0.3242827 0 0 -0.3490658 1.047198 "
        "1 0.7853982 300 -0.2044256 -0.07111584 0 -2.175924 -0.1621414 -3.292222 45 0 0 -0.01620278 1 0 "
        "-0.02229258 -1.303058 0.1939925 3.022293 -0.247542 0.1365324 1 1 0.9107552 -0.864969 0.9107554 "
        "-0.864969 0 0 0 0 0.9999999 0.25 -2.175924 -0.3242827 -0.05746011 0 -0.3490658 1.047198 1 0.7853982 "
        "300 0 0 0 -2.175924 -0.1621414 0 45 -3.292222 0 0 1 0 -0.02229258 -1.303058 0.1939925 3.022293 "
        "-0.247542 0.1365324 1 1 0.930206 -1.467292 0.9302061 -1.467292 -0.2051922 -0.07103476 0 0 0.9999999 "
        "0.25 -2.175924 -0.3242827 -0.05746011 0 -0.3490658 1.047198 1 0.7853982 300 -0.2051922 -0.07103476 0 "
        "-2.175924 -0.1621414 4.503476 45 -3.292222 0 -0.003849715 1 0 -0.02404531 -1.857041 0.1427775 "
        "3.024045 -0.7922781 0.1639179 1 0 0 0 -2.175924 -0.1621414 0 0 0 0 0 1 0 -0.02404531 -1.857041 "
        "0.1427775 3.024045 -0.7922781 0.1639179"},
    {"HingeToTheWorld", &HingeJoint2D::s_TypeRecord, false, ConfigureHinge,
        "1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 6.265732 0 0 10000 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 0.25 1 0.25 "
        "0 0 0 0 1 0.25 1 0.25 0 0 -0.3490658 1.047198 1 0.7853982 300 0 0 0 1 0.25 0 0 0 0 0 1 0 0 0 0 1 1 1 "
        "0.25 1 0.25 -0.6163461 -9.964616 0 0 1 0.25 1 0.25 0 0 -0.3490658 1.047198 1 0.7853982 300 "
        "-0.6163461 -9.964616 0 1 0.25 4.489597 44.98236 0 0 10.02259 1 0 -0.01650106 0.07904519 -0.07835825 "
        "1 1 0.8072053 0.6987287 0.8072053 0.6987287 0 0 0 0 1 0.25 0.8072053 0.6987287 0 0 -0.3490658 "
        "1.047198 1 0.7853982 300 0 0 0 0.8072053 0.6987287 -22.91831 44.98236 0 0 0 1 0 -0.01650106 "
        "0.07904519 0.4 1 1 0.8072053 0.6987287 0.8072053 0.6987287 -0.5771086 -10.07683 0 0 1 0.25 0.8072053 "
        "0.6987287 0 0 -0.3490658 1.047198 1 0.7853982 300 -0.5771086 -10.07683 0 0.8072053 0.6987287 "
        "-9.42758 45.00053 0 0 9.236154 1 0 -0.1383379 0.2883045 0.1645423 1 1 0.8072053 0.6987287 0.8072053 "
        "0.6987287 -0.5771086 -10.07683 0 0 1 0.25 0.8072053 0.6987287 0 0 -0.3490658 1.047198 1 0.7853982 "
        "300 -0.5771086 -10.07683 0 0.8072053 0.6987287 -9.42758 45.00053 0 0 9.236154 1 0 -0.1383379 "
        "0.2883045 0.1645423 1 1 0.8072053 0.6987287 0.8072053 0.6987287 -0.5962631 -10.03073 0 0 1 0.25 "
        "0.8072053 0.6987287 0 0 -0.3490658 1.047198 1 0.7853982 300 -0.5962631 -10.03073 0 0.8072053 "
        "0.6987287 -4.927779 45.00053 0 0 9.535043 1 0 -0.1676235 0.3637528 0.08600597 1 1 0.8072052 "
        "0.6987287 0.8072052 0.6987287 0 0 0 0 0.9999999 0.25 0.8072052 0.6987287 -0.08600597 0 -0.3490658 "
        "1.047198 1 0.7853982 300 0 0 0 0.8072052 0.6987287 0 45.00053 -4.927779 0 0 1 0 -0.1676235 0.3637528 "
        "0.08600597 1 1 0.8072052 0.6987287 0.8072052 0.6987287 -0.6127772 -9.979884 0 0 0.9999999 0.25 "
        "0.8072052 0.6987287 -0.08600597 0 -0.3490658 1.047198 1 0.7853982 300 -0.6127772 -9.979884 0 "
        "0.8072052 0.6987287 4.489908 45.00006 -4.927779 0 9.769299 1 0 -0.190855 0.4410938 0.007642299 1 0 0 "
        "0 0.8072052 0.6987287 0 0 0 0 0 1 0 -0.190855 0.4410938 0.007642299"},
    {"Slider", &SliderJoint2D::s_TypeRecord, true, ConfigureSlider,
        "2 1 0 0 3 1 0 0 0 0 0 0 0 0 0.9486833 0.3162278 0 0 0 0 0 0 10000 0 0 0 0 0 18.43495 3.162278 0 0 0 "
        "0 0 0 0 0 0 3 1 0 2 1 0 0 3 1 0 0 0 0 0 0 0 0 0.9486833 0.3162278 0 1 -0.5 1.5 1 -2 50 0 0 0 0 0 "
        "18.43495 3.162278 0 0 0 0 -0.5 1.5 0 0 0 3 1 0 2 1 0.824063 0.2158277 2.175937 0.6664523 "
        "-1.525644e-10 4.576931e-10 -3.53448e-10 0 0 0 0 0 0.9486833 0.3162278 0 1 -0.5 1.5 1 -2 50 "
        "-1.525644e-10 4.576931e-10 -3.53448e-10 0 0 18.43495 1.425 -2 0 0 0 -0.5 1.5 0.824063 0.2158277 "
        "4.544009e-08 2.175937 0.6664523 4.544009e-08 2 1 0.824063 0.2158277 2.175937 0.6664523 0 0 0 0 0 0 0 "
        "0 0.9486834 0.3162278 0 1 -0.5 1.5 1 -2 50 0 0 0 0 0 18.43495 1.312512 -1.842122 0 0 0 -0.5 1.5 "
        "0.824063 0.2158277 0.4 2.175937 0.6664523 4.544009e-08 2 1 1.153455 -0.4924455 1.846544 -0.1556344 "
        "0.06645665 -0.149031 0.06610374 0 0 0 0 0 0.9486834 0.3162278 0 1 -0.5 1.5 1 -2 50 0.06645665 "
        "-0.149031 0.06610374 0 0 18.43495 0.7705933 -1.999799 0 0 -0.005005673 -0.5 1.5 1.153455 -0.4924455 "
        "0.1305994 1.846544 -0.1556344 0.1305994 2 1 1.153455 -0.4924455 1.846544 -0.1556344 0.06645665 "
        "-0.149031 0.06610374 0 0 0 0 0 0.9486834 0.3162278 0 1 -0.5 1.5 1 -2 50 0.06645665 -0.149031 "
        "0.06610374 0 0 18.43495 0.7705933 -1.999799 0 0 -0.005005673 -0.5 1.5 1.153455 -0.4924455 0.1305994 "
        "1.846544 -0.1556344 0.1305994 2 1 1.24488 -0.9030148 1.755119 -0.6475849 0.08624689 -0.1841337 "
        "0.06205989 0 0 0 0 0 0.9486834 0.3162278 0 1 -0.5 1.5 1 -2 50 0.08624689 -0.1841337 0.06205989 0 0 "
        "18.43495 0.570603 -1.999812 0 0 -0.004805997 -0.5 1.5 1.24488 -0.9030148 0.1423839 1.755119 "
        "-0.6475849 0.1423839 2 1 1.24488 -0.9030148 1.755119 -0.6475849 0 0 0 0 0 0 0 0 0.8942094 0.4476491 "
        "0 1 -0.5 1.5 1 -2 50 0 0 0 0 0 26.59295 0.5648289 -1.97819 0 0 0 -0.5 1.5 1.24488 -0.9030148 "
        "0.1423839 1.755119 -0.6475849 0.1423839 2 1 1.350155 -1.428783 1.649844 -1.220536 0.1982134 "
        "-0.3032721 0.07333246 0 0 0 0 0 0.8942094 0.4476491 0 1 -0.5 1.5 1 -2 50 0.1982134 -0.3032721 "
        "0.07333246 0 0 26.59295 0.3649392 -1.999668 0 0 -0.00884789 -0.5 1.5 1.350155 -1.428783 0.1431457 "
        "1.649844 -1.220536 0.1431457 1 0 0 0 0 0 26.59295 0 0 0 0 0 -0.5 1.5 1.350155 -1.428783 0.1431457 "
        "1.649844 -1.220536 0.1431457"},
    {"Wheel", &WheelJoint2D::s_TypeRecord, true, ConfigureWheel,
        "7 1 0 0 3 1 0 0 0 0 0 0 0 0 -4.371139e-08 1 0 0 10000 2 0.7 0 0 0 0 0 0.9999999 0 0 0 0 0 0 0 0 3 1 "
        "0 7 1 0 0 3 1 0 0 0 0 0 0 0 0 0.1736481 0.9848078 1 1.570796 20 4 0.3 0 0 0 0 0 1.505752 0 0 0 0 90 "
        "0 0 0 3 1 0 7 1 1.353408 0.3797981 1.646592 0.502482 77.65624 46.18592 -4.57871 0 0 0 0 0 0.1736481 "
        "0.9848078 1 1.570796 20 4 0.3 77.65624 46.18592 -4.57871 0 0 0.3178169 -25.19187 90.00016 62.01343 "
        "-4.57871 90 1.353408 0.3797981 -0.9967225 1.646592 0.502482 0.08561593 7 1 1.353408 0.3797981 "
        "1.646592 0.502482 0 0 0 0 0 0 0 0 0.1736481 0.9848078 1 1.570796 20 4 0.3 0 0 0 0 0 0.05403381 "
        "-5.075785 90.00016 -18.01288 0 90 1.353408 0.3797981 0.4 1.646592 0.502482 0.08561593 7 1 1.50039 "
        "-0.3263088 1.49961 -0.3217709 -0.03464361 -0.03334551 0.01944825 0 0 0 0 0 0.1736481 0.9848078 1 "
        "1.570796 20 4 0.3 -0.03464361 -0.03334551 0.01944825 0 0 0.004604424 -0.1892977 90 8.563119 "
        "0.01944825 90 1.50039 -0.3263088 0.3446676 1.49961 -0.3217709 0.4941222 7 1 1.50039 -0.3263088 "
        "1.49961 -0.3217709 -0.03464361 -0.03334551 0.01944825 0 0 0 0 0 0.1736481 0.9848078 1 1.570796 20 4 "
        "0.3 -0.03464361 -0.03334551 0.01944825 0 0 0.004604424 -0.1892977 90 8.563119 0.01944825 90 1.50039 "
        "-0.3263088 0.3446676 1.49961 -0.3217709 0.4941222 7 1 1.49981 -0.7740295 1.50019 -0.7765701 "
        "-0.1223168 0.7579105 0.01962408 0 0 0 0 0 0.1736481 0.9848078 1 1.570796 20 4 0.3 -0.1223168 "
        "0.7579105 0.01962408 0 0 -0.002568985 0.005788722 90 17.56313 0.01962408 90 1.49981 -0.7740295 "
        "0.3231751 1.50019 -0.7765701 0.6297095 7 1 1.49981 -0.7740295 1.50019 -0.7765701 0 0 0 0 0 0 0 0 "
        "0.1736481 0.9848078 1 1.570796 20 4 0.3 0 0 0 0 0 -0.002568985 0.005788722 90 17.56313 0 90 1.49981 "
        "-0.7740295 0.3231751 1.50019 -0.7765701 0.6297095 7 1 1.50001 -1.32474 1.49999 -1.32458 0.03166661 "
        "-0.1944806 0.01961589 0 0 0 0 0 0.1736481 0.9848078 1 1.570796 20 4 0.3 0.03166661 -0.1944806 "
        "0.01961589 0 0 0.0001614057 0.01936048 90 26.56312 0.01961589 90 1.50001 -1.32474 0.3013983 1.49999 "
        "-1.32458 0.7650123 1 0 0 0 0 0 0 0 0 0 0 90 1.50001 -1.32474 0.3013983 1.49999 -1.32458 0.7650123"},
    {"Distance", &DistanceJoint2D::s_TypeRecord, true, ConfigureDistance,
        "3 1 0 0 3 1 0 0 0 0 0 0 0 0 3.162278 0 1 0 0 0 0 0 3.162278 0 0 0 3 1 0 3 1 0 0 3 1 0 0 0 0 0 0 0 0 "
        "2.5 0 1 0 0 0 0 0 2.5 0 0 0 3 1 0 3 1 0.3141457 0.04585524 2.685854 0.8364248 0 0 0 0 0 0 0 0 2.5 0 "
        "1 0 0 0 0 0 2.5 0.3141457 0.04585524 0 2.685854 0.8364248 0 3 1 0.3141457 0.04585524 2.685854 "
        "0.8364248 0 0 0 0 0 0 0 0 2.5 0 1 0 0 0 0 0 2.5 0.3141457 0.04585524 0.4 2.685854 0.8364248 0 3 1 "
        "0.3141458 -0.7193246 2.685854 0.07124484 0 0 0 0 0 0 0 0 2.5 0 1 0 0 0 0 0 2.5 0.3141458 -0.7193246 "
        "0.4 2.685854 0.07124484 0 3 1 0.3141458 -0.7193246 2.685854 0.07124484 0 0 0 0 0 0 0 0 2.5 0 1 0 0 0 "
        "0 0 2.5 0.3141458 -0.7193246 0.4 2.685854 0.07124484 0 3 1 0.3141458 -1.170584 2.685854 -0.380015 0 "
        "0 0 0 0 0 0 0 2.5 0 1 0 0 0 0 0 2.5 0.3141458 -1.170584 0.4 2.685854 -0.380015 0 3 1 0.3141458 "
        "-1.170584 2.685854 -0.380015 0 0 0 0 0 0 0 0 2.5 0 1 0 0 0 0 0 2.5 0.3141458 -1.170584 0.4 2.685854 "
        "-0.380015 0 3 1 0.3141458 -1.719944 2.685854 -0.9293749 0 0 0 0 0 0 0 0 2.5 0 1 0 0 0 0 0 2.5 "
        "0.3141458 -1.719944 0.4 2.685854 -0.9293749 0 1 0 0 0 0 0 2.5 0.3141458 -1.719944 0.4 2.685854 "
        "-0.9293749 0"},
    {"Rope", &DistanceJoint2D::s_TypeRecord, false, ConfigureRope,
        "3 1 0 0 0 0 0 0 0 0 0 0 0 0 0.005 0 1 0 0 0 0 0 0.005 0 0 0 10 1 0 0.5 0 0 0 0 0 0 0 0.5 0 0 2 0 0 0 "
        "0 0 2 0 0 0 10 1 0 0.44114 0 0 0 -0 0 0 0 0.5 0 0 0.5 0 -0 0 0 0 0.5 0 -0.05886 0 10 1 -0.1947092 "
        "0.4016705 0 0 0 0 0 0 0 0.5 0 0 0.4463752 0 0 0 0 0 0.4463752 0 -0.05886 0.4 10 1 -0.1947092 "
        "-0.3635094 0 0 0 0 0 0 0 0.5 0 0 0.4463752 0 0 0 0 0 0.4463752 0 -0.8240399 0.4 10 1 -0.1947092 "
        "-0.3635094 0 0 0 0 0 0 0 0.5 0 0 0.4463752 0 0 0 0 0 0.4463752 0 -0.8240399 0.4 10 1 0.05612623 "
        "-0.4428355 0 0 -0.2640015 -32.41789 0 0 0 0.5 0 0 0.4463752 -0.2640015 -32.41789 0 0 0 0.4463752 "
        "0.1340859 -0.9367204 0.1565582 10 1 0.05612623 -0.4428355 0 0 0 0 0 0 0 0.5 0 0 0.4463781 0 0 0 0 0 "
        "0.4463781 0.1340859 -0.9367204 0.1565582 10 1 0.2848881 -0.343469 0 0 10.82845 -15.84304 0 0 0 0.5 0 "
        "0 0.4463781 10.82845 -15.84304 0 0 0 0.4463781 0.2345501 -0.8409287 -0.1008468 1 0 0 0 0 0 0.4463781 "
        "0.2345501 -0.8409287 -0.1008468"},
    {"Spring", &SpringJoint2D::s_TypeRecord, true, ConfigureSpring,
        "3 1 0 0 3 1 0 0 0 0 0 0 0 0 3.162278 1 0 0 0 0 0 0 3.162278 0 0 0 3 1 0 3 1 0 0 3 1 0 0 0 0 0 0 0 0 "
        "1.5 3 0.4 0 0 0 0 0 1.5 0 0 0 3 1 0 3 1 0.6166333 0.1466844 2.383367 0.7355956 35.96663 11.98888 0 0 "
        "0 0 0 0 1.5 3 0.4 35.96663 11.98888 0 0 0 1.5 0.6166333 0.1466844 0 2.383367 0.7355956 0 3 1 "
        "0.6166333 0.1466844 2.383367 0.7355956 0 0 0 0 0 0 0 0 1.8623 3 0.4 0 0 0 0 0 1.8623 0.6166333 "
        "0.1466844 0.4 2.383367 0.7355956 0 3 1 0.5942576 -0.6259543 2.405742 -0.02212561 -7.449838 -2.483281 "
        "0 0 0 0 0 0 1.8623 3 0.4 -7.449838 -2.483281 0 0 0 1.8623 0.5942576 -0.6259543 0.4 2.405742 "
        "-0.02212561 0 3 1 0.5942576 -0.6259543 2.405742 -0.02212561 -7.449838 -2.483281 0 0 0 0 0 0 1.8623 3 "
        "0.4 -7.449838 -2.483281 0 0 0 1.8623 0.5942576 -0.6259543 0.4 2.405742 -0.02212561 0 3 1 0.6125187 "
        "-1.071127 2.387481 -0.4794724 1.227262 0.4090877 0 0 0 0 0 0 1.8623 3 0.4 1.227262 0.4090877 0 0 0 "
        "1.8623 0.6125187 -1.071127 0.4 2.387481 -0.4794724 0 3 1 0.6125187 -1.071127 2.387481 -0.4794724 0 0 "
        "0 0 0 0 0 0 1.870975 3 0.4 0 0 0 0 0 1.870975 0.6125187 -1.071127 0.4 2.387481 -0.4794724 0 3 1 "
        "0.6166146 -1.619122 2.383385 -1.030197 1.110018 0.3700068 0 0 0 0 0 0 1.870975 3 0.4 1.110018 "
        "0.3700068 0 0 0 1.870975 0.6166146 -1.619122 0.4 2.383385 -1.030197 0 1 0 0 0 0 0 1.870975 0.6166146 "
        "-1.619122 0.4 2.383385 -1.030197 0"},
    {"Relative", &RelativeJoint2D::s_TypeRecord, true, ConfigureRelative,
        "11 1 0 0 3 1 0 0 0 0 3 1 0 10000 10000 0.3 0 0 0 3 1 0 0 0 0 0 0 3 1 0 11 1 0 0 3 1 0 0 0 0 1 -0.5 "
        "0.2617994 50 20 0.6 0 0 0 1 -0.5 15 2.163484 1.741782 0 0 0 3 1 0 11 1 0.2386977 0.1228469 2.761302 "
        "0.7594331 -39.20065 -31.03723 -20 0 1 -0.5 0.2617994 50 20 0.6 -39.20065 -31.03723 -20 1 -0.5 15 "
        "1.827173 1.373764 0.2386977 0.1228469 -0.1437125 2.761302 0.7594331 0.1437125 11 1 0.2386977 "
        "0.1228469 2.761302 0.7594331 0 0 0 0 2.571371 -0.3960137 -0.2562875 50 20 0.6 0 0 0 2.571371 "
        "-0.3960137 -14.68419 0.2386978 0.1228469 0.2386977 0.1228469 0.4 2.761302 0.7594331 0.1437125 11 1 "
        "0.2386171 -0.6423948 2.761383 -0.005684927 0.4531145 0.3482787 0 0 2.571371 -0.3960137 -0.2562875 50 "
        "20 0.6 0.4531145 0.3482787 0 2.571371 -0.3960137 -14.68419 0.2387784 -0.6422711 0.2386171 -0.6423948 "
        "0.4 2.761383 -0.005684927 0.1437125 11 1 0.2386171 -0.6423948 2.761383 -0.005684927 0.4531145 "
        "0.3482787 0 0 2.571371 -0.3960137 -0.2562875 50 20 0.6 0.4531145 0.3482787 0 2.571371 -0.3960137 "
        "-14.68419 0.2387784 -0.6422711 0.2386171 -0.6423948 0.4 2.761383 -0.005684927 0.1437125 11 1 "
        "0.2386969 -1.093593 2.761303 -0.457006 0.004649163 0.003453916 0 0 2.571371 -0.3960137 -0.2562875 50 "
        "20 0.6 0.004649163 0.003453916 0 2.571371 -0.3960137 -14.68419 0.2386987 -1.093592 0.2386969 "
        "-1.093593 0.4 2.761303 -0.457006 0.1437125 11 1 0.2386969 -1.093593 2.761303 -0.457006 0 0 0 0 "
        "2.571373 -0.3960133 -0.2562875 50 20 0.6 0 0 0 2.571373 -0.3960133 -14.68419 0.2386971 -1.093593 "
        "0.2386969 -1.093593 0.4 2.761303 -0.457006 0.1437125 11 1 0.2386969 -1.642953 2.761303 -1.006366 0 "
        "-2.384188e-05 0 0 2.571373 -0.3960133 -0.2562875 50 20 0.6 0 -2.384188e-05 0 2.571373 -0.3960133 "
        "-14.68419 0.2386971 -1.642953 0.2386969 -1.642953 0.4 2.761303 -1.006366 0.1437125 1 0 0 0 2.571373 "
        "-0.3960133 -14.68419 0 0 0.2386969 -1.642953 0.4 2.761303 -1.006366 0.1437125"},
    {"Friction", &FrictionJoint2D::s_TypeRecord, true, ConfigureFriction,
        "9 1 0 0 0 0 0 0 0 0 0 0 -3 -1 1 1 0 0 0 -3 -0.5 0 0 0 3 1 0 9 1 0.4 0.1 0.4000001 0.1 0 0 0 0 0.4 "
        "0.1 -2.6 -0.9 3 2 0 0 0 -2.6 -0.45 0 0 0 3 1 0 9 1 0.4 0.04114 0.4000001 0.04114002 0 0 0 0 0.4 0.1 "
        "-2.6 -0.9 3 2 0 0 0 -2.6 -0.45 0 -0.05886 0 3 0.94114 0 9 1 0.3294826 0.1890134 0.3294826 0.1890134 "
        "0 0 0 0 0.4 0.1 -2.670517 -0.7521266 3 2 0 0 0 -2.670517 -0.3760633 0 -0.05886 0.4 3 0.94114 0 9 1 "
        "0.3294826 -0.5761665 0.3294826 -0.5761665 0 0 0 0 0.4 0.1 -2.670517 -0.7521266 3 2 0 0 0 -2.670517 "
        "-0.3760633 0 -0.8240399 0.4 3 0.1759601 0 9 1 0.3294826 -0.5761665 0.3294826 -0.5761665 0 0 0 0 0.4 "
        "0.1 -2.670517 -0.7521266 3 2 0 0 0 -2.670517 -0.3760633 0 -0.8240399 0.4 3 0.1759601 0 9 1 0.3294826 "
        "-1.027426 0.3294826 -1.027426 0 0 0 0 0.4 0.1 -2.670517 -0.7521266 3 2 0 0 0 -2.670517 -0.3760633 0 "
        "-1.2753 0.4 3 -0.2752998 0 9 1 0.3294826 -1.027426 0.3294826 -1.027426 0 0 0 0 0.4 0.1 -2.670517 "
        "-0.7521265 3 2 0 0 0 -2.670517 -0.3760632 0 -1.2753 0.4 3 -0.2752998 0 9 1 0.3294826 -1.576786 "
        "0.3294826 -1.576786 0 0 0 0 0.4 0.1 -2.670517 -0.7521265 3 2 0 0 0 -2.670517 -0.3760632 0 -1.82466 "
        "0.4 3 -0.8246596 0 1 0 0 0 -2.670517 -0.3760632 0 -1.82466 0.4 3 -0.8246596 0"},
    {"Target", &TargetJoint2D::s_TypeRecord, false, ConfigureTarget,
        "5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 5 0 1 2 0.6 0 0 0 0 0 0 0 1 2 0 0 0 5 0 0 0 0.3175226 -0.02064754 "
        "-5.023952 6.139471 0 -5.023952 6.139471 0 0 0 -0.2822657 -0.03658541 0.02656623 5 0 -0.2822657 "
        "-0.03658541 0.2703709 0.1970656 0 0 0 0 0 0 -0.2822657 -0.03658541 -0.2822657 -0.03658541 0.4 5 0 "
        "-0.2822657 -0.03658541 -0.3623915 -0.1128085 10.37578 12.35252 0 10.37578 12.35252 0 -0.2822657 "
        "-0.03658541 -0.8722554 -0.4290975 0.5552412 5 0 -0.2822657 -0.03658541 -0.3623915 -0.1128085 "
        "10.37578 12.35252 0 10.37578 12.35252 0 -0.2822657 -0.03658541 -0.8722554 -0.4290975 0.5552412 5 0 "
        "-0.2822657 -0.03658541 -0.3269011 -0.1026631 2.188782 8.627299 0 2.188782 8.627299 0 -0.2822657 "
        "-0.03658541 -0.7817978 -0.4939035 0.710308 5 0 -0.7817978 -0.4939035 -0.3269012 -0.1026631 0 0 0 0 0 "
        "0 -0.7817978 -0.4939035 -0.7817978 -0.4939035 0.710308 5 0 -0.7817978 -0.4939035 -0.5381045 "
        "-0.3107373 -2.866675 4.770839 0 -2.866675 4.770839 0 -0.7817978 -0.4939035 -0.9062399 -0.7845266 "
        "0.9102364 1 0 0 0 -0.7817978 -0.4939035 -0.9062399 -0.7845266 0.9102364"},
    {"Fixed", &FixedJoint2D::s_TypeRecord, true, ConfigureFixed,
        "8 1 0 0 0 0 0 0 0 0 0 0 -3 -1 0 0 0 0 0 0 -3 -0.5 0 0 0 0 3 1 0 8 1 0 0 0 0 0 0 0 0 0 0 -3 -1 0 6 "
        "0.2 0 0 0 -3 -0.5 0 0 0 0 3 1 0 8 1 -5.355982e-10 -0.05886 0 -0.05886 -2.920138e-07 -6.091448e-07 "
        "-1.243614e-06 0 0 0 -3 -1 0 6 0.2 -2.920138e-07 -6.091448e-07 -1.243614e-06 -3 -0.5 0 -5.355982e-10 "
        "-0.05886 -5.362768e-09 3 0.94114 -4.076538e-09 8 1 -5.355982e-10 -0.05886 0 -0.05886 0 0 0 0 0 0 -3 "
        "-1 0 6 0.2 0 0 0 -3 -0.5 0 -5.355982e-10 -0.05886 0.4 3 0.94114 -4.076538e-09 8 1 0.01688444 "
        "-0.8720982 0.01688433 -0.8720981 -0.4648916 1.259115 4.669335 0 0 0 -3 -1 0 6 0.2 -0.4648916 "
        "1.259115 4.669335 -3 -0.5 0 0.01688444 -0.8720982 0.04987979 2.983116 0.2240185 0.03221744 8 1 "
        "0.01688444 -0.8720982 0.01688433 -0.8720981 -0.4648916 1.259115 4.669335 0 0 0 -3 -1 0 6 0.2 "
        "-0.4648916 1.259115 4.669335 -3 -0.5 0 0.01688444 -0.8720982 0.04987979 2.983116 0.2240185 "
        "0.03221744 8 1 0.01813842 -1.32674 0.01813841 -1.32674 0.2907193 -0.7819835 -2.901728 0 0 0 -3 -1 0 "
        "6 0.2 0.2907193 -0.7819835 -2.901728 -3 -0.5 0 0.01813842 -1.32674 0.02635976 2.981862 -0.2238597 "
        "0.03449853 8 1 0.01813842 -1.32674 0.01813865 -1.32674 0 0 0 0 0 0 -3 -0.9999999 0.00813877 6 0.2 0 "
        "0 0 -3 -0.5 0.4663172 0.01813842 -1.32674 0.02635976 2.981862 -0.2238597 0.03449853 8 1 0.0182142 "
        "-1.876302 0.01821423 -1.876302 0.0006087617 -0.001663151 -0.006122121 0 0 0 -3 -0.9999999 0.00813877 "
        "6 0.2 0.0006087617 -0.001663151 -0.006122121 -3 -0.5 0.4663172 0.0182142 -1.876302 0.02647063 "
        "2.981786 -0.773017 0.03463526 1 0 0 0 -3 -0.5 0 0.0182142 -1.876302 0.02647063 2.981786 -0.773017 "
        "0.03463526"},
    {"FixedToTheWorld", &FixedJoint2D::s_TypeRecord, false, ConfigureFixed,
        "8 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 8 1 0 0 0 0 0 0 0 0 0 0 0 0 0 6 0.2 0 0 0 0 0 0 "
        "0 0 0 8 1 0 0 0 0 0 -9.809999 0 0 0 0 0 0 0 6 0.2 0 -9.809999 0 0 0 0 0 0 0 8 1 0 0 0 0 0 0 0 0 0 0 "
        "0 0 0 6 0.2 0 0 0 0 0 0 0 0 0.4 8 1 0 0 0 0 0 -9.809999 -2.071084 0 0 0 0 0 0 6 0.2 0 -9.809999 "
        "-2.071084 0 0 0 0 0 -0.001785125 8 1 0 0 0 0 0 -9.809999 -2.071084 0 0 0 0 0 0 6 0.2 0 -9.809999 "
        "-2.071084 0 0 0 0 0 -0.001785125 8 1 0 0 0 0 0 -9.809999 0.3176678 0 0 0 0 0 0 6 0.2 0 -9.809999 "
        "0.3176678 0 0 0 0 0 0.0001641791 8 1 0 0 0 0 0 0 0 0 0 0 0 0 -0.0001641791 6 0.2 0 0 0 0 0 "
        "-0.009406768 0 0 0.0001641791 8 1 0 0 0 0 0 -9.809999 -0.01219608 0 0 0 0 0 -0.0001641791 6 0.2 0 "
        "-9.809999 -0.01219608 0 0 -0.009406768 0 0 0.0002070139 1 0 0 0 0 0 0 0 0 0.0002070139"},
};

// Makes one test per row and names it after the row, so a failing kind can be seen, and run alone,
// by its name.
INSTANTIATE_TEST_SUITE_P(EveryKind, JointKindResultsTest, ::testing::ValuesIn(kJointKinds),
    [](const ::testing::TestParamInfo<JointKindCase>& info) { return std::string(info.param.name); });
} // namespace
