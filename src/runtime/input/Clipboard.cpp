#include "runtime/input/Clipboard.h"

namespace rt {
namespace {
struct State {
    Clipboard::Provider provider;
    std::string local;
};
State& Shared() {
    static State state;
    return state;
}
}  // namespace

std::string Clipboard::Get() {
    State& s = Shared();
    return s.provider.get ? s.provider.get() : s.local;
}

void Clipboard::Set(const std::string& text) {
    State& s = Shared();
    if (s.provider.set) {
        s.provider.set(text);
    } else {
        s.local = text;
    }
}

void Clipboard::SetProvider(Provider provider) { Shared().provider = std::move(provider); }

}  // namespace rt
