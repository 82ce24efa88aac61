// The flexbox layer under the script layout calls: node counts, freeing a parent,
// undefined values, and lines of children laid out by grow, shrink, justification,
// alignment, padding and measured content.
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"
#include "artifacts/generated/tests/RegistrationRecording.h"
#include "Runtime/utilities/FlexLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
TEST(CSSLayoutBindings, NodesAreCountedAndAFreedParentLetsItsChildrenGo)
{
    const int32_t before = flex::GetNodeCount();
    flex::Node* parent = flex::NewNode();
    flex::Node* child = flex::NewNode();
    flex::Node* other = flex::NewNode();
    EXPECT_EQ(flex::GetNodeCount(), before + 3);
    ASSERT_TRUE(flex::InsertChild(parent, child, 0));
    EXPECT_FALSE(flex::InsertChild(other, child, 0)) << "a child with a parent";
    EXPECT_FALSE(flex::ResetNode(child));
    flex::FreeNode(parent);
    EXPECT_EQ(flex::GetNodeCount(), before + 2);
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_TRUE(flex::InsertChild(other, child, 5));
    flex::FreeNode(child);
    EXPECT_TRUE(other->children.empty());
    flex::FreeNode(other);
    EXPECT_EQ(flex::GetNodeCount(), before);
    EXPECT_TRUE(flex::IsUndefined(flex::Undefined()));
    EXPECT_FALSE(flex::IsUndefined(0.0f));
}

struct FlexCase
{
    const char* name;
    flex::FlexDirection direction;
    flex::Justify justify;
    flex::Align align;
    float grow[2];
    // Left, top, width, height of both children.
    float expected[2][4];
};

TEST(CSSLayoutBindings, LinesOfChildrenInABoxWithPadding)
{
    // A 100 x 50 box with padding 5 and two 20 x 10 children.
    const FlexCase cases[] = {
        {"row start stretch", flex::kFlexRow, flex::kJustifyFlexStart, flex::kAlignStretch, {0, 0}, {{5, 5, 20, 40}, {25, 5, 20, 40}}},
        {"row centred", flex::kFlexRow, flex::kJustifyCenter, flex::kAlignCenter, {0, 0}, {{30, 20, 20, 10}, {50, 20, 20, 10}}},
        {"row between, end", flex::kFlexRow, flex::kJustifySpaceBetween, flex::kAlignFlexEnd, {0, 0}, {{5, 35, 20, 10}, {75, 35, 20, 10}}},
        {"row grow 1:2", flex::kFlexRow, flex::kJustifyFlexStart, flex::kAlignFlexStart, {1, 2}, {{5, 5, 30, 10}, {35, 5, 60, 10}}},
        {"row reverse", flex::kFlexRowReverse, flex::kJustifyFlexStart, flex::kAlignFlexStart, {0, 0}, {{75, 5, 20, 10}, {55, 5, 20, 10}}},
        {"column around", flex::kFlexColumn, flex::kJustifySpaceAround, flex::kAlignFlexStart, {0, 0}, {{5, 10, 20, 10}, {5, 30, 20, 10}}},
    };
    for (const FlexCase& c : cases)
    {
        flex::Node* box = flex::NewNode();
        box->style.width = 100;
        box->style.height = 50;
        box->style.padding[flex::kEdgeAll] = 5;
        box->style.flexDirection = c.direction;
        box->style.justifyContent = c.justify;
        box->style.alignItems = c.align;
        flex::Node* children[2];
        for (int i = 0; i < 2; ++i)
        {
            children[i] = flex::NewNode();
            const bool row = c.direction == flex::kFlexRow || c.direction == flex::kFlexRowReverse;
            children[i]->style.width = 20;
            if (!(c.align == flex::kAlignStretch && row))
                children[i]->style.height = 10;
            else
                children[i]->style.minHeight = 10;
            children[i]->style.flexGrow = c.grow[i];
            flex::InsertChild(box, children[i], uint32_t(i));
        }
        if (c.grow[0] + c.grow[1] > 0)
            for (flex::Node* child : children)
                child->style.width = flex::Undefined(), child->style.flexBasis = 0;
        flex::CalculateLayout(box, flex::Undefined(), flex::Undefined(), flex::kDirectionLTR);
        for (int i = 0; i < 2; ++i)
        {
            const flex::Layout& l = children[i]->layout;
            EXPECT_EQ(l.left, c.expected[i][0]) << c.name << " " << i;
            EXPECT_EQ(l.top, c.expected[i][1]) << c.name << " " << i;
            EXPECT_EQ(l.width, c.expected[i][2]) << c.name << " " << i;
            EXPECT_EQ(l.height, c.expected[i][3]) << c.name << " " << i;
            flex::FreeNode(children[i]);
        }
        flex::FreeNode(box);
    }
}

