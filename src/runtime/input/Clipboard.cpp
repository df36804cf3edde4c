/*
 * Picks the system clipboard or the local string afresh on each call, so text copied before the
 * video starts is not carried over to SDL.
 */
#include "runtime/input/Clipboard.h"

#include <SDL.h>

namespace rt {
namespace {
std::string& Local() {
    static std::string text;
    return text;
}
bool SystemClipboard() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }
}  // namespace

std::string Clipboard::Get() {
    if (!SystemClipboard()) return Local();
    std::string text;
    // SDL hands over an allocated copy, which must be freed with SDL_free.
    if (char* t = SDL_GetClipboardText()) {
        text = t;
        SDL_free(t);
    }
    return text;
}

void Clipboard::Set(const std::string& text) {
    if (SystemClipboard()) {
        SDL_SetClipboardText(text.c_str());
    } else {
        Local() = text;
    }
}

}  // namespace rt
