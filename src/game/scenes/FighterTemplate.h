#pragma once
#include "runtime/core/Color.h"
#include "runtime/scene/Engine.h"

// Builds a fighter: the root with its status, move set, locomotion, controller and animator,
// the skeleton as child 0 and the drawn body as child 1.
namespace fightertemplate {

enum class Side { Player, Enemy };

rt::GameObject& Build(rt::Scene& scene, Side side, rt::Vector3 position, rt::Quaternion rotation);
// The energy-wind projectile.
rt::GameObject& BuildEnergyWind(rt::Scene& scene, rt::Vector3 position, rt::Quaternion rotation);
// The layer table the fighters and the wind rely on.
void ConfigureLayers(rt::Scene& scene);
void Register(rt::Engine& engine);

// Colours of an owned fighter and of the opponent (or a network copy).
inline constexpr rt::Color kOwnColor{0.90f, 0.45f, 0.18f, 1.0f};
inline constexpr rt::Color kOtherColor{0.22f, 0.45f, 0.90f, 1.0f};

}  // namespace fightertemplate
