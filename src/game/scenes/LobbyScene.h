#pragma once
#include "runtime/scene/Scene.h"

// The lobby scene "Login": the settings record, the camera with the audio listener, the lobby
// canvas "Lobby" with every widget LoginRoom works on, the native close hook and, last, the
// dialogs.
void BuildLobbyScene(rt::Scene& scene);
