/*
 * Adds a child sphere at start when the debug switch is on, and does nothing otherwise.
 */
#include "game/fighter/MyGizmos.h"

#include "runtime/render/MeshRenderer.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/Config.h"

void MyGizmos::Start() {
    if (!engine().config().GetBool("debug.gizmos")) return;
    rt::GameObject& marker = scene().CreateObject("Gizmo", &transform());
    auto& mesh = marker.AddComponent<rt::MeshRenderer>();
    mesh.shape = rt::MeshShape::Sphere;
    // The size is a diameter: a radius of 0.2 gives 0.4 along each axis.
    mesh.size = rt::Vector3(_raduis * 2.0f);
    mesh.color = _color;
}
