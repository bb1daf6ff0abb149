#pragma once

// Marks what the Renderer library exports; everything else stays hidden.
#define RENDERER_API __attribute__((visibility("default")))
