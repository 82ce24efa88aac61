// QuarnEngine.GUILayout and GUILayoutUtility: controls placed one after another in
// vertical and horizontal groups instead of at given rects. The layout event (sent
// before every other event to behaviours that use layout) records what each control
// asks for; the end of that event lays the groups out over the screen, and the
// following events hand the controls the rects found, in the same order.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public sealed class GUILayoutOption
    {
        internal enum Kind { FixedWidth, FixedHeight, MinWidth, MaxWidth, MinHeight, MaxHeight, StretchWidth, StretchHeight }
        internal readonly Kind kind;
        internal readonly float value;
        internal GUILayoutOption(Kind kind, float value) { this.kind = kind; this.value = value; }
    }

    // One placed thing: a control or a group. Widths and heights here include neither
    // the margins nor anything outside the entry.
    internal class GUILayoutEntry
    {
        public float minWidth, maxWidth, minHeight, maxHeight;
        public bool stretchWidth, stretchHeight;
        public int marginLeft, marginRight, marginTop, marginBottom;
        public Rect rect;

        public GUILayoutEntry(float width, float height, GUIStyle style, GUILayoutOption[] options)
        {
            minWidth = maxWidth = width;
            minHeight = maxHeight = height;
            if (style != null)
            {
                RectOffset margin = style.margin;
                marginLeft = margin.left;
                marginRight = margin.right;
                marginTop = margin.top;
                marginBottom = margin.bottom;
                stretchWidth = style.stretchWidth;
                stretchHeight = style.stretchHeight;
                if (style.fixedWidth != 0)
                {
                    minWidth = maxWidth = style.fixedWidth;
                    stretchWidth = false;
                }
                if (style.fixedHeight != 0)
                {
                    minHeight = maxHeight = style.fixedHeight;
                    stretchHeight = false;
                }
            }
            ApplyOptions(options);
        }

        public void ApplyOptions(GUILayoutOption[] options)
        {
            if (options == null)
                return;
            foreach (GUILayoutOption option in options)
            {
                switch (option.kind)
                {
                case GUILayoutOption.Kind.FixedWidth: minWidth = maxWidth = option.value; stretchWidth = false; break;
                case GUILayoutOption.Kind.FixedHeight: minHeight = maxHeight = option.value; stretchHeight = false; break;
                case GUILayoutOption.Kind.MinWidth: minWidth = option.value; if (maxWidth < minWidth) maxWidth = minWidth; break;
                case GUILayoutOption.Kind.MaxWidth: maxWidth = option.value; if (minWidth > maxWidth) minWidth = maxWidth; break;
                case GUILayoutOption.Kind.MinHeight: minHeight = option.value; if (maxHeight < minHeight) maxHeight = minHeight; break;
                case GUILayoutOption.Kind.MaxHeight: maxHeight = option.value; if (minHeight > maxHeight) minHeight = maxHeight; break;
                case GUILayoutOption.Kind.StretchWidth: stretchWidth = option.value != 0; break;
                case GUILayoutOption.Kind.StretchHeight: stretchHeight = option.value != 0; break;
                }
            }
        }

        // The largest size the entry takes when given room: a stretching entry takes all
        // the room up to its maximum when one was set, else all of it.
        public float Fit(float room, bool horizontal)
        {
            float min = horizontal ? minWidth : minHeight;
            float max = horizontal ? maxWidth : maxHeight;
            bool stretch = horizontal ? stretchWidth : stretchHeight;
            if (stretch)
                return Math.Max(min, max > min ? Math.Min(room, max) : room);
            return Math.Max(min, Math.Min(room, max));
        }

        public virtual void CalcWidth() {}
        public virtual void CalcHeight() {}
        public virtual void SetHorizontal(float x, float width) { rect.x = x; rect.width = width; }
        public virtual void SetVertical(float y, float height) { rect.y = y; rect.height = height; }
    }

    // A control whose style wraps words: as narrow as its longest word allows (at most
    // its one-line width), and as tall as its content wrapped at the width it was given.
    // Heights are measured after widths are placed, so the height follows the width.
    internal sealed class GUIWordWrapEntry : GUILayoutEntry
    {
        readonly GUIStyle m_Style;
        readonly GUIContent m_Content;
        readonly GUILayoutOption[] m_Options;

        public GUIWordWrapEntry(GUIContent content, GUIStyle style, GUILayoutOption[] options) : base(0, 0, style, null)
        {
            m_Style = style;
            // The caller may reuse its content for the next control; keep a copy.
            m_Content = new GUIContent(content);
            m_Options = options;
            Vector2 size = style.CalcSize(content);
            minHeight = maxHeight = style.fixedHeight != 0 ? style.fixedHeight : size.y;
            if (style.fixedWidth == 0)
            {
                float min, max;
                style.CalcMinMaxWidth(content, out min, out max);
                minWidth = Math.Min(min, size.x);
                maxWidth = Math.Max(minWidth, size.x);
            }
            ApplyOptions(options);
        }

        public override void CalcHeight()
        {
            if (m_Style.fixedHeight != 0 || rect.width <= 0)
                return;
            minHeight = maxHeight = m_Style.CalcHeight(m_Content, rect.width);
            ApplyOptions(m_Options);
        }
    }

    internal sealed class GUILayoutGroup : GUILayoutEntry
    {
        public readonly List<GUILayoutEntry> entries = new List<GUILayoutEntry>();
        public bool isVertical = true;
        public float spacing;
        public int padLeft, padRight, padTop, padBottom;
        public int cursor;
        readonly GUILayoutOption[] m_Options;

        public GUILayoutGroup(GUIStyle style, GUILayoutOption[] options) : base(0, 0, style, null)
        {
            m_Options = options;
            if (style != null)
            {
                RectOffset padding = style.padding;
                padLeft = padding.left;
                padRight = padding.right;
                padTop = padding.top;
                padBottom = padding.bottom;
            }
            stretchWidth = true;
            stretchHeight = false;
        }

        public GUILayoutEntry Next(string what)
        {
            if (cursor >= entries.Count)
                throw new ArgumentException("GUILayout: " + what + " number " + (cursor + 1) + " of a group that held " + entries.Count +
                    " during the layout event; the controls of an OnGUI must not change between its layout event and the event that follows");
            return entries[cursor++];
        }

        public void ResetCursor()
        {
            cursor = 0;
            foreach (GUILayoutEntry entry in entries)
            {
                GUILayoutGroup group = entry as GUILayoutGroup;
                if (group != null)
                    group.ResetCursor();
            }
        }

        public override void CalcWidth()
        {
            float min = 0, max = 0;
            bool stretch = false;
            for (int i = 0; i < entries.Count; ++i)
            {
                GUILayoutEntry entry = entries[i];
                entry.CalcWidth();
                float margins = entry.marginLeft + entry.marginRight;
                stretch |= entry.stretchWidth;
                if (isVertical)
                {
                    min = Math.Max(min, entry.minWidth + margins);
                    max = Math.Max(max, entry.maxWidth + margins);
                }
                else
                {
                    float gap = i > 0 ? spacing : 0;
                    min += entry.minWidth + margins + gap;
                    max += entry.maxWidth + margins + gap;
                }
            }
            minWidth = min + padLeft + padRight;
            maxWidth = max + padLeft + padRight;
            stretchWidth = stretch;
            ApplyOptions(m_Options);
        }

        public override void CalcHeight()
        {
            float min = 0, max = 0;
            bool stretch = false;
            for (int i = 0; i < entries.Count; ++i)
            {
                GUILayoutEntry entry = entries[i];
                entry.CalcHeight();
                float margins = entry.marginTop + entry.marginBottom;
                stretch |= entry.stretchHeight;
                if (!isVertical)
                {
                    min = Math.Max(min, entry.minHeight + margins);
                    max = Math.Max(max, entry.maxHeight + margins);
                }
                else
                {
                    float gap = i > 0 ? spacing : 0;
                    min += entry.minHeight + margins + gap;
                    max += entry.maxHeight + margins + gap;
                }
            }
            minHeight = min + padTop + padBottom;
            maxHeight = max + padTop + padBottom;
            stretchHeight = stretch;
            ApplyOptions(m_Options);
        }

        public override void SetHorizontal(float x, float width)
        {
            base.SetHorizontal(x, width);
            Distribute(x + padLeft, width - padLeft - padRight, !isVertical, true);
        }

        public override void SetVertical(float y, float height)
        {
            base.SetVertical(y, height);
            Distribute(y + padTop, height - padTop - padBottom, isVertical, false);
        }

        // Along the group's direction the room left after every entry's minimum goes, in
        // equal shares, to the entries that stretch; across it every entry fits the room.
        void Distribute(float start, float room, bool along, bool horizontal)
        {
            if (!along)
            {
                foreach (GUILayoutEntry entry in entries)
                {
                    float before = horizontal ? entry.marginLeft : entry.marginTop;
                    float after = horizontal ? entry.marginRight : entry.marginBottom;
                    float size = entry.Fit(room - before - after, horizontal);
                    if (horizontal)
                        entry.SetHorizontal(start + before, size);
                    else
                        entry.SetVertical(start + before, size);
                }
                return;
            }
            float used = 0;
            int stretching = 0;
            for (int i = 0; i < entries.Count; ++i)
            {
                GUILayoutEntry entry = entries[i];
                used += (horizontal ? entry.minWidth + entry.marginLeft + entry.marginRight : entry.minHeight + entry.marginTop + entry.marginBottom) +
                        (i > 0 ? spacing : 0);
                if (horizontal ? entry.stretchWidth : entry.stretchHeight)
                    ++stretching;
            }
            float share = stretching > 0 && room > used ? (room - used) / stretching : 0;
            float position = start;
            for (int i = 0; i < entries.Count; ++i)
            {
                GUILayoutEntry entry = entries[i];
                if (i > 0)
                    position += spacing;
                float min = horizontal ? entry.minWidth : entry.minHeight;
                float size = (horizontal ? entry.stretchWidth : entry.stretchHeight) ? entry.Fit(min + share, horizontal) : min;
                position += horizontal ? entry.marginLeft : entry.marginTop;
                if (horizontal)
                    entry.SetHorizontal(position, size);
                else
                    entry.SetVertical(position, size);
                position += size + (horizontal ? entry.marginRight : entry.marginBottom);
            }
        }
    }

    public class GUILayoutUtility
    {
        // The layout of one behaviour, or of one window: its top group, the groups open
        // now, and the areas placed by rect.
        internal sealed class LayoutCache
        {
            internal GUILayoutGroup topLevel = new GUILayoutGroup(null, null);
            internal readonly Stack<GUILayoutGroup> open = new Stack<GUILayoutGroup>();
            internal List<GUILayoutGroup> areas = new List<GUILayoutGroup>();
            internal int areaCursor;
            internal GUILayoutEntry last;

            internal void Begin(bool layout)
            {
                if (layout)
                {
                    topLevel = new GUILayoutGroup(null, null);
                    areas = new List<GUILayoutGroup>();
                }
                else
                    topLevel.ResetCursor();
                areaCursor = 0;
                open.Clear();
                open.Push(topLevel);
                last = null;
            }
        }

        static readonly Dictionary<int, LayoutCache> s_Behaviours = new Dictionary<int, LayoutCache>();
        static readonly Dictionary<int, LayoutCache> s_Windows = new Dictionary<int, LayoutCache>();
        internal static LayoutCache current = new LayoutCache();

        static bool IsLayout { get { Event e = Event.current; return e != null && e.type == EventType.Layout; } }

        // Begins the layout of one behaviour's OnGUI (its instance id).
        internal static void Begin(int instanceID)
        {
            LayoutCache cache;
            if (!s_Behaviours.TryGetValue(instanceID, out cache))
                s_Behaviours[instanceID] = cache = new LayoutCache();
            current = cache;
            cache.Begin(IsLayout);
        }

        // Ends it: after the layout event the top group is laid out over the screen.
        internal static void End()
        {
            if (IsLayout)
            {
                float scale = GUIUtility.pixelsPerPoint > 0 ? GUIUtility.pixelsPerPoint : 1;
                Place(current.topLevel, new Rect(0, 0, Screen.width / scale, Screen.height / scale), false);
            }
        }

        static void Place(GUILayoutGroup group, Rect room, bool fill)
        {
            group.CalcWidth();
            group.SetHorizontal(room.x, fill ? room.width : Math.Min(room.width, group.Fit(room.width, true)));
            group.CalcHeight();
            group.SetVertical(room.y, fill ? room.height : Math.Min(room.height, group.Fit(room.height, false)));
        }

        // A window's function runs inside its own layout, filling the window's rect less
        // the style's padding (window coordinates start at the window's corner).
        internal static LayoutCache BeginWindow(int windowID, GUIStyle style)
        {
            LayoutCache cache;
            if (!s_Windows.TryGetValue(windowID, out cache))
                s_Windows[windowID] = cache = new LayoutCache();
            LayoutCache outer = current;
            current = cache;
            cache.Begin(IsLayout);
            if (style != null && IsLayout)
            {
                RectOffset padding = style.padding;
                cache.topLevel.padLeft = padding.left;
                cache.topLevel.padRight = padding.right;
                cache.topLevel.padTop = padding.top;
                cache.topLevel.padBottom = padding.bottom;
            }
            return outer;
        }

        internal static void EndWindow(LayoutCache outer, Rect windowRect)
        {
            if (IsLayout)
                Place(current.topLevel, new Rect(0, 0, windowRect.width, windowRect.height), true);
            current = outer;
        }

        internal static GUILayoutGroup BeginGroup(GUIStyle style, GUILayoutOption[] options, bool vertical)
        {
            GUILayoutGroup parent = current.open.Peek();
            GUILayoutGroup group;
            if (IsLayout)
            {
                group = new GUILayoutGroup(style, options);
                group.isVertical = vertical;
                parent.entries.Add(group);
            }
            else
            {
                group = parent.Next("group") as GUILayoutGroup;
                if (group == null)
                    throw new ArgumentException("GUILayout: a group was begun where the layout event placed a control");
            }
            current.open.Push(group);
            return group;
        }

        internal static void EndGroup()
        {
            if (current.open.Count <= 1)
                throw new ArgumentException("GUILayout: EndVertical, EndHorizontal or EndArea without its Begin");
            current.last = current.open.Pop();
        }

        internal static GUILayoutGroup BeginArea(Rect screenRect, GUIStyle style)
        {
            GUILayoutGroup area;
            if (IsLayout)
            {
                area = new GUILayoutGroup(style, null);
                area.rect = screenRect;
                current.areas.Add(area);
            }
            else
            {
                if (current.areaCursor >= current.areas.Count)
                    throw new ArgumentException("GUILayout: an area that the layout event did not see");
                area = current.areas[current.areaCursor++];
            }
            current.open.Push(area);
            return area;
        }

        internal static void EndArea()
        {
            if (current.open.Count <= 1)
                throw new ArgumentException("GUILayout: EndArea without BeginArea");
            GUILayoutGroup area = current.open.Pop();
            if (IsLayout)
                Place(area, new Rect(0, 0, area.rect.width, area.rect.height), true);
        }

        static Rect Take(GUILayoutEntry made)
        {
            GUILayoutGroup group = current.open.Peek();
            GUILayoutEntry entry;
            if (IsLayout)
            {
                group.entries.Add(made);
                entry = made;
            }
            else
                entry = group.Next("control");
            current.last = entry;
            return entry.rect;
        }

        // Space for a content drawn with a style: its natural size, or for a style that
        // wraps words a width within the room and the height of the text wrapped to it.
        public static Rect GetRect(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            if (!IsLayout)
                return Take(null);
            if (style.wordWrap)
                return Take(new GUIWordWrapEntry(content, style, options));
            Vector2 size = style.CalcSize(content);
            return Take(new GUILayoutEntry(size.x, size.y, style, options));
        }

        public static Rect GetRect(float width, float height, params GUILayoutOption[] options)
        {
            return GetRect(width, height, null, options);
        }

        public static Rect GetRect(float width, float height, GUIStyle style, params GUILayoutOption[] options)
        {
            if (!IsLayout)
                return Take(null);
            return Take(new GUILayoutEntry(width, height, style, options));
        }

        // Space between minWidth and maxWidth wide (the same for heights).
        public static Rect GetRect(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle style, params GUILayoutOption[] options)
        {
            if (!IsLayout)
                return Take(null);
            GUILayoutEntry entry = new GUILayoutEntry(minWidth, minHeight, style, null);
            entry.maxWidth = Math.Max(minWidth, maxWidth);
            entry.maxHeight = Math.Max(minHeight, maxHeight);
            entry.ApplyOptions(options);
            return Take(entry);
        }

        // The rect of the control or group placed last; (0, 0, 1, 1) during the layout
        // event, when nothing is placed yet.
        public static Rect GetLastRect()
        {
            if (IsLayout || current.last == null)
                return new Rect(0, 0, 1, 1);
            return current.last.rect;
        }

        internal static Rect GetWindowRect(int windowID) { Rect r; INTERNAL_CALL_Internal_GetWindowRect(windowID, out r); return r; }
        internal static void MoveWindow(int windowID, Rect r) { INTERNAL_CALL_Internal_MoveWindow(windowID, ref r); }
        internal static Rect GetWindowsBounds() { Rect r; INTERNAL_CALL_GetWindowsBounds(out r); return r; }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_GetWindowRect(int windowID, out Rect value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_MoveWindow(int windowID, ref Rect r);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetWindowsBounds(out Rect r);
    }

    public class GUILayout
    {
        static GUIStyle Style(int index)
        {
            GUISkin skin = GUI.skin;
            if (skin == null)
                return GUI.FallbackStyle(index);
            switch (index)
            {
            case 0: return skin.box;
            case 1: return skin.label;
            case 2: return skin.button;
            case 3: return skin.toggle;
            default: return skin.window;
            }
        }

        public static void Label(string text, params GUILayoutOption[] options) { Label(new GUIContent(text), Style(1), options); }
        public static void Label(GUIContent content, params GUILayoutOption[] options) { Label(content, Style(1), options); }
        public static void Label(string text, GUIStyle style, params GUILayoutOption[] options) { Label(new GUIContent(text), style, options); }
        public static void Label(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            GUI.Label(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        public static void Box(string text, params GUILayoutOption[] options) { Box(new GUIContent(text), Style(0), options); }
        public static void Box(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            GUI.Box(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        public static bool Button(string text, params GUILayoutOption[] options) { return Button(new GUIContent(text), Style(2), options); }
        public static bool Button(GUIContent content, params GUILayoutOption[] options) { return Button(content, Style(2), options); }
        public static bool Button(string text, GUIStyle style, params GUILayoutOption[] options) { return Button(new GUIContent(text), style, options); }
        public static bool Button(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            return GUI.Button(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        public static bool Toggle(bool value, string text, params GUILayoutOption[] options) { return Toggle(value, new GUIContent(text), Style(3), options); }
        public static bool Toggle(bool value, GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            return GUI.Toggle(GUILayoutUtility.GetRect(content, style, options), value, content, style);
        }

        // A fixed gap along the open group's direction.
        public static void Space(float pixels)
        {
            bool vertical = GUILayoutUtility.current.open.Peek().isVertical;
            if (vertical)
                GUILayoutUtility.GetRect(0, pixels, Height(pixels));
            else
                GUILayoutUtility.GetRect(pixels, 0, Width(pixels));
        }

        // A gap that takes whatever room the group has left.
        public static void FlexibleSpace()
        {
            bool vertical = GUILayoutUtility.current.open.Peek().isVertical;
            GUILayoutUtility.GetRect(0, 0, vertical ? ExpandWidth(false) : ExpandWidth(true), vertical ? ExpandHeight(true) : ExpandHeight(false));
        }

        // The style of groups and areas given none: no padding, margins or background
        // (made once, not per group and event).
        static GUIStyle s_NoStyle;
        static GUIStyle NoStyle { get { return s_NoStyle ?? (s_NoStyle = new GUIStyle()); } }

        public static void BeginHorizontal(params GUILayoutOption[] options) { BeginGroup(NoStyle, options, false); }
        public static void BeginHorizontal(GUIStyle style, params GUILayoutOption[] options) { BeginGroup(style, options, false); }
        public static void EndHorizontal() { EndGroup(); }
        public static void BeginVertical(params GUILayoutOption[] options) { BeginGroup(NoStyle, options, true); }
        public static void BeginVertical(GUIStyle style, params GUILayoutOption[] options) { BeginGroup(style, options, true); }
        public static void EndVertical() { EndGroup(); }

        static readonly int s_GroupHash = "GUILayoutGroup".GetHashCode();

        static void BeginGroup(GUIStyle style, GUILayoutOption[] options, bool vertical)
        {
            GUILayoutGroup group = GUILayoutUtility.BeginGroup(style, options, vertical);
            // A styled group draws its background over the rect it was given.
            if (Event.current != null && Event.current.type == EventType.Repaint && style != null && style.normal.background != null)
                style.Draw(group.rect, GUIContent.none, GUIUtility.GetControlID(s_GroupHash, FocusType.Passive), false);
        }

        static void EndGroup() { GUILayoutUtility.EndGroup(); }

        // A region placed by rect, in which layout starts again from its corner.
        public static void BeginArea(Rect screenRect) { BeginArea(screenRect, NoStyle); }
        public static void BeginArea(Rect screenRect, GUIStyle style)
        {
            GUILayoutUtility.BeginArea(screenRect, style);
            GUIClip.Push(screenRect, Vector2.zero, Vector2.zero, false);
        }
        public static void EndArea()
        {
            GUILayoutUtility.EndArea();
            GUIClip.Pop();
        }

        // A window whose function places its controls by layout.
        public static Rect Window(int id, Rect screenRect, GUI.WindowFunction func, string text, params GUILayoutOption[] options)
        {
            GUIStyle style = Style(4);
            return GUI.Window(id, screenRect, new LaidOutWindow(func, style, screenRect).Call, new GUIContent(text), style);
        }

        sealed class LaidOutWindow
        {
            readonly GUI.WindowFunction m_Function;
            readonly GUIStyle m_Style;
            readonly Rect m_Rect;
            public LaidOutWindow(GUI.WindowFunction function, GUIStyle style, Rect rect) { m_Function = function; m_Style = style; m_Rect = rect; }
            public void Call(int id)
            {
                GUILayoutUtility.LayoutCache outer = GUILayoutUtility.BeginWindow(id, m_Style);
                try
                {
                    m_Function(id);
                }
                finally
                {
                    GUILayoutUtility.EndWindow(outer, m_Rect);
                }
            }
        }

        public static GUILayoutOption Width(float width) { return new GUILayoutOption(GUILayoutOption.Kind.FixedWidth, width); }
        public static GUILayoutOption Height(float height) { return new GUILayoutOption(GUILayoutOption.Kind.FixedHeight, height); }
        public static GUILayoutOption MinWidth(float width) { return new GUILayoutOption(GUILayoutOption.Kind.MinWidth, width); }
        public static GUILayoutOption MaxWidth(float width) { return new GUILayoutOption(GUILayoutOption.Kind.MaxWidth, width); }
        public static GUILayoutOption MinHeight(float height) { return new GUILayoutOption(GUILayoutOption.Kind.MinHeight, height); }
        public static GUILayoutOption MaxHeight(float height) { return new GUILayoutOption(GUILayoutOption.Kind.MaxHeight, height); }
        public static GUILayoutOption ExpandWidth(bool expand) { return new GUILayoutOption(GUILayoutOption.Kind.StretchWidth, expand ? 1 : 0); }
        public static GUILayoutOption ExpandHeight(bool expand) { return new GUILayoutOption(GUILayoutOption.Kind.StretchHeight, expand ? 1 : 0); }
    }
}
