#pragma once
#include <string>
#include <vector>

#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"

namespace rt {

class MeshRenderer;

// Makes its object's primitive see-through while it stands between the camera and one of the
// objects it watches, so scenery never hides what the player must see; opaque again once the
// view is clear. A watched object is seen at a few heights above its position (feet, middle,
// head): the primitive fades when the line from the camera to any of them crosses what is
// drawn of it. The fade runs on real time, so it still follows the camera in a paused game.
class OccluderFade : public Component {
  public:
    std::vector<std::string> watchTags;
    std::vector<float> watchHeights{0.05f, 0.9f, 1.7f};
    float fadedAlpha = 0.3f;
    float fadeSeconds = 0.15f;  // from opaque to faded, and back

    void Start() override;
    void LateUpdate() override;

    // The last LateUpdate found the primitive between the camera and a watched object.
    bool occluding() const { return occluding_; }

    // Whether the segment from `from` to `to` (world) crosses the primitive's drawn volume.
    static bool Blocks(const MeshRenderer& renderer, Vector3 from, Vector3 to);

  private:
    bool AnyBlocked(Vector3 camera) const;

    MeshRenderer* renderer_ = nullptr;
    float opaqueAlpha_ = 1.0f;
    bool occluding_ = false;
};

}  // namespace rt
