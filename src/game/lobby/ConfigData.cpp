/*
 * Numbers instances as they awake; number 0 becomes the singleton. The count is never lowered
 * here, so later instances don't take over.
 */
#include "game/lobby/ConfigData.h"

#include "runtime/scene/Scene.h"

int ConfigData::instanceCount = 0;

void ConfigData::Awake() {
    instanceIndex = instanceCount;
    instanceCount += 1;
    if (instanceIndex == 0) {
        scene().DontDestroyOnLoad(gameObject());
        SetInstance(this);
    } else {
        scene().Destroy(gameObject());
    }
}

void ConfigData::Start() { config_ID = "guest"; }
