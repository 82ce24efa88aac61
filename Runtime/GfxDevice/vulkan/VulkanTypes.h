#pragma once

// The standard Vulkan types and function-pointer types, without prototypes: the
// player is not linked against Vulkan and reaches every command through
// VulkanEntryPoints. Only the back end's own sources include this.
//
// The window-system types the Xlib and Wayland surface commands name are declared
// here exactly as their own headers declare them, so that those headers' macros
// stay out of every source of the back end.

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif

#include <vulkan/vulkan_core.h>

typedef struct _XDisplay Display;
typedef unsigned long Window;
typedef unsigned long VisualID;
struct wl_display;
struct wl_surface;

#include <vulkan/vulkan_xlib.h>
#include <vulkan/vulkan_wayland.h>
