#include "runtime/core/Assets.h"

#include "runtime/core/DataFolder.h"

namespace rt {
namespace {
std::string& RootStorage() {
    // The program sets the root after its own search (it reports a failed one); a program
    // that does not, a test or a benchmark, takes the same search's answer. With nothing
    // found the first folder tried stays, so a failed read names a real place.
    static std::string root = [] {
        const DataFolderSearch search = DataFolder::FindForThisProcess({});
        if (search.found()) return search.folder;
        return search.tried.empty() ? std::string("assets") : search.tried.front().folder;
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
