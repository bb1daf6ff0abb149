#pragma once

class Layer;

// What the render service is asked to do with a layer.
enum class UpdateKind {
    ViewState = 1,   // the preview pictures: the layer's setViewState(level)
    FullQuality = 2, // the final-render pictures: its resetViewState(factor)
};

// The levels of a view-state update. The photograph and plain picture layers
// draw every level alike; content layers tell them apart.
enum class ViewLevel {
    None = 0,          // a full-quality request carries no level
    Moved = 2,         // the item was moved
    Scaled = 3,        // the item was scaled
    Turned = 4,        // the item was turned or tilted
    ShadowAndItem = 5, // shadow and item anew (parameters, camera, colours)
    PrepareFirst = 6,  // hand the content to the renderer first, then as 5
    ShadowOnly = 7,    // only the shadow (its opacity, the light)
    Silhouette = 8,    // a white silhouette with the layer's own alpha
};

namespace composition {

// Carries a request out on the calling thread: the one place where the kinds
// are told apart.
void carryOut(Layer& layer, UpdateKind kind, ViewLevel level, double factor);

} // namespace composition
