/*
 * Turns a text script into a list of events sorted by frame, then plays them into the engine's
 * input one frame at a time. Parsing checks the syntax, names and ranges it knows and rejects the
 * whole script at the first bad line. Feeding keeps a cursor into the sorted list that only moves
 * forward, so it should be called once in each engine frame, after the frame count has advanced.
 * Click targets are looked up only while feeding, so a missing one is recorded as a problem and
 * does not stop the replay.
 */
#include "runtime/frame/InputScript.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "runtime/core/TextFile.h"
#include "runtime/input/AxisSmoother.h"
#include "runtime/input/Clipboard.h"
#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/Widget.h"

namespace rt {
namespace {

// The whole string must be consumed, so "1.5x" fails. strtof also accepts "nan" and "inf" and
// overflows to infinity, which the finite check refuses. `out` may be overwritten even on failure.
bool ParseFloat(const std::string& s, float& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtof(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(out);
}

// An out-of-range number is clamped by strtoll and still succeeds, so the button and finger range
// checks are what refuse it there.
bool ParseInt(const std::string& s, long long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtoll(s.c_str(), &end, 10);
    return end == s.c_str() + s.size();
}

// Takes what is left of the line without its leading blanks. Inner and trailing blanks stay, since
// they may belong to typed text.
std::string Rest(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    const size_t first = rest.find_first_not_of(" \t");
    return first == std::string::npos ? "" : rest.substr(first);
}

}  // namespace

// Replaces the events and rewinds the cursor, but leaves the start frame and the recorded problems
// as they were.
bool InputScript::Parse(const std::string& text, std::string* error) {
    events_.clear();
    next_ = 0;
    std::istringstream lines(text);
    std::string raw;
    int lineNo = 0;
    // Clears the events already read, so a failed parse leaves an empty script and not its first
    // half. The message quotes `raw`, the line with its comment still on it.
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why + " (\"" + raw + "\")";
        events_.clear();
        return false;
    };
    while (std::getline(lines, raw)) {
        ++lineNo;
        // getline splits at '\n' only, so a file with Windows line ends leaves a '\r' that would
        // become part of typed text.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string line = raw;
        // Text may itself contain '#', so "12 text #1" must keep it. On such lines only a '#' in
        // first position makes a comment; on the others everything from '#' on is cut.
        const bool isText = line.find(" text ") != std::string::npos ||
                            line.find(" clipboard ") != std::string::npos;
        if (!isText) {
            if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        } else if (const size_t first = line.find_first_not_of(" \t");
                   first != std::string::npos && line[first] == '#') {
            continue;
        }
        std::istringstream in(line);
        std::string frameText;
        if (!(in >> frameText)) continue;  // blank or comment
        long long frame = 0;
        if (!ParseInt(frameText, frame) || frame < 0)
            return fail("the frame must be a whole number of 0 or more");
        Event e;
        e.frame = static_cast<uint64_t>(frame);
        e.line = lineNo;
        if (!(in >> e.verb)) return fail("a verb must follow the frame");
        std::string a, b, c, d;
        if (e.verb == "key") {
            if (!(in >> e.action >> e.name) ||
                (e.action != "down" && e.action != "up" && e.action != "repeat"))
                return fail("expected: key down|up|repeat <name>");
            std::transform(e.name.begin(), e.name.end(), e.name.begin(), ::tolower);
            // The keys whose names are two words ("left ctrl", "keypad enter").
            static const char* const kTwoWords[] = {
                "left ctrl", "right ctrl", "left shift",   "right shift", "left alt", "right alt",
                "left gui",  "right gui",  "keypad enter", "page up",     "page down"};
            // A second word belongs to the name only if the pair is in the table. Otherwise the
            // stream goes back to this mark, so "key down a b" is refused later for its stray "b".
            // With no second word, the failed read leaves the name as it is.
            const std::streampos mark = in.tellg();
            std::string second;
            if (in >> second) {
                std::transform(second.begin(), second.end(), second.begin(), ::tolower);
                const std::string joined = e.name + " " + second;
                if (std::find(std::begin(kTwoWords), std::end(kTwoWords), joined) !=
                    std::end(kTwoWords)) {
                    e.name = joined;
                } else {
                    // Reading the last word sets the end-of-file flag, and a failed state would
                    // make the seek do nothing, so the state is cleared first.
                    in.clear();
                    in.seekg(mark);
                }
            }
        } else if (e.verb == "button") {
            long long code = 0;
            if (!(in >> e.action >> a) || (e.action != "down" && e.action != "up") ||
                !ParseInt(a, code))
                return fail("expected: button down|up <code>");
            // Compared as a long long, before the cast below could cut a huge code down to one
            // that looks valid.
            if (code < Input::kFirstGamepadCode ||
                code >= Input::kFirstGamepadCode + Input::kGamepadButtons)
                return fail("gamepad codes run from 330 to 349");
            e.number = static_cast<int>(code);
        } else if (e.verb == "axis") {
            // The triggers' names are two words, so the value is the last word and the name
            // is all before it.
            std::istringstream words(Rest(in));
            std::vector<std::string> parts;
            for (std::string w; words >> w;) parts.push_back(std::move(w));
            if (parts.size() < 2 || !ParseFloat(parts.back(), e.value))
                return fail("expected: axis <name> <value>");
            // Joins every word but the last with single spaces: "Left Trigger 0.5" gives the name
            // "Left Trigger" and the value 0.5. Unlike key names, axis names keep their case and
            // must match exactly.
            for (size_t i = 0; i + 1 < parts.size(); ++i) e.name += (i ? " " : "") + parts[i];
            if (std::find(AxisSmoother::kAxes.begin(), AxisSmoother::kAxes.end(), e.name) ==
                AxisSmoother::kAxes.end())
                return fail("axis names are Horizontal, Vertical, Left Trigger, Right Trigger");
            if (e.value < -1.0f || e.value > 1.0f) return fail("axis values run from -1 to 1");
        } else if (e.verb == "touch") {
            long long finger = 0;
            if (!(in >> e.action >> a >> b >> c) ||
                (e.action != "begin" && e.action != "move" && e.action != "end") ||
                !ParseInt(a, finger) || !ParseFloat(b, e.point.x) || !ParseFloat(c, e.point.y) ||
                finger < 0 || finger > 9)
                return fail("expected: touch begin|move|end <finger 0..9> <x> <y>");
            e.number = static_cast<int>(finger);
        } else if (e.verb == "pointer") {
            if (!(in >> e.action >> a >> b) ||
                (e.action != "down" && e.action != "up" && e.action != "move") ||
                !ParseFloat(a, e.point.x) || !ParseFloat(b, e.point.y))
                return fail("expected: pointer down|up|move <x> <y>");
        } else if (e.verb == "click") {
            // The path takes the rest of the line, so object names may contain spaces.
            e.name = Rest(in);
            if (e.name.empty()) return fail("expected: click <object path>");
        } else if (e.verb == "text" || e.verb == "clipboard") {
            e.name = Rest(in);
            if (e.name.empty()) return fail("expected: " + e.verb + " <characters>");
        } else {
            return fail("unknown verb \"" + e.verb + "\"");
        }
        // The three verbs left out here take the whole rest of the line as their argument. For the
        // others, a leftover word is an error, so a mistyped line is not half obeyed.
        if (e.verb != "click" && e.verb != "text" && e.verb != "clipboard" && (in >> d))
            return fail("unexpected \"" + d + "\" at the end");
        events_.push_back(std::move(e));
    }
    // Feed walks the list once and needs it in frame order, though the file may list frames in any
    // order. The sort must be stable: a key's down and up on the same frame have to stay in the
    // order written.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const Event& x, const Event& y) { return x.frame < y.frame; });
    return true;
}

bool InputScript::LoadFile(const std::string& path, std::string* error) {
    std::string text;
    if (!ReadTextFile(path, text)) {
        if (error) *error = "cannot read the input file " + path;
        return false;
    }
    if (!Parse(text, error)) {
        if (error) *error = path + ": " + *error;
        return false;
    }
    return true;
}

void InputScript::Feed(Engine& engine) {
    Input& input = engine.input();
    // Script frames count from 0, the first frame the engine steps (or the one started at).
    if (engine.time().frameCount < start_ + 1) return;
    // The check above keeps this unsigned subtraction from wrapping. With a start of 10, engine
    // frame count 11 is script frame 0. Events for frames already passed are then skipped, not fed
    // late.
    const uint64_t frame = engine.time().frameCount - 1 - start_;
    while (next_ < events_.size() && events_[next_].frame < frame) ++next_;  // frames already gone
    // The cursor moves past each event as it is fed, so a second call in the same frame feeds
    // nothing again.
    for (; next_ < events_.size() && events_[next_].frame == frame; ++next_) {
        const Event& e = events_[next_];
        if (e.verb == "key") {
            if (e.action == "repeat") {
                input.FeedKeyRepeat(e.name);
            } else {
                input.FeedKey(e.name, e.action == "down");
            }
        } else if (e.verb == "button") {
            input.FeedButton(e.number, e.action == "down");
        } else if (e.verb == "axis") {
            input.FeedAxis(e.name, e.value);
        } else if (e.verb == "touch") {
            const TouchPhase phase = e.action == "begin"  ? TouchPhase::Began
                                     : e.action == "move" ? TouchPhase::Moved
                                                          : TouchPhase::Ended;
            input.FeedTouch(e.number, phase, e.point);
        } else if (e.verb == "pointer") {
            const auto type = e.action == "down" ? PointerEvent::Type::Down
                              : e.action == "up" ? PointerEvent::Type::Up
                                                 : PointerEvent::Type::Move;
            input.FeedPointer(type, e.point);
        } else if (e.verb == "text") {
            input.FeedText(e.name);
        } else if (e.verb == "clipboard") {
            Clipboard::Set(e.name);
        } else if (e.verb == "click") {
            // Looked up now and not while parsing, since the object may only come into being
            // during the run. An inactive object, or one without a Widget, counts as not there.
            GameObject* target = engine.scene().Find(e.name);
            Widget* w = target ? target->GetComponent<Widget>() : nullptr;
            if (!w || !target->activeInHierarchy()) {
                problems_.push_back("line " + std::to_string(e.line) + ": no visible widget at " +
                                    e.name);
                continue;
            }
            const Vector2 at = w->ScreenRect().Center();
            // The pointer moves to the widget's center first, so the press and release happen
            // where it already is. All three events are fed in this one frame.
            input.FeedPointer(PointerEvent::Type::Move, at);
            input.FeedPointer(PointerEvent::Type::Down, at);
            input.FeedPointer(PointerEvent::Type::Up, at);
        }
    }
}

}  // namespace rt
