// The script side of the flexible layout, over the project's own flexbox layer: node
// calls forwarded to it (scripts own every node they make and never pass a freed one;
// an insertion or reset that would break the tree is refused with its message), and
// the measure bridge that asks the script's measure method for a
// node's content size. Neither registration function below (nor the single-name ones
// of the node calls) is in the core table and no module runs them, so none of these
// names is registered in this player.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FlexLayout.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <utility>

using namespace binding;

// This function, the one below and the single-registration getter are the only functions here with
// external linkage; all the others sit in the unnamed namespace.
void RegisterCSSLayoutNativeBindings();
void RegisterCSSLayoutCallbacksBindings();
using CSSLayoutSingleRegistration = void (*)();
// Gives the function that registers one node call alone. The index is the call's position in
// kCSSLayoutNativeCalls, and an index past the end gives null.
CSSLayoutSingleRegistration GetCSSLayoutNativeSingleRegistration(size_t index);

namespace
{
// A broken precondition of the layout tree: the layout library's message, as an error;
// the call then changes nothing.
void LayoutTreeError(const char* message)
{
    LogMessage(message, 0, "", __LINE__, 1);
}

// Resetting keeps a node allocated; one still in a tree is refused.
void ResetLayoutNode(flex::Node* node)
{
    // Children keep a pointer to their parent. If the node were wiped under them, they would point
    // to a parent that no longer lists them.
    if (!node->children.empty())
    {
        LayoutTreeError("Cannot reset a node which still has children attached");
        return;
    }
    flex::ResetNode(node);
}

// Scripts cannot go on without the node they asked for: the process ends with the
// layout library's message.
flex::Node* CSSNodeNew()
{
    flex::Node* node = flex::NewNode();
    if (node == nullptr)
    {
        // The message has to be logged first, since abort does not return.
        LogMessage("Could not allocate memory for node", 0, "", __LINE__, 1);
        abort();
    }
    return node;
}

// Does the same as CSSNodeResetInternal, so a node with children is refused here too.
void CSSNodeInit(flex::Node* node)
{
    ResetLayoutNode(node);
}

// The script's pointer is dead after this call and must not be passed to any other node call.
void CSSNodeFreeInternal(flex::Node* node)
{
    flex::FreeNode(node);
}

void CSSNodeResetInternal(flex::Node* node)
{
    ResetLayoutNode(node);
}

// A figure for the whole layout layer, not for one tree.
int32_t CSSNodeGetInstanceCount()
{
    return flex::GetNodeCount();
}

// The setting belongs to the layout layer and not to a node. The feature number is passed on as it
// is, so both sides must number the features alike.
void CSSLayoutSetExperimentalFeatureEnabled(int32_t feature, bool enabled)
{
    flex::SetExperimentalFeatureEnabled(feature, enabled);
}

bool CSSLayoutIsExperimentalFeatureEnabled(int32_t feature)
{
    return flex::IsExperimentalFeatureEnabled(feature);
}

// The tests run in order and report one problem at most. A child that already has a parent is
// reported first, even when the node also has a measure function.
void CSSNodeInsertChild(flex::Node* node, flex::Node* child, uint32_t index)
{
    // A node has one parent pointer. Inserting it a second time would put it in two child lists
    // while it could name only one of the parents.
    if (child->parent != nullptr)
        LayoutTreeError("Child already has a parent, it must be removed first.");
    else if (node->measure != nullptr)
        LayoutTreeError("Cannot add child: Nodes with measure functions cannot have children.");
    else
        flex::InsertChild(node, child, index);
}

void CSSNodeRemoveChild(flex::Node* node, flex::Node* child)
{
    flex::RemoveChild(node, child);
}

// An index past the end gives null and no message. With two children, indices 0 and 1 give nodes
// and index 2 gives null; a node without children gives null for every index.
flex::Node* CSSNodeGetChild(flex::Node* node, uint32_t index)
{
    return index < node->children.size() ? node->children[index] : nullptr;
}

uint32_t CSSNodeChildCount(flex::Node* node)
{
    return uint32_t(node->children.size());
}

// The direction comes second here but last in the layer's call. The two sizes are both floats, so
// the compiler would not notice if they were swapped.
void CSSNodeCalculateLayout(flex::Node* node, int32_t parentDirection, float availableWidth, float availableHeight)
{
    flex::CalculateLayout(node, availableWidth, availableHeight, flex::Direction(parentDirection));
}

// Acts only on nodes with a measure function, whose content can change without the layout layer
// seeing it. For other nodes the call does nothing and logs nothing.
void CSSNodeMarkDirty(flex::Node* node)
{
    if (node->measure != nullptr)
        flex::MarkDirty(node);
}

bool CSSNodeIsDirty(flex::Node* node)
{
    return node->dirty;
}

// The second parameter has no name and is ignored, but it must stay so that the signature agrees
// with the script's call.
void CSSNodePrint(flex::Node* node, int32_t)
{
    // Prints this node alone: its children appear as a count and are not visited.
    PrintToLog("{layout: {width: %g, height: %g, top: %g, left: %g}, children: %zu}\n", node->layout.width, node->layout.height, node->layout.top,
        node->layout.left, node->children.size());
}

// Leaves the test to the layout layer, so scripts need not know how an undefined value is
// represented.
bool CSSValueIsUndefined(float value)
{
    return flex::IsUndefined(value);
}

void CSSNodeCopyStyle(flex::Node* destination, flex::Node* source)
{
    // Copies the whole style in one assignment, past the SetStyle path that the single setters
    // use.
    destination->style = source->style;
    // Needed because the assignment above tells the layer nothing. The node is marked even if both
    // styles were equal, and whether or not it has a measure function.
    flex::MarkDirty(destination);
}

// The pointer is only stored and handed back, never followed or freed here, so what it points to
// remains the script's concern.
void CSSNodeSetContext(flex::Node* node, void* context)
{
    node->context = context;
}

void* CSSNodeGetContext(flex::Node* node)
{
    return node->context;
}

// Lets the script write the flag itself, for example to set it to false once it has read the
// results.
void CSSNodeSetHasNewLayout(flex::Node* node, bool value)
{
    node->hasNewLayout = value;
}

bool CSSNodeGetHasNewLayout(flex::Node* node)
{
    return node->hasNewLayout;
}

// The pattern of the scalar style setters: SetStyle gets the node along with the field, so it can
// act on the node when a value changes, which a plain assignment would not do. The number is cast
// straight to the enum, so the script's enum must use the same values.
void CSSNodeStyleSetDirection(flex::Node* node, int32_t value)
{
    flex::SetStyle(node, node->style.direction, flex::Direction(value));
}

// Casts the enum back to the number, so a script reads the same value that it set.
int32_t CSSNodeStyleGetDirection(flex::Node* node)
{
    return int32_t(node->style.direction);
}

void CSSNodeStyleSetFlexDirection(flex::Node* node, int32_t value)
{
    flex::SetStyle(node, node->style.flexDirection, flex::FlexDirection(value));
}

int32_t CSSNodeStyleGetFlexDirection(flex::Node* node)
{
    return int32_t(node->style.flexDirection);
}

void CSSNodeStyleSetJustifyContent(flex::Node* node, int32_t value)
{
    flex::SetStyle(node, node->style.justifyContent, flex::Justify(value));
}

int32_t CSSNodeStyleGetJustifyContent(flex::Node* node)
{
    return int32_t(node->style.justifyContent);
}

// The content, items and self alignments all use flex::Align, so one script enum can serve the
// three setters.
void CSSNodeStyleSetAlignContent(flex::Node* node, int32_t value)
{
    flex::SetStyle(node, node->style.alignContent, flex::Align(value));
}

int32_t CSSNodeStyleGetAlignContent(flex::Node* node)
{
    return int32_t(node->style.alignContent);
}

void CSSNodeStyleSetAlignItems(flex::Node* node, int32_t value)
{
    flex::SetStyle(node, node->style.alignItems, flex::Align(value));
}

int32_t CSSNodeStyleGetAlignItems(flex::Node* node)
{
    return int32_t(node->style.alignItems);
}

// Written to a field of its own, apart from alignItems; setting one does not overwrite the other
// here.
void CSSNodeStyleSetAlignSelf(flex::Node* node, int32_t value)
{
    flex::SetStyle(node, node->style.alignSelf, flex::Align(value));
}

int32_t CSSNodeStyleGetAlignSelf(flex::Node* node)
{
    return int32_t(node->style.alignSelf);
}

void CSSNodeStyleSetPositionType(flex::Node* node, int32_t value)
{
    flex::SetStyle(node, node->style.positionType, flex::PositionType(value));
}

int32_t CSSNodeStyleGetPositionType(flex::Node* node)
{
    return int32_t(node->style.positionType);
}

// The wrap mode is handed over as a plain integer and not cast to an enum, unlike the settings
// above.
void CSSNodeStyleSetFlexWrap(flex::Node* node, int32_t value)
{
    flex::SetStyle(node, node->style.flexWrap, int32_t(value));
}

int32_t CSSNodeStyleGetFlexWrap(flex::Node* node)
{
    return int32_t(node->style.flexWrap);
}

// Also passed as a plain integer, as for the wrap mode.
void CSSNodeStyleSetOverflow(flex::Node* node, int32_t value)
{
    flex::SetStyle(node, node->style.overflow, int32_t(value));
}

int32_t CSSNodeStyleGetOverflow(flex::Node* node)
{
    return int32_t(node->style.overflow);
}

// A positive flex grows and does not shrink below its basis; a negative one shrinks.
void CSSNodeStyleSetFlex(flex::Node* node, float value)
{
    // A value of 2 gives grow 2 and shrink 0, and -3 gives grow 0 and shrink 3. With 0 both become
    // 0, and so they do with NaN, for which both comparisons are false.
    flex::SetStyle(node, node->style.flexGrow, value > 0.0f ? value : 0.0f);
    // The sign is turned so that the stored shrink is positive. Both fields are written on each
    // call, so nothing remains from an earlier flex value; the basis is left alone.
    flex::SetStyle(node, node->style.flexShrink, value < 0.0f ? -value : 0.0f);
}

// Writes the same field as CSSNodeStyleSetFlex, so whichever is called last decides the value.
void CSSNodeStyleSetFlexGrow(flex::Node* node, float value)
{
    flex::SetStyle(node, node->style.flexGrow, value);
}

// The combined flex value has no getter. After CSSNodeStyleSetFlex a script reads the result here
// and from the shrink getter.
float CSSNodeStyleGetFlexGrow(flex::Node* node)
{
    return node->style.flexGrow;
}

// Takes the value as it is, with no change of sign, whereas CSSNodeStyleSetFlex turns a negative
// flex into a positive shrink.
void CSSNodeStyleSetFlexShrink(flex::Node* node, float value)
{
    flex::SetStyle(node, node->style.flexShrink, value);
}

float CSSNodeStyleGetFlexShrink(flex::Node* node)
{
    return node->style.flexShrink;
}

// The only setter here that writes the basis on its own; CSSNodeStyleSetFlex does not touch it.
void CSSNodeStyleSetFlexBasis(flex::Node* node, float value)
{
    flex::SetStyle(node, node->style.flexBasis, value);
}

float CSSNodeStyleGetFlexBasis(flex::Node* node)
{
    return node->style.flexBasis;
}

// Sets the width the script asks for. The computed width is a separate value, read with
// CSSNodeLayoutGetWidth.
void CSSNodeStyleSetWidth(flex::Node* node, float value)
{
    flex::SetStyle(node, node->style.width, value);
}

// Returns the style setting, not the result of a layout.
float CSSNodeStyleGetWidth(flex::Node* node)
{
    return node->style.width;
}

void CSSNodeStyleSetHeight(flex::Node* node, float value)
{
    flex::SetStyle(node, node->style.height, value);
}

float CSSNodeStyleGetHeight(flex::Node* node)
{
    return node->style.height;
}

// The minimum and maximum sizes are stored independently: these setters do not compare a minimum
// with its maximum or with the width itself.
void CSSNodeStyleSetMinWidth(flex::Node* node, float value)
{
    flex::SetStyle(node, node->style.minWidth, value);
}

float CSSNodeStyleGetMinWidth(flex::Node* node)
{
    return node->style.minWidth;
}

void CSSNodeStyleSetMinHeight(flex::Node* node, float value)
{
    flex::SetStyle(node, node->style.minHeight, value);
}

float CSSNodeStyleGetMinHeight(flex::Node* node)
{
    return node->style.minHeight;
}

// Stored without looking at the minimum, so the two can be set in either order.
void CSSNodeStyleSetMaxWidth(flex::Node* node, float value)
{
    flex::SetStyle(node, node->style.maxWidth, value);
}

float CSSNodeStyleGetMaxWidth(flex::Node* node)
{
    return node->style.maxWidth;
}

void CSSNodeStyleSetMaxHeight(flex::Node* node, float value)
{
    flex::SetStyle(node, node->style.maxHeight, value);
}

float CSSNodeStyleGetMaxHeight(flex::Node* node)
{
    return node->style.maxHeight;
}

void CSSNodeStyleSetAspectRatio(flex::Node* node, float value)
{
    flex::SetStyle(node, node->style.aspectRatio, value);
}

float CSSNodeStyleGetAspectRatio(flex::Node* node)
{
    return node->style.aspectRatio;
}

// The style holds a group of values for the position, and edge chooses which one is set. SetEdge
// gets the node too, just as SetStyle does.
void CSSNodeStyleSetPosition(flex::Node* node, int32_t edge, float value)
{
    flex::SetEdge(node, node->style.position, edge, value);
}

// Reads through GetEdge and not by indexing the group, so the layer alone decides how an edge
// number leads to a value.
float CSSNodeStyleGetPosition(flex::Node* node, int32_t edge)
{
    return flex::GetEdge(node->style.position, edge);
}

// Margin, padding and border follow the same path as position, each with its own group of values,
// and share one numbering of the edges.
void CSSNodeStyleSetMargin(flex::Node* node, int32_t edge, float value)
{
    flex::SetEdge(node, node->style.margin, edge, value);
}

float CSSNodeStyleGetMargin(flex::Node* node, int32_t edge)
{
    return flex::GetEdge(node->style.margin, edge);
}

void CSSNodeStyleSetPadding(flex::Node* node, int32_t edge, float value)
{
    flex::SetEdge(node, node->style.padding, edge, value);
}

float CSSNodeStyleGetPadding(flex::Node* node, int32_t edge)
{
    return flex::GetEdge(node->style.padding, edge);
}

void CSSNodeStyleSetBorder(flex::Node* node, int32_t edge, float value)
{
    flex::SetEdge(node, node->style.border, edge, value);
}

float CSSNodeStyleGetBorder(flex::Node* node, int32_t edge)
{
    return flex::GetEdge(node->style.border, edge);
}

// The layout getters read what the last calculation stored, so a script calls
// CSSNodeCalculateLayout first and reads afterwards.
float CSSNodeLayoutGetLeft(flex::Node* node)
{
    return node->layout.left;
}

float CSSNodeLayoutGetTop(flex::Node* node)
{
    return node->layout.top;
}

float CSSNodeLayoutGetRight(flex::Node* node)
{
    return node->layout.right;
}

float CSSNodeLayoutGetBottom(flex::Node* node)
{
    return node->layout.bottom;
}

// The computed width, which can differ from the one set in the style.
float CSSNodeLayoutGetWidth(flex::Node* node)
{
    return node->layout.width;
}

float CSSNodeLayoutGetHeight(flex::Node* node)
{
    return node->layout.height;
}

// The direction stored with the layout results, apart from the one that CSSNodeStyleGetDirection
// returns.
int32_t CSSNodeLayoutGetDirection(flex::Node* node)
{
    return int32_t(node->layout.direction);
}

// The measure bridge: the script's CSSNodeMeasureInvoke writes the size at the address
// it is given; an exception (logged by the call) or a missing method leaves (0, 0).
// The method comes from the core classes table, so that it is always the current
// domain's.
flex::Size CSSLayoutMeasureBridge(flex::Node* node, float width, flex::MeasureMode widthMode, float height, flex::MeasureMode heightMode)
{
    // Set to zero first, because the script may never write to it and the value is returned on
    // each path.
    flex::Size result{0.0f, 0.0f};
    ManagedMethodPtr measure = GetCoreScriptingClasses().Method(kCoreMethodCSSNodeMeasureInvoke);
    // Tested before the call is built, since there would be no method to construct it for.
    if (measure == nullptr)
        return result;
    ManagedMethodCall call;
    call.ConstructForMethod(measure);
    // The arguments go in by position: node, width, width mode, height, height mode, result
    // address. The order and kinds must match the script method, and nothing checks this at
    // compile time.
    call.AddIntPtr(node);
    call.AddFloat(width);
    call.AddEnum(int32_t(widthMode));
    call.AddFloat(height);
    call.AddEnum(int32_t(heightMode));
    // The address of a local variable, good only while the call runs. The script must write the
    // size before it returns and must not keep the address.
    call.AddIntPtr(&result);
    ManagedObjectPtr exception = nullptr;
    // The exception is received here so that it does not pass on into the layout calculation. It
    // needs no test, since the same result variable is returned either way.
    call.InvokeVoid(&exception);
    return result;
}

// From now on the layout asks the script for this node's size, CSSNodeInsertChild refuses it
// children and CSSNodeMarkDirty takes effect on it. All nodes share one bridge; the script tells
// them apart by the node pointer it receives.
void CSSLayoutCallbacks_RegisterWrapper(flex::Node* node)
{
    node->measure = CSSLayoutMeasureBridge;
}

// The spelling of the name is also the one registered in the table below, so changing it there
// would break the match with the script's declaration.
void CSSLayoutCallbacks_UnegisterWrapper(flex::Node* node)
{
    // Without a measure function the node can be given children again, and CSSNodeMarkDirty no
    // longer acts on it.
    node->measure = nullptr;
}

// The order matters as well as the names: a position in this table is the index taken by
// GetCSSLayoutNativeSingleRegistration. Index 0 is CSSNodeNew and index 74 is
// CSSNodeLayoutGetDirection, so an entry put in the middle shifts the indices of those after it.
const InternalCallEntry kCSSLayoutNativeCalls[] = {
    {"QuarnEngine.CSSLayout.Native::CSSNodeNew", Fn(CSSNodeNew)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeInit", Fn(CSSNodeInit)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeFreeInternal", Fn(CSSNodeFreeInternal)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeResetInternal", Fn(CSSNodeResetInternal)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeGetInstanceCount", Fn(CSSNodeGetInstanceCount)},
    {"QuarnEngine.CSSLayout.Native::CSSLayoutSetExperimentalFeatureEnabled", Fn(CSSLayoutSetExperimentalFeatureEnabled)},
    {"QuarnEngine.CSSLayout.Native::CSSLayoutIsExperimentalFeatureEnabled", Fn(CSSLayoutIsExperimentalFeatureEnabled)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeInsertChild", Fn(CSSNodeInsertChild)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeRemoveChild", Fn(CSSNodeRemoveChild)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeGetChild", Fn(CSSNodeGetChild)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeChildCount", Fn(CSSNodeChildCount)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeCalculateLayout", Fn(CSSNodeCalculateLayout)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeMarkDirty", Fn(CSSNodeMarkDirty)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeIsDirty", Fn(CSSNodeIsDirty)},
    {"QuarnEngine.CSSLayout.Native::CSSNodePrint", Fn(CSSNodePrint)},
    {"QuarnEngine.CSSLayout.Native::CSSValueIsUndefined", Fn(CSSValueIsUndefined)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeCopyStyle", Fn(CSSNodeCopyStyle)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeSetContext", Fn(CSSNodeSetContext)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeGetContext", Fn(CSSNodeGetContext)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeSetHasNewLayout", Fn(CSSNodeSetHasNewLayout)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeGetHasNewLayout", Fn(CSSNodeGetHasNewLayout)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetDirection", Fn(CSSNodeStyleSetDirection)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetDirection", Fn(CSSNodeStyleGetDirection)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetFlexDirection", Fn(CSSNodeStyleSetFlexDirection)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetFlexDirection", Fn(CSSNodeStyleGetFlexDirection)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetJustifyContent", Fn(CSSNodeStyleSetJustifyContent)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetJustifyContent", Fn(CSSNodeStyleGetJustifyContent)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetAlignContent", Fn(CSSNodeStyleSetAlignContent)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetAlignContent", Fn(CSSNodeStyleGetAlignContent)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetAlignItems", Fn(CSSNodeStyleSetAlignItems)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetAlignItems", Fn(CSSNodeStyleGetAlignItems)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetAlignSelf", Fn(CSSNodeStyleSetAlignSelf)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetAlignSelf", Fn(CSSNodeStyleGetAlignSelf)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetPositionType", Fn(CSSNodeStyleSetPositionType)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetPositionType", Fn(CSSNodeStyleGetPositionType)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetFlexWrap", Fn(CSSNodeStyleSetFlexWrap)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetFlexWrap", Fn(CSSNodeStyleGetFlexWrap)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetOverflow", Fn(CSSNodeStyleSetOverflow)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetOverflow", Fn(CSSNodeStyleGetOverflow)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetFlex", Fn(CSSNodeStyleSetFlex)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetFlexGrow", Fn(CSSNodeStyleSetFlexGrow)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetFlexGrow", Fn(CSSNodeStyleGetFlexGrow)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetFlexShrink", Fn(CSSNodeStyleSetFlexShrink)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetFlexShrink", Fn(CSSNodeStyleGetFlexShrink)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetFlexBasis", Fn(CSSNodeStyleSetFlexBasis)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetFlexBasis", Fn(CSSNodeStyleGetFlexBasis)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetWidth", Fn(CSSNodeStyleSetWidth)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetWidth", Fn(CSSNodeStyleGetWidth)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetHeight", Fn(CSSNodeStyleSetHeight)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetHeight", Fn(CSSNodeStyleGetHeight)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetMinWidth", Fn(CSSNodeStyleSetMinWidth)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetMinWidth", Fn(CSSNodeStyleGetMinWidth)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetMinHeight", Fn(CSSNodeStyleSetMinHeight)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetMinHeight", Fn(CSSNodeStyleGetMinHeight)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetMaxWidth", Fn(CSSNodeStyleSetMaxWidth)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetMaxWidth", Fn(CSSNodeStyleGetMaxWidth)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetMaxHeight", Fn(CSSNodeStyleSetMaxHeight)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetMaxHeight", Fn(CSSNodeStyleGetMaxHeight)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetAspectRatio", Fn(CSSNodeStyleSetAspectRatio)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetAspectRatio", Fn(CSSNodeStyleGetAspectRatio)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetPosition", Fn(CSSNodeStyleSetPosition)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetPosition", Fn(CSSNodeStyleGetPosition)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetMargin", Fn(CSSNodeStyleSetMargin)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetMargin", Fn(CSSNodeStyleGetMargin)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetPadding", Fn(CSSNodeStyleSetPadding)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetPadding", Fn(CSSNodeStyleGetPadding)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleSetBorder", Fn(CSSNodeStyleSetBorder)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeStyleGetBorder", Fn(CSSNodeStyleGetBorder)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeLayoutGetLeft", Fn(CSSNodeLayoutGetLeft)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeLayoutGetTop", Fn(CSSNodeLayoutGetTop)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeLayoutGetRight", Fn(CSSNodeLayoutGetRight)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeLayoutGetBottom", Fn(CSSNodeLayoutGetBottom)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeLayoutGetWidth", Fn(CSSNodeLayoutGetWidth)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeLayoutGetHeight", Fn(CSSNodeLayoutGetHeight)},
    {"QuarnEngine.CSSLayout.Native::CSSNodeLayoutGetDirection", Fn(CSSNodeLayoutGetDirection)},
};
// Stops the build when an entry is added or removed without this number being changed too.
static_assert(sizeof(kCSSLayoutNativeCalls) / sizeof(kCSSLayoutNativeCalls[0]) == 75, "the layout node calls");

// These two names have no single-name registration; the index getter covers the node calls only.
const InternalCallEntry kCSSLayoutCallbacksCalls[] = {
    {"QuarnEngine.CSSLayoutCallbacks::RegisterWrapper", Fn(CSSLayoutCallbacks_RegisterWrapper)},
    {"QuarnEngine.CSSLayoutCallbacks::UnegisterWrapper", Fn(CSSLayoutCallbacks_UnegisterWrapper)},
};

// The single-name registration functions: one per node call, each registering that
// call's name alone.
template<size_t Index>
void RegisterCSSLayoutNativeCall()
{
    // A registration function takes no arguments, so the index is a template parameter and each
    // call gets a function of its own.
    scripting::RegisterInternalCall(kCSSLayoutNativeCalls[Index].name, kCSSLayoutNativeCalls[Index].function);
}

// Expands the index sequence into one function address per index: 0, 1, 2 would give an array of
// three pointers in that order.
template<size_t... Indices>
constexpr std::array<CSSLayoutSingleRegistration, sizeof...(Indices)> MakeCSSLayoutSingleRegistrations(std::index_sequence<Indices...>)
{
    return {&RegisterCSSLayoutNativeCall<Indices>...};
}

// Both the size and the sequence are taken from the call table, so this array keeps the same
// length and order without being edited.
constexpr std::array<CSSLayoutSingleRegistration, std::size(kCSSLayoutNativeCalls)> kCSSLayoutSingleRegistrations =
    MakeCSSLayoutSingleRegistrations(std::make_index_sequence<std::size(kCSSLayoutNativeCalls)>());
} // namespace

CSSLayoutSingleRegistration GetCSSLayoutNativeSingleRegistration(size_t index)
{
    // Valid indices are 0 to 74. Index 75 already gives null, so a caller can count up until it
    // gets null without knowing the size.
    return index < kCSSLayoutSingleRegistrations.size() ? kCSSLayoutSingleRegistrations[index] : nullptr;
}

// Registers all the node calls at once, under the same names and functions as the single-name
// registrations.
void RegisterCSSLayoutNativeBindings()
{
    RegisterTable(kCSSLayoutNativeCalls);
}

// Registers the calls that attach and detach the measure bridge; the node calls are not included
// and need their own registration.
void RegisterCSSLayoutCallbacksBindings()
{
    RegisterTable(kCSSLayoutCallbacksCalls);
}
