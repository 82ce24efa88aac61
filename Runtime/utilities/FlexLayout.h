#pragma once

#include <cstdint>
#include <vector>

// A small flexbox layout: nodes with a style, children and a computed layout, laid
// out on one line along the main axis (wrapping is stored but lays out as one line).
// Made for the script layout calls, which own every node they create.
namespace flex
{
enum Direction : int32_t { kDirectionInherit = 0, kDirectionLTR = 1, kDirectionRTL = 2 };
enum FlexDirection : int32_t { kFlexColumn = 0, kFlexColumnReverse = 1, kFlexRow = 2, kFlexRowReverse = 3 };
enum Justify : int32_t { kJustifyFlexStart = 0, kJustifyCenter = 1, kJustifyFlexEnd = 2, kJustifySpaceBetween = 3, kJustifySpaceAround = 4 };
enum Align : int32_t { kAlignAuto = 0, kAlignFlexStart = 1, kAlignCenter = 2, kAlignFlexEnd = 3, kAlignStretch = 4 };
enum PositionType : int32_t { kPositionRelative = 0, kPositionAbsolute = 1 };
enum Edge : int32_t { kEdgeLeft = 0, kEdgeTop = 1, kEdgeRight = 2, kEdgeBottom = 3, kEdgeStart = 4, kEdgeEnd = 5, kEdgeHorizontal = 6, kEdgeVertical = 7, kEdgeAll = 8, kEdgeCount = 9 };
enum MeasureMode : int32_t { kMeasureUndefined = 0, kMeasureExactly = 1, kMeasureAtMost = 2 };

float Undefined();
bool IsUndefined(float value);

struct Size
{
    float width;
    float height;
};

struct Node;
typedef Size (*MeasureFunction)(Node* node, float width, MeasureMode widthMode, float height, MeasureMode heightMode);

struct Style
{
    Direction direction = kDirectionInherit;
    FlexDirection flexDirection = kFlexColumn;
    Justify justifyContent = kJustifyFlexStart;
    Align alignContent = kAlignFlexStart;
    Align alignItems = kAlignStretch;
    Align alignSelf = kAlignAuto;
    PositionType positionType = kPositionRelative;
    int32_t flexWrap = 0;
    int32_t overflow = 0;
    float flexGrow = 0.0f;
    float flexShrink = 0.0f;
    float flexBasis;
    float width, height, minWidth, minHeight, maxWidth, maxHeight, aspectRatio;
    float position[kEdgeCount];
    float margin[kEdgeCount];
    float padding[kEdgeCount];
    float border[kEdgeCount];
    Style();
};

struct Layout
{
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f, width = 0.0f, height = 0.0f;
    Direction direction = kDirectionLTR;
};

struct Node
{
    Style style;
    Layout layout;
    Node* parent = nullptr;
    std::vector<Node*> children;
    MeasureFunction measure = nullptr;
    void* context = nullptr;
    bool dirty = true;
    bool hasNewLayout = true;
};

// Null when the node could not be allocated (the count is unchanged).
Node* NewNode();
// Makes every NewNode fail while set, as an exhausted heap would.
void FailNodeAllocationsForTesting(bool fail);
// Detaches the node from its parent and its children from it (they live on), then frees it.
void FreeNode(Node* node);
// Back to the defaults, kept allocated; a node with children or a parent is refused (false).
bool ResetNode(Node* node);
int32_t GetNodeCount();

// A child that has a parent, or a parent that measures its own content, is refused (false).
bool InsertChild(Node* node, Node* child, uint32_t index);
void RemoveChild(Node* node, Node* child);
// Marks the node and its ancestors dirty.
void MarkDirty(Node* node);
// A style change: dirty when the value differs.
template<class T>
void SetStyle(Node* node, T& field, T value)
{
    if (!(field == value) && !(IsUndefined(float(field)) && IsUndefined(float(value))))
    {
        field = value;
        MarkDirty(node);
    }
}
void SetEdge(Node* node, float (&edges)[kEdgeCount], int32_t edge, float value);
float GetEdge(const float (&edges)[kEdgeCount], int32_t edge);

void CalculateLayout(Node* node, float availableWidth, float availableHeight, Direction parentDirection);

bool IsExperimentalFeatureEnabled(int32_t feature);
void SetExperimentalFeatureEnabled(int32_t feature, bool enabled);
} // namespace flex
