#pragma once
#include <nlohmann/json.hpp>

#include "runtime/scene/Engine.h"

// The report's "ui" section: what a player could read and press right now. Every label,
// button, text field, toggle and drop-down on an active object, in the scene's order, by object
// path ("Lobby/Version"), with its kind, text, whether it is visible (enabled and on the
// screen) and whether it is interactable; the HUD's clock as kind "hudLabel"; and the open
// dialog with its title and message.
// A password field's text is masked as the field shows it.
nlohmann::json BuildUiReport(rt::Engine& engine);
