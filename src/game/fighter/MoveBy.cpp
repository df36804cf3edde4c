/*
 * Start hands the whole slide to the tweener; nothing runs per frame.
 */
#include "game/fighter/MoveBy.h"

#include "runtime/animation/Tween.h"

void MoveBy::Start() { rt::Tween::MoveBy(gameObject(), {2.0f, 0.0f, 0.0f}, 5.0f, 1.0f); }
