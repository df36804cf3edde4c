#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/MathTypes.h"

namespace rt {

class Engine;

// A scripted input file: one event per line, "<frame> <verb> <args...>", '#' starts a comment.
//   key down|up|repeat <name>     button down|up <code 330..349>     axis <name> <value>
//   touch begin|move|end <finger> <x> <y>     pointer down|up|move <x> <y>
//   text <characters...>          click <object path>                clipboard <characters...>
// "key repeat" is the keyboard's own repeat of a held key; "clipboard" puts text on the
// clipboard, as another program would.
// Coordinates are pixels with the origin at the bottom-left. "click" presses and releases the
// widget at that path through the pointer, in the same frame. The same file replays the same
// events on the same frames.
class InputScript {
  public:
    struct Event {
        uint64_t frame = 0;
        int line = 0;
        std::string verb;
        std::string action;  // down, up, begin, move, end
        std::string name;    // key or axis name, object path, text
        int number = 0;      // button code or finger
        float value = 0.0f;
        Vector2 point{0.0f};
    };

    // False with `error` naming the line on a bad line.
    bool Parse(const std::string& text, std::string* error);
    bool LoadFile(const std::string& path, std::string* error);

    // Feeds the events of the engine's current frame into its input layer.
    void Feed(Engine& engine);
    // Script frame 0 is the engine's frame `frame` (counted from 0), not its first one.
    void StartAt(uint64_t frame) { start_ = frame; }
    const std::vector<Event>& events() const { return events_; }
    // Problems met while feeding (a click on an object that is not there), one line each.
    const std::vector<std::string>& problems() const { return problems_; }

  private:
    std::vector<Event> events_;
    size_t next_ = 0;
    uint64_t start_ = 0;
    std::vector<std::string> problems_;
};

}  // namespace rt
