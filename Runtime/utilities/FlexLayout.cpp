/*
 * Computes positions and sizes for a tree of nodes in one recursive pass. CalculateLayout sizes
 * the root; LayoutNode then stores a node's size and calls LayoutChildren, which sizes and places
 * the children and calls LayoutNode for each. NaturalSize supplies the starting sizes and walks
 * the subtree itself. Unset lengths are NaN throughout and must be tested with IsUndefined. The
 * pass does not consult the dirty flags: it covers the whole subtree on each call and clears them
 * as it goes.
 */
#include "Runtime/utilities/FlexLayout.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>

namespace flex
{
namespace
{
// Counts nodes between NewNode and FreeNode; atomic so that updates from several threads are not
// lost.
std::atomic<int32_t> s_FlexNodeCount{0};
std::atomic<bool> s_FailNodeAllocations{false};
// The size must match the range checks in the two feature functions at the end.
bool s_FlexExperimentalFeatures[8] = {};

bool IsRow(FlexDirection direction)
{
    return direction == kFlexRow || direction == kFlexRowReverse;
}

bool IsReverse(FlexDirection direction)
{
    return direction == kFlexColumnReverse || direction == kFlexRowReverse;
}

// For sums: a single NaN operand would make the whole result NaN.
float OrZero(float value)
{
    return IsUndefined(value) ? 0.0f : value;
}

// The resolved edge: the edge itself, then its axis, then all.
float Resolved(const float (&edges)[kEdgeCount], int32_t edge)
{
    // Example: with all = 4, horizontal = 10 and left unset, left gives 10 and top gives 4. With
    // nothing set the result is 0, so callers can add it without a test.
    const int32_t axis = (edge == kEdgeLeft || edge == kEdgeRight) ? kEdgeHorizontal : kEdgeVertical;
    if (!IsUndefined(edges[edge]))
        return edges[edge];
    if (!IsUndefined(edges[axis]))
        return edges[axis];
    return OrZero(edges[kEdgeAll]);
}

// The minimum is applied last and wins over a smaller maximum: 50 with minimum 80 and maximum 60
// becomes 60, then 80. An undefined bound does not limit.
float Clamp(float value, float minimum, float maximum)
{
    if (!IsUndefined(maximum))
        value = std::min(value, maximum);
    if (!IsUndefined(minimum))
        value = std::max(value, minimum);
    return value;
}

struct Edges
{
    float left, top, right, bottom;
    float Horizontal() const { return left + right; }
    float Vertical() const { return top + bottom; }
};

// The space between a node's outer edge and its content on each side, padding plus border. Node
// sizes include it, so it is subtracted to get the room for children and added back around
// measured content.
Edges Inner(const Style& style)
{
    return Edges{Resolved(style.padding, kEdgeLeft) + Resolved(style.border, kEdgeLeft), Resolved(style.padding, kEdgeTop) + Resolved(style.border, kEdgeTop),
        Resolved(style.padding, kEdgeRight) + Resolved(style.border, kEdgeRight), Resolved(style.padding, kEdgeBottom) + Resolved(style.border, kEdgeBottom)};
}

Edges Margins(const Style& style)
{
    return Edges{Resolved(style.margin, kEdgeLeft), Resolved(style.margin, kEdgeTop), Resolved(style.margin, kEdgeRight), Resolved(style.margin, kEdgeBottom)};
}

// Declared early because LayoutChildren and LayoutNode call each other.
void LayoutNode(Node* node, float width, float height, Direction direction);

// The size a node takes without being stretched or flexed: its own dimensions, its
// measured content or its children's extent.
Size NaturalSize(Node* node, float availableWidth, float availableHeight)
{
    const Style& style = node->style;
    float width = style.width;
    float height = style.height;
    // The ratio is width over height and only fills in a missing side: width 100 with ratio 2
    // gives height 50. The limits are applied at the end, so a clamped size may no longer keep the
    // ratio.
    if (!IsUndefined(style.aspectRatio) && style.aspectRatio > 0.0f)
    {
        if (!IsUndefined(width) && IsUndefined(height))
            height = width / style.aspectRatio;
        else if (IsUndefined(width) && !IsUndefined(height))
            width = height * style.aspectRatio;
    }
    const Edges inner = Inner(style);
    if (IsUndefined(width) || IsUndefined(height))
    {
        Size content{0.0f, 0.0f};
        // Nothing is cached, and ancestors ask again at their own level, so one layout can call a
        // measure function several times with different limits.
        if (node->measure != nullptr)
        {
            // A set size reaches the measure function without padding and border, as an exact
            // value: width 100 with 10 of padding on both sides gives 80 and kMeasureExactly. An
            // unset size passes the available one as an upper limit, or kMeasureUndefined when
            // that is unknown too.
            const float innerWidth = IsUndefined(width) ? availableWidth : width - inner.Horizontal();
            const float innerHeight = IsUndefined(height) ? availableHeight : height - inner.Vertical();
            content = node->measure(node, innerWidth, IsUndefined(innerWidth) ? kMeasureUndefined : (IsUndefined(width) ? kMeasureAtMost : kMeasureExactly),
                innerHeight, IsUndefined(innerHeight) ? kMeasureUndefined : (IsUndefined(height) ? kMeasureAtMost : kMeasureExactly));
        }
        else
        {
            const bool row = IsRow(style.flexDirection);
            for (Node* child : node->children)
            {
                // Absolute children take no room in the flow, so they do not enlarge their parent.
                if (child->style.positionType == kPositionAbsolute)
                    continue;
                const Size size = NaturalSize(child, Undefined(), Undefined());
                const Edges margin = Margins(child->style);
                const float childWidth = size.width + margin.Horizontal();
                const float childHeight = size.height + margin.Vertical();
                // Sizes add up along the main axis, and the largest counts across it. In a row,
                // children of 30x10 and 20x40 without margins give 50x40.
                content.width = row ? content.width + childWidth : std::max(content.width, childWidth);
                content.height = row ? std::max(content.height, childHeight) : content.height + childHeight;
            }
        }
        // Only the missing side is taken from the content; a side set by the style or the ratio
        // stays.
        if (IsUndefined(width))
            width = content.width + inner.Horizontal();
        if (IsUndefined(height))
            height = content.height + inner.Vertical();
    }
    return Size{Clamp(width, style.minWidth, style.maxWidth), Clamp(height, style.minHeight, style.maxHeight)};
}

// The node's own layout width and height must be stored before this call, as all the room is
// derived from them. Children in the flow go first: base sizes, then growing or shrinking, then
// placement. Absolute children follow and do not affect the others.
void LayoutChildren(Node* node, Direction direction)
{
    const Style& style = node->style;
    const bool row = IsRow(style.flexDirection);
    const Edges inner = Inner(style);
    const float innerMain = row ? node->layout.width - inner.Horizontal() : node->layout.height - inner.Vertical();
    const float innerCross = row ? node->layout.height - inner.Vertical() : node->layout.width - inner.Horizontal();

    // A child's sizes and margins turned into main and cross axis terms, so that the steps below
    // need not tell rows from columns until the position is written.
    struct Item
    {
        Node* node;
        float main, cross, marginMainStart, marginMainEnd, marginCrossStart, marginCrossEnd;
    };
    std::vector<Item> items;
    float used = 0.0f;
    float grow = 0.0f;
    float shrink = 0.0f;
    for (Node* child : node->children)
    {
        if (child->style.positionType == kPositionAbsolute)
            continue;
        // Only the cross size is passed as a limit. The main size is left open, because growing
        // and shrinking settle it afterwards.
        const Size natural = NaturalSize(child, row ? Undefined() : innerCross, row ? innerCross : Undefined());
        const Edges m = Margins(child->style);
        Item item{child, row ? natural.width : natural.height, row ? natural.height : natural.width, row ? m.left : m.top, row ? m.right : m.bottom,
            row ? m.top : m.left, row ? m.bottom : m.right};
        // The basis replaces the natural main size before the sums are taken, so free space is
        // computed from it.
        if (!IsUndefined(child->style.flexBasis))
            item.main = child->style.flexBasis;
        used += item.main + item.marginMainStart + item.marginMainEnd;
        grow += child->style.flexGrow;
        // Shrinking is weighted by size, so that large items give up more than small ones with the
        // same factor.
        shrink += child->style.flexShrink * item.main;
        items.push_back(item);
    }
    const float free = innerMain - used;
    for (Item& item : items)
    {
        // Growing: 300 of room and items of 100 and 50 with factors 1 and 2 leave 150 free, shared
        // as 50 and 100, so both end at 150. Shrinking: 100 of room for the same items with shrink
        // factors of 1 lacks 50, and they give up about 33.3 and 16.7. The tests of the sums also
        // prevent a division by zero.
        if (free > 0.0f && grow > 0.0f)
            item.main += free * item.node->style.flexGrow / grow;
        else if (free < 0.0f && shrink > 0.0f)
            item.main = std::max(0.0f, item.main + free * item.node->style.flexShrink * item.main / shrink);
        const Style& s = item.node->style;
        // Clamped after the sharing. What a limit takes or leaves is not shared out again among
        // the other items.
        item.main = row ? Clamp(item.main, s.minWidth, s.maxWidth) : Clamp(item.main, s.minHeight, s.maxHeight);
    }
    // Summed afresh, since growing, shrinking and the limits have changed the sizes. Items that
    // still overflow leave no remaining space, so they are packed without gaps.
    float total = 0.0f;
    for (const Item& item : items)
        total += item.main + item.marginMainStart + item.marginMainEnd;
    const float remaining = std::max(0.0f, innerMain - total);
    float lead = 0.0f;
    float between = 0.0f;
    switch (style.justifyContent)
    {
    case kJustifyCenter: lead = remaining / 2.0f; break;
    case kJustifyFlexEnd: lead = remaining; break;
    // With 60 remaining and three items, space between puts 30 between neighbours; space around
    // puts 20 between them and 10 at both ends. A single item has no neighbour, and the size test
    // avoids dividing by zero.
    case kJustifySpaceBetween: between = items.size() > 1 ? remaining / float(items.size() - 1) : 0.0f; break;
    case kJustifySpaceAround:
        between = items.empty() ? 0.0f : remaining / float(items.size());
        lead = between / 2.0f;
        break;
    default: break;
    }
    // Right-to-left flips rows only, and flips a reversed row back to left-to-right order. Columns
    // ignore the direction.
    const bool reverse = IsReverse(style.flexDirection) != (row && direction == kDirectionRTL);
    float position = lead;
    for (Item& item : items)
    {
        const Style& s = item.node->style;
        const Align align = s.alignSelf == kAlignAuto ? style.alignItems : s.alignSelf;
        const float crossSize = row ? s.height : s.width;
        const float space = innerCross - item.marginCrossStart - item.marginCrossEnd;
        float cross = item.cross;
        // Stretching fills the cross space between the margins, but a width or height set in the
        // style wins over it.
        if (align == kAlignStretch && IsUndefined(crossSize))
            cross = std::max(0.0f, space);
        float crossOffset = item.marginCrossStart;
        if (align == kAlignCenter)
            crossOffset += (space - cross) / 2.0f;
        else if (align == kAlignFlexEnd)
            crossOffset += space - cross;
        const float mainStart = position + item.marginMainStart;
        // Items are walked in child order in both cases, and a reversed axis mirrors the finished
        // place: with 300 of room, an item of 100 at 0 lands at 200.
        const float mainOffset = reverse ? innerMain - mainStart - item.main : mainStart;
        const float x = row ? mainOffset : crossOffset;
        const float y = row ? crossOffset : mainOffset;
        Node* child = item.node;
        // Relative offsets shift only this child. They do not enter position, so the siblings stay
        // where they are.
        child->layout.left = inner.left + x + OrZero(Resolved(s.position, kEdgeLeft)) - OrZero(Resolved(s.position, kEdgeRight));
        child->layout.top = inner.top + y + OrZero(Resolved(s.position, kEdgeTop)) - OrZero(Resolved(s.position, kEdgeBottom));
        LayoutNode(child, row ? item.main : cross, row ? cross : item.main, direction);
        // Must follow LayoutNode, which stores the child's width and height used here.
        child->layout.right = node->layout.width - child->layout.left - child->layout.width;
        child->layout.bottom = node->layout.height - child->layout.top - child->layout.height;
        position += item.marginMainStart + item.main + item.marginMainEnd + between;
    }
    // Absolute children: placed by their offsets inside the padding box.
    for (Node* child : node->children)
    {
        if (child->style.positionType != kPositionAbsolute)
            continue;
        const Style& s = child->style;
        const Size natural = NaturalSize(child, Undefined(), Undefined());
        float width = natural.width;
        float height = natural.height;
        // Read directly rather than through Resolved, so the horizontal, vertical and all edges do
        // not place an absolute child.
        const float left = s.position[kEdgeLeft], right = s.position[kEdgeRight], top = s.position[kEdgeTop], bottom = s.position[kEdgeBottom];
        // Two opposite offsets set the size when the style does not: in a node 200 wide, left 10
        // and right 30 give 160.
        if (IsUndefined(s.width) && !IsUndefined(left) && !IsUndefined(right))
            width = std::max(0.0f, node->layout.width - left - right);
        if (IsUndefined(s.height) && !IsUndefined(top) && !IsUndefined(bottom))
            height = std::max(0.0f, node->layout.height - top - bottom);
        // Left wins over right, and top over bottom. Offsets count from the node's outer edge;
        // padding and border matter only when neither offset of the axis is set.
        child->layout.left = !IsUndefined(left) ? left : (!IsUndefined(right) ? node->layout.width - right - width : inner.left);
        child->layout.top = !IsUndefined(top) ? top : (!IsUndefined(bottom) ? node->layout.height - bottom - height : inner.top);
        LayoutNode(child, width, height, direction);
        child->layout.right = node->layout.width - child->layout.left - child->layout.width;
        child->layout.bottom = node->layout.height - child->layout.top - child->layout.height;
    }
}

// The caller sets left and top; this stores the rest that the children depend on. A node's own
// direction replaces the inherited one for its whole subtree, until a descendant sets another.
void LayoutNode(Node* node, float width, float height, Direction direction)
{
    if (node->style.direction != kDirectionInherit)
        direction = node->style.direction;
    // Stored before LayoutChildren, which reads the size back from the layout.
    node->layout.width = width;
    node->layout.height = height;
    node->layout.direction = direction;
    LayoutChildren(node, direction);
    node->dirty = false;
    node->hasNewLayout = true;
}
} // namespace

// NaN is unequal to itself, so == never detects an unset value. SetStyle tests for it separately,
// and setting an unset field to undefined again does not mark the node dirty.
float Undefined()
{
    return std::numeric_limits<float>::quiet_NaN();
}

bool IsUndefined(float value)
{
    return std::isnan(value);
}

// These floats have no default in the class, so each one must be set here; a new float field
// without a default needs the same.
Style::Style()
{
    flexBasis = width = height = minWidth = minHeight = maxWidth = maxHeight = aspectRatio = Undefined();
    for (int i = 0; i < kEdgeCount; ++i)
        position[i] = margin[i] = padding[i] = border[i] = Undefined();
}

Node* NewNode()
{
    // The non-throwing new turns an exhausted heap into a null result, the same result the test
    // switch gives. Only real nodes are counted.
    Node* node = s_FailNodeAllocations.load() ? nullptr : new (std::nothrow) Node();
    if (node != nullptr)
        s_FlexNodeCount.fetch_add(1);
    return node;
}

void FailNodeAllocationsForTesting(bool fail)
{
    s_FailNodeAllocations.store(fail);
}

// The node must not be null. It leaves its parent's list first, which also marks the parent dirty;
// otherwise the parent would keep a pointer to freed memory. The children become roots and must be
// freed separately.
void FreeNode(Node* node)
{
    if (node->parent != nullptr)
        RemoveChild(node->parent, node);
    for (Node* child : node->children)
        child->parent = nullptr;
    delete node;
    s_FlexNodeCount.fetch_sub(1);
}

bool ResetNode(Node* node)
{
    // Resetting a linked node would wipe its side of the links while the parent or the children
    // still pointed to it. An accepted reset also clears the measure function and the context.
    if (!node->children.empty() || node->parent != nullptr)
        return false;
    *node = Node();
    return true;
}

int32_t GetNodeCount()
{
    return s_FlexNodeCount.load();
}

bool InsertChild(Node* node, Node* child, uint32_t index)
{
    // A measuring node takes its size from its function and not from children, so it must stay a
    // leaf.
    if (child->parent != nullptr || node->measure != nullptr)
        return false;
    // An index past the end appends: 10 with two children becomes 2.
    index = std::min<uint32_t>(index, uint32_t(node->children.size()));
    node->children.insert(node->children.begin() + index, child);
    child->parent = node;
    // Marks the parent rather than the child: a new child is already dirty, and MarkDirty would
    // stop there without reaching the ancestors.
    MarkDirty(node);
    return true;
}

void RemoveChild(Node* node, Node* child)
{
    auto found = std::find(node->children.begin(), node->children.end(), child);
    // A node that is not a child here changes nothing, and the parent is not marked dirty.
    if (found == node->children.end())
        return;
    node->children.erase(found);
    child->parent = nullptr;
    MarkDirty(node);
}

void MarkDirty(Node* node)
{
    // Stops at the first dirty node, relying on the rule that the ancestors of a dirty node are
    // dirty too. Code that sets the flag directly or links nodes by hand would break this and
    // leave ancestors unmarked.
    for (; node != nullptr && !node->dirty; node = node->parent)
        node->dirty = true;
}

// The edges must belong to this node's style, as it is this node that gets marked dirty. An edge
// out of range is ignored.
void SetEdge(Node* node, float (&edges)[kEdgeCount], int32_t edge, float value)
{
    if (edge < 0 || edge >= kEdgeCount)
        return;
    SetStyle(node, edges[edge], value);
}

// Gives the stored value, without the fallback to the axis or all that the layout uses; undefined
// when unset or out of range.
float GetEdge(const float (&edges)[kEdgeCount], int32_t edge)
{
    return edge >= 0 && edge < kEdgeCount ? edges[edge] : Undefined();
}

void CalculateLayout(Node* node, float availableWidth, float availableHeight, Direction parentDirection)
{
    const Edges margin = Margins(node->style);
    const Size natural = NaturalSize(node, availableWidth, availableHeight);
    float width = natural.width;
    float height = natural.height;
    // A root without its own size fills the available space less its margins: 400 with margins of
    // 10 on both sides gives 380, or 300 under a maximum of 300. A size set in the style stays,
    // even if larger than the space.
    if (IsUndefined(node->style.width) && !IsUndefined(availableWidth))
        width = Clamp(availableWidth - margin.Horizontal(), node->style.minWidth, node->style.maxWidth);
    if (IsUndefined(node->style.height) && !IsUndefined(availableHeight))
        height = Clamp(availableHeight - margin.Vertical(), node->style.minHeight, node->style.maxHeight);
    node->layout.left = margin.left + OrZero(Resolved(node->style.position, kEdgeLeft));
    node->layout.top = margin.top + OrZero(Resolved(node->style.position, kEdgeTop));
    // The root needs a definite direction, since descendants that inherit take over what is passed
    // here.
    LayoutNode(node, width, height, parentDirection == kDirectionInherit ? kDirectionLTR : parentDirection);
}

// A feature number out of range reads as disabled, and setting it does nothing.
bool IsExperimentalFeatureEnabled(int32_t feature)
{
    return feature >= 0 && feature < 8 && s_FlexExperimentalFeatures[feature];
}

void SetExperimentalFeatureEnabled(int32_t feature, bool enabled)
{
    if (feature >= 0 && feature < 8)
        s_FlexExperimentalFeatures[feature] = enabled;
}
} // namespace flex
