/*
 * Turns message names into integers and back through one table shared by the whole process, so
 * equal names give equal ids, and logs messages dropped for a mismatched argument.
 */
#include "runtime/scene/Message.h"

#include <deque>
#include <string>
#include <unordered_map>

#include "runtime/core/Log.h"
#include "runtime/scene/Component.h"
#include "runtime/scene/GameObject.h"

namespace rt {
namespace {
struct Names {
    std::unordered_map<std::string, uint32_t> ids;
    // A deque, because appending moves no existing string: views returned by name() stay valid.
    std::deque<std::string> names{""};  // id 0 is "no message"
};
Names& Registry() {
    static Names names;
    return names;
}
}  // namespace

MessageId::MessageId(std::string_view name) {
    Names& r = Registry();
    auto it = r.ids.find(std::string(name));
    if (it != r.ids.end()) {
        id_ = it->second;
        return;
    }
    // Taken before the append, so the id is the name's index: the first name registered gets 1.
    id_ = static_cast<uint32_t>(r.names.size());
    r.names.emplace_back(name);
    r.ids.emplace(r.names.back(), id_);
}

std::string_view MessageId::name() const { return Registry().names[id_]; }

namespace detail {
void ReportArgumentMismatch(const Component& target, std::string_view argType) {
    Log::Warning("message to " + target.gameObject().name() +
                 " dropped: its handler expects an argument of type " + std::string(argType));
}
}  // namespace detail

}  // namespace rt
