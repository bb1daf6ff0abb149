#include "GlContext.h"

#include "Gl.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

namespace render::gl {
namespace {

// Runs when the library is loaded, before main and before Qt opens its
// connection: Xlib must be told about threads before any other Xlib call.
//
// Mesa also gives every GLX window an sRGB colour buffer when the context
// offers EXT_framebuffer_sRGB, and its glAccum then averages the jittered
// passes in linear light (a half-covered edge pixel comes out at 188, not 128).
// The extension is hidden from Mesa (it reads this once, at its first
// context), which keeps the buffers plain 8-bit as in the offscreen backend.
__attribute__((constructor)) void prepareProcessForGlut() {
    const char* choice = std::getenv("PHOTOLOOM_GL");
    if (!choice || std::strcmp(choice, "glut") != 0)
        return;
    XInitThreads();
    std::string overrides = "-GL_EXT_framebuffer_sRGB";
    if (const char* existing = std::getenv("MESA_EXTENSION_OVERRIDE"))
        overrides = std::string(existing) + " " + overrides;
    setenv("MESA_EXTENSION_OVERRIDE", overrides.c_str(), 1);
}

void displayNothing() {
}

// An X server with no clients left resets itself and drops connections made
// meanwhile, so a first connection may be refused for a moment: try again.
Display* openDisplayPatiently(int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr))
            return display;
        usleep(20000);
    }
    return nullptr;
}

// Hidden freeglut windows. freeglut keeps its own idea of the current window,
// which is per process, so the GLX context of each window is remembered and
// made current (and released) directly.
class GlutBackend final : public Backend {
public:
    int createWindow(const char* title, int width, int height, unsigned mode) override {
        if (!initialize() || width <= 0 || height <= 0)
            return 0;
        // A depth buffer is asked for always: the drawing relies on the depth test.
        glutInitDisplayMode(GLUT_RGBA | GLUT_DEPTH | mode);
        glutInitWindowSize(width, height);
        const int id = glutCreateWindow(title);
        if (id <= 0)
            return 0;
        glutDisplayFunc(displayNothing);
        Window window;
        window.display = glXGetCurrentDisplay();
        window.drawable = glXGetCurrentDrawable();
        window.context = glXGetCurrentContext();
        if (!window.display || !window.context) {
            std::fprintf(stderr, "Renderer: the GLUT window has no GL context\n");
            glutDestroyWindow(id);
            return 0;
        }
        // Render windows are never shown on the user's desktop. Nothing runs
        // freeglut's event loop, so the window's events are dropped here
        // rather than piling up for the whole session.
        XUnmapWindow(window.display, window.drawable);
        XSync(window.display, True);
        windows[id] = window;
        return id;
    }

    void destroyWindow(int id) override {
        auto it = windows.find(id);
        if (it == windows.end())
            return;
        glutDestroyWindow(id);
        windows.erase(it);
    }

    bool makeCurrent(int id) override {
        auto it = windows.find(id);
        if (it == windows.end())
            return false;
        glutSetWindow(id);
        const Window& w = it->second;
        return glXMakeCurrent(w.display, w.drawable, w.context) == True;
    }

    void release() override {
        if (Display* display = glXGetCurrentDisplay())
            glXMakeCurrent(display, None, nullptr);
    }

    void swapBuffers(int id) override {
        auto it = windows.find(id);
        if (it != windows.end())
            glXSwapBuffers(it->second.display, it->second.drawable);
    }

    void* procAddress(const char* name) override {
        return reinterpret_cast<void*>(glutGetProcAddress(name));
    }

    const char* name() const override { return "glut"; }

private:
    struct Window {
        Display* display = nullptr;
        GLXDrawable drawable = 0;
        GLXContext context = nullptr;
    };

    bool initialize() {
        if (initialized)
            return true;
        // glutInit ends the process when there is no display; check first,
        // and keep this connection until freeglut has its own, so that the
        // server cannot reset in between.
        Display* probe = openDisplayPatiently(50);
        if (!probe) {
            std::fprintf(stderr, "Renderer: no X display for the GLUT backend\n");
            return false;
        }
        static char programName[] = "Renderer";
        static char* argv[] = {programName, nullptr};
        int argc = 1;
        glutInit(&argc, argv);
        XCloseDisplay(probe);
        glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
        initialized = true;
        return true;
    }

    bool initialized = false;
    std::map<int, Window> windows;
};

} // namespace

std::unique_ptr<Backend> makeGlutBackend() {
    return std::make_unique<GlutBackend>();
}

void screenSize(int& width, int& height) {
    width = height = 0;
    if (!std::getenv("DISPLAY"))
        return;
    if (Display* display = openDisplayPatiently(5)) {
        width = DisplayWidth(display, DefaultScreen(display));
        height = DisplayHeight(display, DefaultScreen(display));
        XCloseDisplay(display);
    }
}

} // namespace render::gl
