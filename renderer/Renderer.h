#pragma once

#define RENDERER_API __attribute__((visibility("default")))

// Renders one content item offscreen for a camera that the program gives it.
class RENDERER_API Renderer {
public:
    Renderer();
    virtual ~Renderer();
};
