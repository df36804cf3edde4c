#pragma once
#include <string>

#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"

// The energy-wind projectile: flies straight ahead along its own forward axis and vanishes
// after its range or when it strikes an arena wall.
class WindCtrl : public rt::Component {
  public:
    std::string Explosion;
    int32_t Type = 0;

    void Start() override;
    void Update() override;
    void RemoveBullet();
    rt::Routine DestroyBullet();

    static constexpr float kSpeed = 2.0f;
    static constexpr float kRangeSqr = 20.0f;

  private:
    float speed = kSpeed;
    float rangeSqr = kRangeSqr;
    float reserved = 10.0f;
    rt::Transform* selfTransform = nullptr;
    rt::Vector3 spawnPosition{0.0f};
    bool removing_ = false;
};