TEST(CSSLayoutBindings, MeasuredContentSizesALeafAndShrinkKeepsALineInside)
{
    flex::Node* row = flex::NewNode();
    row->style.flexDirection = flex::kFlexRow;
    row->style.width = 60;
    flex::Node* text = flex::NewNode();
    text->measure = [](flex::Node*, float, flex::MeasureMode, float, flex::MeasureMode) { return flex::Size{40, 12}; };
    flex::Node* fixed = flex::NewNode();
    fixed->style.width = 40;
    fixed->style.height = 5;
    text->style.flexShrink = 1;
    fixed->style.flexShrink = 1;
    flex::InsertChild(row, text, 0);
    flex::InsertChild(row, fixed, 1);
    flex::Node* refused = flex::NewNode();
    EXPECT_FALSE(flex::InsertChild(text, refused, 0)) << "a measured node takes no children";
    flex::FreeNode(refused);
    flex::CalculateLayout(row, flex::Undefined(), flex::Undefined(), flex::kDirectionLTR);
    EXPECT_EQ(row->layout.height, 12);
    EXPECT_EQ(text->layout.width, 30);
    EXPECT_EQ(fixed->layout.left, 30);
    EXPECT_EQ(fixed->layout.width, 30);
    EXPECT_FALSE(row->dirty);
    fixed->style.flexGrow = 0;
    flex::SetStyle(fixed, fixed->style.width, 10.0f);
    EXPECT_TRUE(row->dirty);
    flex::FreeNode(text);
    flex::FreeNode(fixed);
    flex::FreeNode(row);
}
} // namespace

namespace
{
// The names a registration function registers, in its order.
std::vector<std::string> CSSLayoutRegisteredNames(void (*registration)())
{
    std::vector<std::string> names;
    for (const auto& [name, function] : RecordRegistrations(registration))
        names.push_back(name);
    return names;
}
} // namespace

void RegisterCSSLayoutNativeBindings();
using CSSLayoutSingleRegistration = void (*)();
CSSLayoutSingleRegistration GetCSSLayoutNativeSingleRegistration(size_t index);

// Each node call's single-name registration registers that name alone, in the order
// of the whole table, and there is none past its 75 calls.
TEST(CSSLayoutBindings, EachNodeCallHasASingleNameRegistrationOfItsOwn)
{
    ASSERT_TRUE(EnsureTestRuntime());
    const std::vector<std::string> whole = CSSLayoutRegisteredNames(RegisterCSSLayoutNativeBindings);
    ASSERT_EQ(whole.size(), 75u);
    for (size_t i = 0; i < whole.size(); ++i)
    {
        CSSLayoutSingleRegistration single = GetCSSLayoutNativeSingleRegistration(i);
        ASSERT_NE(single, nullptr) << i;
        const std::vector<std::string> registered = CSSLayoutRegisteredNames(single);
        ASSERT_EQ(registered.size(), 1u) << i;
        EXPECT_EQ(registered[0], whole[i]);
    }
    EXPECT_EQ(whole[7], "QuarnEngine.CSSLayout.Native::CSSNodeInsertChild");
    EXPECT_EQ(GetCSSLayoutNativeSingleRegistration(75), nullptr);
}

namespace
{
void* CSSLayoutCall(const char* name)
{
    for (const auto& [registered, function] : RecordRegistrations(RegisterCSSLayoutNativeBindings))
        if (registered == std::string("QuarnEngine.CSSLayout.Native::") + name)
            return const_cast<void*>(function);
    return nullptr;
}
} // namespace

// A broken precondition of the layout tree is refused with the layout library's own
// message, and the tree stays as it was.
TEST(CSSLayoutBindings, BrokenTreePreconditionsAreRefusedWithTheirMessages)
{
    ASSERT_TRUE(EnsureTestRuntime());
    const auto insertChild = reinterpret_cast<void (*)(flex::Node*, flex::Node*, uint32_t)>(CSSLayoutCall("CSSNodeInsertChild"));
    const auto reset = reinterpret_cast<void (*)(flex::Node*)>(CSSLayoutCall("CSSNodeResetInternal"));
    ASSERT_TRUE(insertChild != nullptr && reset != nullptr);
    flex::Node* parent = flex::NewNode();
    flex::Node* other = flex::NewNode();
    flex::Node* child = flex::NewNode();
    flex::Node* leaf = flex::NewNode();
    leaf->measure = [](flex::Node*, float, flex::MeasureMode, float, flex::MeasureMode) { return flex::Size{1, 1}; };
    {
        CapturedLog log;
        insertChild(parent, child, 0);
        EXPECT_EQ(log.Text(), "");
        insertChild(other, child, 0);
        EXPECT_EQ(log.Count("Child already has a parent, it must be removed first."), 1u);
        insertChild(leaf, other, 0);
        EXPECT_EQ(log.Count("Cannot add child: Nodes with measure functions cannot have children."), 1u);
        reset(parent);
        EXPECT_EQ(log.Count("Cannot reset a node which still has children attached"), 1u);
    }
    EXPECT_EQ(child->parent, parent);
    EXPECT_TRUE(other->children.empty());
    EXPECT_TRUE(leaf->children.empty());
    EXPECT_EQ(parent->children.size(), 1u);
    flex::FreeNode(parent);
    flex::FreeNode(other);
    flex::FreeNode(child);
    flex::FreeNode(leaf);
}

