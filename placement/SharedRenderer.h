#pragma once

#include <Renderer.h>

#include <mutex>

// The one Renderer that every content layer renders with, and its one owner.
// It exists while content layers live: the first one to need it creates it,
// the destruction of the last content layer deletes it.
// Threads: a render holds a SharedRenderer::Use for its whole sequence of
// renderer calls; creating and deleting happen under the same mutex, so a
// layer deleted on the user-interface thread waits for a render in progress
// and never frees the renderer under it. The mutex is a leaf: nothing else is
// locked while it is held.
class SharedRenderer {
public:
    // Counting of live content layers.
    static void layerCreated();
    static void layerDestroyed();
    static int liveLayers();
    static bool exists();

    // Exclusive use of the renderer for one render. With create, makes the
    // renderer when there is none (needs the content library).
    class Use {
    public:
        explicit Use(bool create);
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        Renderer* get() const { return renderer_; }
        explicit operator bool() const { return renderer_ != nullptr; }
        Renderer* operator->() const { return renderer_; }

    private:
        std::unique_lock<std::mutex> lock_;
        Renderer* renderer_ = nullptr;
    };
};
