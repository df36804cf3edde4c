#include "game/services/AndJava.h"

#include "runtime/core/Log.h"
#include "runtime/platform/NativeBridge.h"
#include "runtime/scene/Engine.h"

void AndJava::Awake() {
    current_.Reset(this);
    rt::NativeBridge::Instance().SetMessageHandler(&AndJava::Route);
}

const rt::MessageTable& AndJava::Messages() const {
    static const rt::MessageTable table{rt::On<&AndJava::AndClose>("AndClose")};
    return table;
}

void AndJava::AndClose() { engine().RequestQuit(); }

// The native side names an object and a method; only the one close message to the object
// that carries this component is honoured, so outside text never picks what the game runs.
void AndJava::Route(const std::string& objectName, const std::string& method,
                    const std::string& /*arg*/) {
    AndJava* self = current_.get();
    if (!self || objectName != self->gameObject().name() || method != self->message) {
        rt::Log::Warning("native message dropped");
        return;
    }
    self->AndClose();
}
