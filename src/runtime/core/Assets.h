#pragma once
#include <string>
#include <string_view>

namespace rt {

// Where the game's data files live: the folder set with --assets, else $ZANDOKAI_ASSETS, else
// the folder DataFolder finds beside the executable (assets/, then ../share/zandokai).
class Assets {
  public:
    static const std::string& Root();
    static void SetRoot(std::string root);
    static std::string Path(std::string_view relative);
};

}  // namespace rt