void RegisterCSSLayoutCallbacksBindings();

namespace
{
// The nodes the core assembly's measure method was handed since the last ask.
std::string TakeMeasuredNodes()
{
    ManagedObjectPtr measured = scripting::CallStaticMethodInNamespace("Native", "QuarnEngine.CSSLayout", "TakeMeasured", nullptr);
    return scripting::ConvertStringToUTF8(reinterpret_cast<ManagedStringPtr>(measured)).c_str();
}

// 0 when a node given to the scripts' measure is measured by the current domain's
// method before and after a reload; else the number of the check that failed.
int MeasureBeforeAndAfterAReload()
{
    if (!EnsureBindingProbeAssemblies())
        return 9;
    void (*registerWrapper)(flex::Node*) = nullptr;
    for (const auto& [name, function] : RecordRegistrations(RegisterCSSLayoutCallbacksBindings))
        if (name == "QuarnEngine.CSSLayoutCallbacks::RegisterWrapper")
            registerWrapper = reinterpret_cast<void (*)(flex::Node*)>(const_cast<void*>(function));
    if (registerWrapper == nullptr)
        return 8;
    flex::Node* node = flex::NewNode();
    registerWrapper(node);
    const std::string nodeText = std::to_string(reinterpret_cast<intptr_t>(node)) + ";";
    int failed = 0;
    for (int pass = 0; pass < 2 && failed == 0; ++pass)
    {
        if (pass == 1)
            GetMonoManagerPtr()->ReloadAssembly();
        TakeMeasuredNodes();
        // The script writes half of each size plus its mode.
        const flex::Size size = node->measure(node, 100.0f, flex::kMeasureExactly, 40.0f, flex::kMeasureAtMost);
        if (failed == 0 && (size.width != 51.0f || size.height != 22.0f))
            failed = 1 + 2 * pass;
        if (failed == 0 && TakeMeasuredNodes() != nodeText)
            failed = 2 + 2 * pass;
    }
    flex::FreeNode(node);
    return failed;
}
} // namespace

// A node measured by the scripts hands the core assembly's measure method the node,
// each size with its mode and the address of the result, and after a reload the new
// domain's method is the one asked. Run in a child of its own: the reload would leave
// other tests' handles behind.
TEST(CSSLayoutBindings, AScriptMeasuredNodeAsksTheCurrentDomainsMeasureMethod)
{
    ASSERT_TRUE(EnsureTestRuntime());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(MeasureBeforeAndAfterAReload()), ::testing::ExitedWithCode(0), "");
}

// A node that cannot be allocated ends the process with the layout library's message;
// the layer below answers null and leaves the count alone.
TEST(CSSLayoutBindingsDeathTest, ANodeThatCannotBeAllocatedEndsTheProcessWithItsMessage)
{
    ASSERT_TRUE(EnsureTestRuntime());
    const auto newNode = reinterpret_cast<flex::Node* (*)()>(CSSLayoutCall("CSSNodeNew"));
    ASSERT_NE(newNode, nullptr);
    const int32_t before = flex::GetNodeCount();
    flex::FailNodeAllocationsForTesting(true);
    EXPECT_EQ(flex::NewNode(), nullptr);
    EXPECT_EQ(flex::GetNodeCount(), before);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The log writes to standard output; the death test reads standard error. The
    // runtime's own abort handler (a crash report file) is not what is tested.
    EXPECT_DEATH(
        {
            signal(SIGABRT, SIG_DFL);
            fflush(stdout);
            dup2(2, 1);
            newNode();
        },
        "Could not allocate memory for node");
    flex::FailNodeAllocationsForTesting(false);
    flex::Node* node = newNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(flex::GetNodeCount(), before + 1);
    flex::FreeNode(node);
}
