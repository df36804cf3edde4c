#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace rt {

// GL textures of the UI images, loaded on first use from <assets>/textures/<name>.png and
// kept until Clear. Needs a current GL context.
class TextureCache {
  public:
    struct Entry {
        uint32_t texture = 0;  // 0: the image is missing and was not loaded
        int width = 0, height = 0;
    };

    explicit TextureCache(std::string textureDir = DefaultDirectory());
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;
    ~TextureCache();

    // A missing image is looked for once and remembered as missing.
    const Entry& Get(std::string_view name);
    void Clear();

    static std::string DefaultDirectory();

  private:
    std::string dir_;
    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace rt
