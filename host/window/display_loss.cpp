#include "host/window/display_loss.hpp"

#include <SDL.h>
#include <dlfcn.h>

#include <cstring>

namespace host {
namespace {

// The X library's handler types, by shape: its display is only passed through.
using IoErrorHandler = int (*)(void* display);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler handler);

void (*lost)() = nullptr;

int on_io_error(void* /*display*/) {
    if (lost != nullptr) lost();
    return 0;  // not reached: `lost` ends the process
}

}  // namespace

bool on_display_lost(void (*on_lost)()) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return false;
    // SDL has the library loaded already; asked for by its name, it is not loaded again.
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return false;
    const auto set_handler =
        reinterpret_cast<SetIoErrorHandler>(dlsym(library, "XSetIOErrorHandler"));
    dlclose(library);  // SDL's own reference keeps it loaded
    if (set_handler == nullptr) return false;
    lost = on_lost;
    set_handler(on_io_error);
    return true;
}

}  // namespace host
