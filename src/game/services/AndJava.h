#pragma once
#include <string>

#include "runtime/scene/Component.h"
#include "runtime/scene/GameObject.h"

// Lets the native side close the game: it sends `message` to the object carrying this
// component. Nothing else the native side sends is acted on.
class AndJava : public rt::Component {
  public:
    std::string message = "AndClose";

    void Awake() override;
    const rt::MessageTable& Messages() const override;

    void AndClose();

  private:
    static void Route(const std::string& objectName, const std::string& method,
                      const std::string& arg);
    static inline rt::Ref<AndJava> current_;
};
