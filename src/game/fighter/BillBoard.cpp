/*
 * Copies the camera's rotation each frame; with no tagged camera the object stays as it is.
 */
#include "game/fighter/BillBoard.h"

#include "runtime/scene/Scene.h"

void BillBoard::Update() {
    if (rt::GameObject* cam = scene().FindWithTag("MainCamera"))
        transform().SetRotation(cam->transform().rotation());
}
