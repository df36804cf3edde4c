/*
 * Forwards creation straight to the given scene, so without an override no peer is told and the
 * group is ignored.
 */
#include "runtime/net/Network.h"

#include "runtime/scene/Scene.h"

namespace rt {

GameObject* Network::Instantiate(Scene& scene, std::string_view templateName, Vector3 position,
                                 Quaternion rotation, int /*group*/) {
    return scene.Instantiate(templateName, position, rotation);
}

}  // namespace rt
