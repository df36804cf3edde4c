#pragma once
#include <btBulletCollisionCommon.h>

#include "runtime/core/MathTypes.h"

// Conversions between the runtime's glm types and Bullet's. Bullet here is single precision,
// so these are plain copies.
namespace rt {

inline btVector3 ToBt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline Vector3 FromBt(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternion FromBt(const btQuaternion& q) { return Quaternion(q.w(), q.x(), q.y(), q.z()); }

}  // namespace rt
