/*
 * Turns image names into GL textures, decoding and uploading a PNG at its first request and
 * answering from a map afterwards. Failed lookups are stored too, with texture 0, which tells a
 * caller there is nothing to draw. The map owns the GL names; Clear and the destructor delete
 * them, so the GL context must still be current then.
 */
#include "runtime/render/TextureCache.h"

#include <epoxy/gl.h>

#include "runtime/core/Assets.h"
#include "runtime/core/ImageFile.h"
#include "runtime/core/Log.h"

namespace rt {

TextureCache::TextureCache(std::string textureDir) : dir_(std::move(textureDir)) {}

TextureCache::~TextureCache() { Clear(); }

std::string TextureCache::DefaultDirectory() { return Assets::Path("textures"); }

const TextureCache::Entry& TextureCache::Get(std::string_view name) {
    if (auto it = entries_.find(name); it != entries_.end()) return it->second;
    Entry entry;
    // Names come from game code; refusing paths keeps them inside the texture folder.
    const bool safe =
        !name.empty() && name.find("..") == std::string_view::npos && name.front() != '/';
    const ImageFile image =
        safe ? ImageFile::Load(dir_ + "/" + std::string(name) + ".png") : ImageFile{};
    // A refused name and a failed load both end here, and the warning appears once per name until
    // Clear forgets it.
    if (image.empty()) {
        Log::Warning("no texture named " + std::string(name));
    } else {
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, image.rgba.data());
        // The minifying filter below samples mipmaps; without this chain the texture would be
        // incomplete.
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        entry = Entry{tex, image.width, image.height};
    }
    // Map nodes stay put as others are added, so the returned reference holds until Clear.
    return entries_.emplace(std::string(name), entry).first->second;
}

void TextureCache::Clear() {
    for (auto& [name, entry] : entries_) {
        if (entry.texture) {
            GLuint tex = entry.texture;
            glDeleteTextures(1, &tex);
        }
    }
    entries_.clear();
}

}  // namespace rt
