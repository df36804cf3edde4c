#pragma once
#include <string>

#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/GameObject.h"

namespace rt {

// The static accessor of a scene singleton: the cached instance while it lives, else the first
// live one in the loaded scene (then cached), else nothing and, unless the class says
// otherwise, the line "<ClassName> Null Val : " in the log. It never creates an instance.
//   class GameRuleCtrl : public rt::Component, public rt::SceneSingleton<GameRuleCtrl> {
//   public: static constexpr const char* kClassName = "GameRuleCtrl"; ...
template <class T, bool LogWhenMissing = true>
class SceneSingleton {
  public:
    static T* GetI() {
        if (T* t = instance_.get()) return t;
        Engine* engine = Engine::Current();
        T* found = engine ? engine->scene().template FindObjectOfType<T>(true) : nullptr;
        if (!found) {
            if constexpr (LogWhenMissing) Log::Error(std::string(T::kClassName) + " Null Val : ");
            return nullptr;
        }
        instance_.Reset(found);
        return found;
    }

  protected:
    static void SetInstance(T* t) { instance_.Reset(t); }

  private:
    static inline Ref<T> instance_;
};

}  // namespace rt
