#pragma once
// What two screens of one online match may say of the same bout, from their reports' "bouts".
#include <nlohmann/json.hpp>

namespace zktest {

// Both fighters down at once (each device books the blows its own fighter takes) is a loss on
// both screens: a loss by knockout means that side's own fighter fell.
inline bool BothKnockedOut(const nlohmann::json& hostBout, const nlohmann::json& clientBout) {
    return hostBout["result"] == "lose" && clientBout["result"] == "lose" &&
           hostBout["by"] == "knockout" && clientBout["by"] == "knockout";
}

}  // namespace zktest
