/*
 * Builds asset paths from one root folder, held in a function static that SetRoot can replace.
 */
#include "runtime/core/Assets.h"

#include <cstdlib>

namespace rt {
namespace {
std::string& RootStorage() {
    // The environment is read once, on first use; later changes to the variable have no effect.
    static std::string root = [] {
        if (const char* env = std::getenv("ZANDOKAI_ASSETS"); env && *env) return std::string(env);
        return std::string(ZK_ASSET_DIR);
    }();
    return root;
}
}  // namespace

const std::string& Assets::Root() { return RootStorage(); }
void Assets::SetRoot(std::string root) { RootStorage() = std::move(root); }

std::string Assets::Path(std::string_view relative) {
    std::string p = Root();
    // Roots "data" and "data/" both give "data/a.wav"; an empty root leaves the path relative.
    if (!p.empty() && p.back() != '/') p += '/';
    p += relative;
    return p;
}

}  // namespace rt
