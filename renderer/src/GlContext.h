#pragma once

#include <memory>

namespace render::gl {

// Display-mode bits as the render windows ask for them (the GLUT values).
enum DisplayMode : unsigned {
    kModeRgba = 0,
    kModeDouble = 2,
    kModeAccum = 4,
    kModeAlpha = 8,
    kModeDepth = 16,
    kModeStencil = 32,
};

// One way of making GL windows (drawing contexts). Windows are numbered from 1;
// 0 means none.
class Backend {
public:
    virtual ~Backend() = default;
    // Creates a window of the given size and makes it current; 0 on failure.
    [[nodiscard]] virtual int createWindow(const char* title, int width, int height,
                                           unsigned mode) = 0;
    virtual void destroyWindow(int id) = 0;
    [[nodiscard]] virtual bool makeCurrent(int id) = 0;
    // Leaves the calling thread with no current context.
    virtual void release() = 0;
    virtual void swapBuffers(int id) = 0;
    // Resolves a GL entry point for the loader.
    virtual void* procAddress(const char* name) = 0;
    virtual const char* name() const = 0;
};

std::unique_ptr<Backend> makeOsMesaBackend();
std::unique_ptr<Backend> makeGlutBackend();

// The screen's size where an X display is available; 0 by 0 otherwise.
void screenSize(int& width, int& height);

// The process-wide context layer. Any thread may call any function; one mutex
// guards the backend and the loader. A window's context is used by one thread
// at a time: whoever made it current releases it (see ScopedWindow) before
// another thread takes it. The current window is remembered per thread.
class Contexts {
public:
    static Contexts& instance();

    // The backend named by PHOTOLOOM_GL ("glut"), OSMesa otherwise.
    const char* backendName();
    [[nodiscard]] int createWindow(const char* title, int width, int height, unsigned mode);
    void destroyWindow(int id);
    [[nodiscard]] bool makeCurrent(int id);
    void release();
    void swapBuffers();
    // The window current in the calling thread, 0 when none.
    int currentWindow() const;

private:
    Contexts();
    bool loadEntryPoints();

    struct State;
    std::unique_ptr<State> state;
};

// Makes a window current for a scope and at the end gives the thread back the
// window it had before (usually none), so the next call may come from another
// thread. A window of 0 makes nothing current.
class ScopedWindow {
public:
    explicit ScopedWindow(int id);
    ~ScopedWindow();
    ScopedWindow(const ScopedWindow&) = delete;
    ScopedWindow& operator=(const ScopedWindow&) = delete;
    bool ok() const { return current; }

private:
    int previous = 0;
    bool current = false;
};

} // namespace render::gl
