/*
 * Provides offscreen GL windows from OSMesa. The library is opened at construction and reached
 * only through four looked-up functions. Each window is a context plus a width x height x 4 byte
 * RGBA buffer that the context renders into. Ids count up from 1 and are not reused. Unknown ids
 * are ignored, or reported as a failure by makeCurrent.
 */
#include "GlContext.h"

#include "Gl.h"

#include <GL/osmesa.h>

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <memory>
#include <new>

namespace render::gl {
namespace {

using CreateContextExt = OSMesaContext (*)(GLenum, GLint, GLint, GLint, OSMesaContext);
using DestroyContext = void (*)(OSMesaContext);
using MakeCurrent = GLboolean (*)(OSMesaContext, void*, GLenum, GLsizei, GLsizei);
using GetProcAddress = OSMESAproc (*)(const char*);

// Offscreen contexts from Mesa, opened privately so that its gl* exports never
// bind into the rest of the process. Windows are plain memory buffers.
class OsMesaBackend final : public Backend {
public:
    OsMesaBackend() {
        library = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "Renderer: cannot open libOSMesa.so.8: %s\n", dlerror());
            return;
        }
        // A missing symbol leaves its pointer null. createWindow then refuses every window, and
        // procAddress returns null when OSMesaGetProcAddress is the missing one.
        createContext =
            reinterpret_cast<CreateContextExt>(dlsym(library, "OSMesaCreateContextExt"));
        destroyContext = reinterpret_cast<DestroyContext>(dlsym(library, "OSMesaDestroyContext"));
        makeCurrentFn = reinterpret_cast<MakeCurrent>(dlsym(library, "OSMesaMakeCurrent"));
        getProcAddress = reinterpret_cast<GetProcAddress>(dlsym(library, "OSMesaGetProcAddress"));
    }
    // The library stays loaded: entry points handed to the loader must stay valid.
    ~OsMesaBackend() override = default;

    int createWindow(const char*, int width, int height, unsigned mode) override {
        if (!createContext || !destroyContext || !makeCurrentFn || !getProcAddress || width <= 0 ||
            height <= 0)
            return 0;
        Window window;
        window.width = width;
        window.height = height;
        // For example, 640 by 480 takes 1 228 800 bytes. The sizes are multiplied as size_t, so
        // large windows do not overflow int.
        window.pixels.reset(new (std::nothrow) unsigned char[size_t(width) * size_t(height) * 4]);
        if (!window.pixels)
            return 0;
        // Depth is always there: the drawing relies on the depth test.
        const GLint stencil = (mode & kModeStencil) ? 8 : 0;
        const GLint accum = (mode & kModeAccum) ? 16 : 0;
        // Always 24 depth bits; 8 stencil bits and 16 accumulation bits only when the mode asks.
        // Other mode bits, such as double buffering, change nothing here.
        window.context = createContext(OSMESA_RGBA, 24, stencil, accum, nullptr);
        if (!window.context)
            return 0;
        const int id = nextId++;
        // The buffer lives on the heap, so moving the window into the map keeps the address later
        // passed to OSMesaMakeCurrent.
        windows.emplace(id, std::move(window));
        // A context that cannot be bound is destroyed again, and its buffer is freed with the map
        // entry.
        if (!makeCurrent(id)) {
            destroyWindow(id);
            return 0;
        }
        return id;
    }

    void destroyWindow(int id) override {
        auto it = windows.find(id);
        if (it == windows.end())
            return;
        destroyContext(it->second.context);
        windows.erase(it);
    }

    bool makeCurrent(int id) override {
        auto it = windows.find(id);
        if (it == windows.end())
            return false;
        Window& w = it->second;
        return makeCurrentFn(w.context, w.pixels.get(), GL_UNSIGNED_BYTE, w.width, w.height) ==
               GL_TRUE;
    }

    void release() override {
        // A null context unbinds whatever is current in the calling thread.
        if (makeCurrentFn)
            makeCurrentFn(nullptr, nullptr, 0, 0, 0);
    }

    // Single-buffered memory: what was drawn is already there.
    void swapBuffers(int) override {}

    void* procAddress(const char* name) override {
        return getProcAddress ? reinterpret_cast<void*>(getProcAddress(name)) : nullptr;
    }

    const char* name() const override { return "osmesa"; }

private:
    struct Window {
        OSMesaContext context = nullptr;
        std::unique_ptr<unsigned char[]> pixels;
        int width = 0;
        int height = 0;
    };

    void* library = nullptr;
    CreateContextExt createContext = nullptr;
    DestroyContext destroyContext = nullptr;
    MakeCurrent makeCurrentFn = nullptr;
    GetProcAddress getProcAddress = nullptr;
    std::map<int, Window> windows;
    int nextId = 1;
};

} // namespace

std::unique_ptr<Backend> makeOsMesaBackend() {
    return std::make_unique<OsMesaBackend>();
}

} // namespace render::gl
