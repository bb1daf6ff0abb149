#pragma once

#include "velapi/VELapi.h"

#include <dlfcn.h>

// The content library opened as the program opens it (dlopen of the built
// libvelapi.so, entry looked up by name); null when it cannot be opened.
inline VELapi* openedLibrary() {
    static VELapi* instance = [] {
        void* handle = dlopen(VELAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        auto entry =
            handle ? reinterpret_cast<VELgetAPIFunction>(dlsym(handle, "VELgetAPI")) : nullptr;
        return entry ? entry(0) : nullptr;
    }();
    return instance;
}

template <typename T> using Held = VELapi::Held<T>;
