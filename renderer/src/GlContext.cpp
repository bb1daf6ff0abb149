/*
 * Implements the process-wide context layer over one backend, chosen from PHOTOLOOM_GL when
 * instance() first runs. Every call that touches the backend takes the mutex, while the current
 * window is kept per thread, so currentWindow needs no lock. GL entry points are loaded once,
 * through the first window made current. ScopedWindow makes a window current for a scope and then
 * restores the thread's earlier one.
 */
#include "GlContext.h"

#include "Gl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace render::gl {
namespace {

thread_local int currentWindowOfThread = 0;
// gladLoadGL's resolver receives only a name, so resolve reaches the backend through this pointer,
// which is set just before loading.
Backend* loaderBackend = nullptr;

GLADapiproc resolve(const char* name) {
    return reinterpret_cast<GLADapiproc>(loaderBackend->procAddress(name));
}

bool wantsGlut() {
    const char* choice = std::getenv("PHOTOLOOM_GL");
    return choice && std::strcmp(choice, "glut") == 0;
}

} // namespace

struct Contexts::State {
    std::mutex mutex;
    std::unique_ptr<Backend> backend;
    bool loaded = false;
};

Contexts& Contexts::instance() {
    // Never destroyed: renderers that outlive static destruction still find it.
    static Contexts* contexts = new Contexts;
    return *contexts;
}

Contexts::Contexts() : state(std::make_unique<State>()) {
    state->backend = wantsGlut() ? makeGlutBackend() : makeOsMesaBackend();
}

const char* Contexts::backendName() {
    return state->backend->name();
}

bool Contexts::loadEntryPoints() {
    if (state->loaded)
        return true;
    loaderBackend = state->backend.get();
    state->loaded = gladLoadGL(resolve) != 0;
    return state->loaded;
}

int Contexts::createWindow(const char* title, int width, int height, unsigned mode) {
    std::lock_guard lock(state->mutex);
    const int id = state->backend->createWindow(title, width, height, mode);
    if (id == 0)
        return 0;
    // Loading waits until the new window is current, since the loader queries the current context.
    // On failure loaded stays false, and the next createWindow tries again.
    if (!loadEntryPoints()) {
        std::fprintf(stderr, "Renderer: cannot load the GL entry points from the %s backend\n",
                     state->backend->name());
        state->backend->destroyWindow(id);
        currentWindowOfThread = 0;
        return 0;
    }
    currentWindowOfThread = id;
    return id;
}

void Contexts::destroyWindow(int id) {
    if (id == 0)
        return;
    std::lock_guard lock(state->mutex);
    // Only the calling thread's record is cleared; another thread's thread-local id is left
    // untouched.
    state->backend->destroyWindow(id);
    if (currentWindowOfThread == id)
        currentWindowOfThread = 0;
}

bool Contexts::makeCurrent(int id) {
    std::lock_guard lock(state->mutex);
    if (id == 0 || !state->backend->makeCurrent(id))
        return false;
    currentWindowOfThread = id;
    return true;
}

void Contexts::release() {
    std::lock_guard lock(state->mutex);
    state->backend->release();
    currentWindowOfThread = 0;
}

void Contexts::swapBuffers() {
    std::lock_guard lock(state->mutex);
    if (currentWindowOfThread != 0)
        state->backend->swapBuffers(currentWindowOfThread);
}

int Contexts::currentWindow() const {
    return currentWindowOfThread;
}

ScopedWindow::ScopedWindow(int id) : previous(Contexts::instance().currentWindow()) {
    if (id != 0)
        current = Contexts::instance().makeCurrent(id);
}

// Runs even when the constructor's makeCurrent failed or id was 0. If the earlier window cannot be
// made current again, the thread is left with none.
ScopedWindow::~ScopedWindow() {
    // Nested entry points hand the outer one its window back.
    if (previous == 0 || !Contexts::instance().makeCurrent(previous))
        Contexts::instance().release();
}

} // namespace render::gl
