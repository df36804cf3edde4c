#include "runtime/physics/PhysicsWorld.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "runtime/physics/BulletMath.h"
#include "runtime/physics/CharacterController.h"
#include "runtime/physics/Collider.h"
#include "runtime/physics/Collision.h"
#include "runtime/physics/PhysicsProxies.h"
#include "runtime/physics/Rigidbody.h"

namespace rt {
namespace {

// The project's named layers; the rest stay unnamed but usable by number.
constexpr std::array<std::string_view, PhysicsWorld::kMaxLayers> kLayerNames = {
    "Default", "",       "",         "",          "",       "UI",    "",
    "",        "Ground", "EnemyHit", "PlayerHit", "Player", "Enemy", "EnergyWind",
};

// Solid pairs closer than this still count as touching, so a body resting on the floor does
// not start a new collision every time the solver lets it hover a hair above.
constexpr float kTouchSlop = 0.01f;
// The longest cast we do; an infinite distance would make Bullet's ray AABB useless.
constexpr float kMaxCastDistance = 1.0e5f;

int ClampLayer(int layer) { return (layer >= 0 && layer < PhysicsWorld::kMaxLayers) ? layer : 0; }

// World position, rotation and lossy scale in one walk up the hierarchy, composed the way
// Transform composes them.
void WorldPose(const Transform& t, Vector3& pos, Quaternion& rot, Vector3& scale) {
    pos = t.localPosition();
    rot = t.localRotation();
    scale = t.localScale();
    for (const Transform* p = t.parent(); p; p = p->parent()) {
        pos = p->localRotation() * (pos * p->localScale()) + p->localPosition();
        rot = p->localRotation() * rot;
        scale = p->localScale() * scale;
    }
}

const FilterInfo* InfoOf(const btCollisionObject* object) {
    switch (static_cast<ProxyKind>(object->getUserIndex())) {
        case ProxyKind::Collider:
            return &static_cast<const ColliderProxy*>(object->getUserPointer())->filter;
        case ProxyKind::Rigidbody:
            return &static_cast<const RigidbodyProxy*>(object->getUserPointer())->filter;
    }
    return nullptr;
}

bool SameFilter(const FilterInfo& a, const FilterInfo& b) {
    return a.body == b.body && a.layer == b.layer && a.trigger == b.trigger &&
           a.dynamic == b.dynamic;
}

template <class Fn>
void DeliverTo(GameObject& object, Fn&& fn) {
    if (object.destroyed() || !object.activeInHierarchy()) return;
    // Index loop: a handler may add components.
    const auto& components = object.components();
    for (size_t i = 0; i < components.size(); ++i) {
        Component& c = *components[i];
        if (c.enabled()) fn(c);
        if (object.destroyed() || !object.activeInHierarchy()) return;
    }
}

struct PairFilter : btOverlapFilterCallback {
    const PhysicsWorld* world = nullptr;

    // Decides which pairs Bullet's narrowphase looks at at all: never two colliders of one
    // body, never layers switched off, and two solids only when one is simulated (static and
    // controller-moved solids meet through sweeps, not contacts).
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const FilterInfo* a = InfoOf(static_cast<const btCollisionObject*>(p0->m_clientObject));
        const FilterInfo* b = InfoOf(static_cast<const btCollisionObject*>(p1->m_clientObject));
        if (!a || !b || a->body == b->body || !world->LayersCollide(a->layer, b->layer))
            return false;
        return a->trigger || b->trigger || a->dynamic || b->dynamic;
    }
};

struct RayCallback : btCollisionWorld::ClosestRayResultCallback {
    RayCallback(const btVector3& from, const btVector3& to, uint32_t mask, bool triggers)
        : ClosestRayResultCallback(from, to), layerMask(mask), includeTriggers(triggers) {
        // Bullet's default ray cast against round shapes stops millimetres short; GJK is exact.
        m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const FilterInfo* info =
            InfoOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!info || (info->trigger && !includeTriggers)) return false;
        return ((layerMask >> info->layer) & 1u) != 0;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r,
                             bool normalInWorldSpace) override {
        // Bullet reports only hits nearer than the best so far, so the last one wins.
        childIndex = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }

    uint32_t layerMask;
    bool includeTriggers;
    int childIndex = -1;
};

// A vertical capsule: the segment center +- halfSegment along y, inflated by radius.
struct UprightCapsule {
    Vector3 center;
    float radius;
    float halfSegment;
};

// Sweeps capsule `a` by `d` against the resting capsule `b`: the earliest fraction of `d` at
// which they touch, and the contact normal pointing from b toward a. Controllers meet each
// other on every step of a clinch, and Bullet's GJK handles two parallel segments badly (about
// 2 us a cast); with both axes vertical the distance has a closed form. It is convex in t,
// piecewise the root of a quadratic between the moments the segments' heights start or stop
// overlapping.
bool SweepUprightCapsules(const UprightCapsule& a, Vector3 d, const UprightCapsule& b,
                          float& fraction, Vector3& normal, Vector3& point) {
    const float reach = a.radius + b.radius;
    const float overlapHeight = a.halfSegment + b.halfSegment;
    const Vector2 p0(a.center.x - b.center.x, a.center.z - b.center.z);
    const Vector2 dp(d.x, d.z);
    const float s0 = a.center.y - b.center.y;
    const float length = glm::length(d);

    // The shortest vector from b's segment to a's at time t.
    auto separation = [&](float t) {
        const Vector2 p = p0 + dp * t;
        const float s = s0 + d.y * t;
        const float gap = std::max(0.0f, std::abs(s) - overlapHeight);
        return Vector3(p.x, gap > 0.0f ? std::copysign(gap, s) : 0.0f, p.y);
    };
    auto finish = [&](float t, Vector3 sep) {
        const float len = glm::length(sep);
        normal = len > 1e-6f ? sep / len : -d / length;
        fraction = t;
        const Vector3 ca = a.center + d * t;
        const float s = ca.y - b.center.y;
        float y;  // height of a's closest point on its axis
        if (std::abs(s) > overlapHeight) {
            y = s > 0.0f ? ca.y - a.halfSegment : ca.y + a.halfSegment;
        } else {
            y = 0.5f * (std::max(ca.y - a.halfSegment, b.center.y - b.halfSegment) +
                        std::min(ca.y + a.halfSegment, b.center.y + b.halfSegment));
        }
        point = Vector3(ca.x, y, ca.z) - normal * a.radius;
        return true;
    };

    const Vector3 start = separation(0.0f);
    if (glm::length(start) <= reach) {
        // Already touching: it blocks only what moves further in, as the other casts do.
        // Two capsules on one spot have no "in": every way is a way apart, so let the move
        // go and let the next sweep find a normal. Blocking here would lock both for good.
        const float len = glm::length(start);
        if (len <= 1e-6f) return false;
        const Vector3 n = start / len;
        if (glm::dot(d, n) >= -1e-3f * length) return false;
        return finish(0.0f, start);
    }

    // The moments the heights start or stop overlapping split [0, 1] into at most 3 pieces.
    std::array<float, 4> cuts = {0.0f, 1.0f, 1.0f, 1.0f};
    int count = 1;
    if (std::abs(d.y) > 1e-9f) {
        float first = (overlapHeight - s0) / d.y;
        float second = (-overlapHeight - s0) / d.y;
        if (second < first) std::swap(first, second);
        for (float t : {first, second}) {
            if (t > 0.0f && t < 1.0f) cuts[static_cast<size_t>(count++)] = t;
        }
    }
    cuts[static_cast<size_t>(count++)] = 1.0f;
    for (int i = 0; i + 1 < count; ++i) {
        const float t0 = cuts[static_cast<size_t>(i)];
        const float t1 = cuts[static_cast<size_t>(i) + 1];
        const float mid = s0 + d.y * 0.5f * (t0 + t1);
        // Vertical gap on this piece: k0 + k1 t (zero while the heights overlap).
        float k0 = 0.0f, k1 = 0.0f;
        if (std::abs(mid) > overlapHeight) {
            const float sign = mid > 0.0f ? 1.0f : -1.0f;
            k0 = sign * s0 - overlapHeight;
            k1 = sign * d.y;
        }
        const float qa = glm::dot(dp, dp) + k1 * k1;
        const float qb = 2.0f * (glm::dot(p0, dp) + k0 * k1);
        const float qc = glm::dot(p0, p0) + k0 * k0 - reach * reach;
        if (qa < 1e-12f) continue;
        const float disc = qb * qb - 4.0f * qa * qc;
        if (disc < 0.0f) continue;
        const float t = (-qb - std::sqrt(disc)) / (2.0f * qa);
        if (t >= t0 - 1e-6f && t <= t1 + 1e-6f) {
            const float tc = std::clamp(t, 0.0f, 1.0f);
            return finish(tc, separation(tc));
        }
    }
    return false;
}

struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
    static constexpr int kMaxControllers = 8;

    SweepCallback(const btVector3& from, const btVector3& to, const PhysicsWorld& w,
                  const FilterInfo& self)
        : ClosestConvexResultCallback(from, to), world(&w), selfInfo(&self), direction(to - from) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const FilterInfo* info = InfoOf(object);
        if (!info || info->trigger || info->body == selfInfo->body ||
            !world->LayersCollide(selfInfo->layer, info->layer)) {
            return false;
        }
        // Other controllers are swept in closed form afterwards.
        if (static_cast<ProxyKind>(object->getUserIndex()) == ProxyKind::Collider &&
            controllerCount < kMaxControllers) {
            const auto* p = static_cast<const ColliderProxy*>(object->getUserPointer());
            if (p->controller) {
                controllers[controllerCount++] = p;
                return false;
            }
        }
        return true;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r,
                             bool normalInWorldSpace) override {
        const btVector3 n =
            normalInWorldSpace
                ? r.m_hitNormalLocal
                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // A surface we are moving away from or along never blocks: that is what lets a capsule
        // resting on the floor or against a wall slide, and one that ended up overlapping get
        // out. The tolerance swallows the rounding a slide direction and a contact normal carry.
        if (n.dot(direction) >= -1e-3f * direction.length()) return btScalar(1);
        childIndex = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }

    const PhysicsWorld* world;
    const FilterInfo* selfInfo;
    btVector3 direction;
    int childIndex = -1;
    mutable const ColliderProxy* controllers[kMaxControllers] = {};
    mutable int controllerCount = 0;
};

struct Pair {
    Collider* a = nullptr;  // the one created first
    Collider* b = nullptr;
    uint64_t serialA = 0;
    uint64_t serialB = 0;
    bool trigger = false;
    Vector3 point{0.0f};
    Vector3 normal{0.0f};  // from b toward a

    bool operator<(const Pair& o) const {
        if (serialA != o.serialA) return serialA < o.serialA;
        if (serialB != o.serialB) return serialB < o.serialB;
        return trigger < o.trigger;
    }
    bool SameKey(const Pair& o) const {
        return serialA == o.serialA && serialB == o.serialB && trigger == o.trigger;
    }
};

bool Dying(const Collider* a, const Collider* b) {
    return a->gameObject().destroyed() || b->gameObject().destroyed();
}

}  // namespace

struct PhysicsWorld::Impl {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    PairFilter filter;

    std::vector<Collider*> colliders;  // creation order
    std::vector<Rigidbody*> rigidbodies;
    std::vector<const GameObject*>
        bodies;  // objects with a controller or rigid body, once per component
    // Shapes replaced this sync, kept until the compounds that used them are rebuilt.
    std::vector<std::unique_ptr<btCollisionShape>> retired;

    // Reused step after step so a step allocates nothing once warmed up.
    std::vector<Pair> previous;
    std::vector<Pair> current;
    std::vector<Pair> exits;
    std::vector<Pair> enters;
    std::vector<Pair> stays;
    std::vector<Pair> dying;  // pairs kept, silent, until their destroyed side is flushed

    std::array<uint32_t, kMaxLayers> layerMatrix;
    uint64_t nextSerial = 1;
    uint64_t bodiesVersion = 1;  // bumped whenever `bodies` changes
    bool filterDirty = false;
    bool stepping = false;
};

PhysicsWorld::PhysicsWorld(Scene& /*scene*/) : impl_(std::make_unique<Impl>()) {
    impl_->layerMatrix.fill(kAllLayers);
    impl_->filter.world = this;
    impl_->world.getPairCache()->setOverlapFilterCallback(&impl_->filter);
    impl_->world.setGravity(ToBt(gravity_));
    // Static colliders sleep and have their bounds updated only when they move.
    impl_->world.setForceUpdateAllAabbs(false);
    impl_->previous.reserve(64);
    impl_->current.reserve(64);
}

PhysicsWorld::~PhysicsWorld() {
    // The scene frees its systems before its objects: let go of every collider and body now so
    // their destructors find no world.
    for (Collider* c : impl_->colliders) {
        RemoveStandalone(*c->proxy_);
        c->proxy_->world = nullptr;
        c->proxy_->host = nullptr;
    }
    for (Rigidbody* rb : impl_->rigidbodies) {
        RemoveRigid(*rb->proxy_);
        rb->proxy_->world = nullptr;
        rb->proxy_->hosted.clear();
    }
}

PhysicsWorld& PhysicsWorld::Of(Scene& scene) {
    if (auto* w = scene.GetSystem<PhysicsWorld>()) return *w;
    return scene.AddSystem<PhysicsWorld>(scene);
}

int PhysicsWorld::LayerIndex(std::string_view name) {
    if (name.empty()) return -1;
    for (int i = 0; i < kMaxLayers; ++i) {
        if (kLayerNames[static_cast<size_t>(i)] == name) return i;
    }
    return -1;
}

std::string PhysicsWorld::LayerName(int layer) {
    if (layer < 0 || layer >= kMaxLayers) return {};
    return std::string(kLayerNames[static_cast<size_t>(layer)]);
}

uint32_t PhysicsWorld::LayerMask(std::initializer_list<std::string_view> names) {
    uint32_t mask = 0;
    for (std::string_view n : names) {
        const int i = LayerIndex(n);
        if (i >= 0) mask |= 1u << i;
    }
    return mask;
}

void PhysicsWorld::SetLayerCollision(int a, int b, bool collide) {
    if (a < 0 || a >= kMaxLayers || b < 0 || b >= kMaxLayers) return;
    auto& m = impl_->layerMatrix;
    const uint32_t before = m[static_cast<size_t>(a)];
    if (collide) {
        m[static_cast<size_t>(a)] |= 1u << b;
        m[static_cast<size_t>(b)] |= 1u << a;
    } else {
        m[static_cast<size_t>(a)] &= ~(1u << b);
        m[static_cast<size_t>(b)] &= ~(1u << a);
    }
    // Bullet asks the pair filter only when a pair first appears; existing pairs must be
    // dropped and found again under the new table.
    if (m[static_cast<size_t>(a)] != before) impl_->filterDirty = true;
}

bool PhysicsWorld::LayersCollide(int a, int b) const {
    return ((impl_->layerMatrix[static_cast<size_t>(ClampLayer(a))] >> ClampLayer(b)) & 1u) != 0;
}

void PhysicsWorld::SetGravity(Vector3 g) {
    gravity_ = g;
    impl_->world.setGravity(ToBt(g));
    // Bullet passes the new gravity on to awake bodies only; sleeping ones would wake with the old.
    for (Rigidbody* rb : impl_->rigidbodies) {
        RigidbodyProxy& p = *rb->proxy_;
        if (p.body && !p.appliedKinematic)
            p.body->setGravity(p.appliedGravity ? ToBt(g) : btVector3(0, 0, 0));
    }
}

// --- registration ---------------------------------------------------------------------------

void PhysicsWorld::Register(Collider& collider) {
    ColliderProxy& p = *collider.proxy_;
    p.world = this;
    p.serial = impl_->nextSerial++;
    p.object.setUserPointer(&p);
    p.object.setUserIndex(static_cast<int>(ProxyKind::Collider));
    impl_->colliders.push_back(&collider);
    if (dynamic_cast<CharacterController*>(&collider)) {
        p.controller = true;
        impl_->bodies.push_back(&collider.gameObject());
        ++impl_->bodiesVersion;
    }
}

void PhysicsWorld::Unregister(Collider& collider) {
    // Runs from ~Collider: only the proxy may be touched, the rest of the object is gone.
    ColliderProxy& p = *collider.proxy_;
    RemoveStandalone(p);
    if (p.host) {
        // Its shape is about to be freed while the host's compound still points at it: take
        // the body out of Bullet until the next sync rebuilds the compound.
        RigidbodyProxy& host = *p.host->proxy_;
        RemoveRigid(host);
        host.hosted.clear();
        p.host = nullptr;
    }
    auto& list = impl_->colliders;
    list.erase(std::remove(list.begin(), list.end(), &collider), list.end());
    PurgePairs(collider);
    p.world = nullptr;
}

void PhysicsWorld::Register(Rigidbody& body) {
    RigidbodyProxy& p = *body.proxy_;
    p.world = this;
    impl_->rigidbodies.push_back(&body);
    impl_->bodies.push_back(&body.gameObject());
    ++impl_->bodiesVersion;
}

void PhysicsWorld::Unregister(Rigidbody& body) {
    RigidbodyProxy& p = *body.proxy_;
    RemoveRigid(p);
    for (Collider* c : impl_->colliders) {
        if (c->proxy_->host == &body) c->proxy_->host = nullptr;
    }
    auto& list = impl_->rigidbodies;
    list.erase(std::remove(list.begin(), list.end(), &body), list.end());
    RemoveBody(body.gameObject());
    p.body.reset();
    p.compound.reset();
    p.world = nullptr;
}

void PhysicsWorld::RemoveBody(const GameObject& object) {
    auto& b = impl_->bodies;
    auto it = std::find(b.begin(), b.end(), &object);
    if (it != b.end()) b.erase(it);
    ++impl_->bodiesVersion;
}

GameObject* PhysicsWorld::FindBody(const GameObject& object) const {
    const auto& bodies = impl_->bodies;
    for (const Transform* t = &object.transform(); t; t = t->parent()) {
        const GameObject* o = &t->gameObject();
        if (std::find(bodies.begin(), bodies.end(), o) != bodies.end())
            return const_cast<GameObject*>(o);
    }
    return nullptr;
}

void PhysicsWorld::OnObjectDestroyed(GameObject& object) {
    // Out of Bullet before the components' OnDestroy runs, so nothing they cast hits it. Every
    // trigger pair it was in ends here, whichever phase destroyed it: the partner hears
    // OnTriggerExit now, while the dying collider can still be named. The steps in between
    // kept the pair but reported nothing of it.
    Impl& im = *impl_;
    std::vector<Pair> ending;  // local: an exit handler may destroy and flush more
    for (const auto& c : object.components()) {
        if (auto* collider = dynamic_cast<Collider*>(c.get())) {
            RemoveStandalone(*collider->proxy_);
            collider->proxy_->participating = false;
            for (const Pair& p : im.previous) {
                if (p.trigger && (p.a == collider || p.b == collider)) ending.push_back(p);
            }
            PurgePairs(*collider);
        } else if (auto* rb = dynamic_cast<Rigidbody*>(c.get())) {
            RemoveRigid(*rb->proxy_);
        }
    }
    std::sort(ending.begin(), ending.end());
    // The dying side is skipped by DeliverTo: only partners still in play hear.
    for (const Pair& e : ending) {
        DeliverTo(e.a->gameObject(), [&](Component& c) { c.OnTriggerExit(*e.b); });
        DeliverTo(e.b->gameObject(), [&](Component& c) { c.OnTriggerExit(*e.a); });
    }
}

void PhysicsWorld::PurgePairs(const Collider& collider) {
    auto& prev = impl_->previous;
    prev.erase(std::remove_if(prev.begin(), prev.end(),
                              [&](const Pair& p) { return p.a == &collider || p.b == &collider; }),
               prev.end());
}

// --- sync -----------------------------------------------------------------------------------

void PhysicsWorld::RemoveStandalone(ColliderProxy& p) {
    if (!p.inWorld) return;
    impl_->world.removeCollisionObject(&p.object);
    p.inWorld = false;
}

void PhysicsWorld::RemoveRigid(RigidbodyProxy& p) {
    if (!p.inWorld) return;
    impl_->world.removeRigidBody(p.body.get());
    p.inWorld = false;
}

void PhysicsWorld::SyncTransforms() { Sync(false); }

void PhysicsWorld::Sync(bool solidsOnly) {
    Impl& im = *impl_;
    for (Rigidbody* rb : im.rigidbodies) {
        rb->proxy_->candidate = rb->isActiveAndEnabled();
        rb->proxy_->gather.clear();
    }
    if (im.filterDirty) {
        // A new layer table changes which pairs exist: every sleeping collider and body must
        // be looked at again, as if it had moved.
        for (Collider* c : im.colliders) c->proxy_->movedSinceStep = true;
        for (Rigidbody* rb : im.rigidbodies) {
            if (rb->proxy_->body) rb->proxy_->body->activate(true);
        }
    }
    for (size_t i = 0; i < im.colliders.size(); ++i) {
        Collider& c = *im.colliders[i];
        if (solidsOnly && c.isTrigger && c.proxy_->filter.trigger && c.proxy_->inWorld) continue;
        SyncCollider(c);
    }
    for (size_t i = 0; i < im.rigidbodies.size(); ++i) SyncRigidbody(*im.rigidbodies[i]);
    im.retired.clear();
    if (im.filterDirty) {
        im.filterDirty = false;
        for (Collider* c : im.colliders) {
            if (c->proxy_->inWorld) im.world.refreshBroadphaseProxy(&c->proxy_->object);
        }
        for (Rigidbody* rb : im.rigidbodies) {
            if (rb->proxy_->inWorld) im.world.refreshBroadphaseProxy(rb->proxy_->body.get());
        }
    }
}

void PhysicsWorld::SyncCollider(Collider& c) {
    Impl& im = *impl_;
    ColliderProxy& p = *c.proxy_;
    GameObject& g = c.gameObject();
    if (!c.isActiveAndEnabled()) {
        RemoveStandalone(p);
        p.participating = false;
        p.host = nullptr;
        return;
    }
    p.participating = true;

    Vector3 pos, scale;
    Quaternion rot;
    WorldPose(g.transform(), pos, rot, scale);
    const bool upright = c.KeepsUpright();
    if (upright) scale = Vector3(1.0f);

    const Vector3 dims = c.ShapeDimensions(scale);
    bool shapeChanged = false;
    if (!p.shape || dims != p.dims) {
        if (p.shape) im.retired.push_back(std::move(p.shape));
        p.shape = c.CreateShape(dims);
        p.dims = dims;
        ++p.shapeVersion;
        shapeChanged = true;
    }

    const uint64_t hierarchy = g.scene().hierarchyVersion();
    if (p.bodyHierarchy != hierarchy || p.bodiesVersion != im.bodiesVersion) {
        p.body = FindBody(g);
        p.bodyHierarchy = hierarchy;
        p.bodiesVersion = im.bodiesVersion;
    }
    const GameObject* body = p.body;
    FilterInfo info;
    info.body = body ? body : &g;
    info.layer = ClampLayer(g.layer());
    info.trigger = !upright && c.isTrigger;
    const bool filterChanged = !SameFilter(info, p.filter);
    p.filter = info;

    // A solid collider on a simulated object joins that body's compound shape.
    Rigidbody* host = nullptr;
    if (!info.trigger && !upright) {
        for (Rigidbody* rb : im.rigidbodies) {
            if (&rb->gameObject() == &g && rb->proxy_->candidate) {
                host = rb;
                break;
            }
        }
    }
    if (host) {
        RemoveStandalone(p);
        p.host = host;
        p.offset = c.center * scale;
        host->proxy_->gather.push_back(HostedCollider{&c, p.shapeVersion, p.offset});
        return;
    }
    p.host = nullptr;

    const btTransform pose = upright
                                 ? btTransform(btQuaternion::getIdentity(), ToBt(pos + c.center))
                                 : btTransform(ToBt(rot), ToBt(pos + rot * (c.center * scale)));
    const bool moved = !(pose == p.pose);
    if (moved) p.pose = pose;
    // A new size, layer or trigger flag can start or end an overlap as surely as motion can,
    // and Bullet looks at a pair only while one side is awake: count it as a move.
    if (moved || shapeChanged || filterChanged) p.movedSinceStep = true;

    // Colliders that belong to a body, or that the game moved since the last step, are
    // kinematic and stay awake; the rest sleep as static scenery.
    const bool kinematic = body != nullptr || p.movedSinceStep || !p.inWorld;
    int flags =
        kinematic ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    if (info.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (p.object.getCollisionFlags() != flags || !p.inWorld) {
        p.object.setCollisionFlags(flags);
        p.object.forceActivationState(kinematic ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    }

    if (!p.inWorld) {
        p.object.setCollisionShape(p.shape.get());
        p.object.setWorldTransform(pose);
        im.world.addCollisionObject(&p.object, btBroadphaseProxy::AllFilter,
                                    btBroadphaseProxy::AllFilter);
        p.inWorld = true;
        p.movedSinceStep = true;
        return;
    }
    if (shapeChanged) p.object.setCollisionShape(p.shape.get());
    if (moved) p.object.setWorldTransform(pose);
    if (shapeChanged || filterChanged) {
        im.world.refreshBroadphaseProxy(&p.object);  // drops its pairs and finds them again
    } else if (moved) {
        im.world.updateSingleAabb(&p.object);
    }
}

void PhysicsWorld::SyncRigidbody(Rigidbody& rb) {
    Impl& im = *impl_;
    RigidbodyProxy& p = *rb.proxy_;
    if (!p.candidate || p.gather.empty()) {
        RemoveRigid(p);
        return;
    }
    GameObject& g = rb.gameObject();

    const bool reshaped = !p.body || p.gather != p.hosted;
    if (reshaped) {
        RemoveRigid(p);
        auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(p.gather.size()));
        for (const HostedCollider& h : p.gather) {
            compound->addChildShape(btTransform(btQuaternion::getIdentity(), ToBt(h.offset)),
                                    h.collider->proxy_->shape.get());
        }
        if (!p.body) {
            btRigidBody::btRigidBodyConstructionInfo ci(1.0f, nullptr, compound.get());
            p.body = std::make_unique<btRigidBody>(ci);
            p.body->setUserPointer(&p);
            p.body->setUserIndex(static_cast<int>(ProxyKind::Rigidbody));
            p.hasWritten = false;
        } else {
            p.body->setCollisionShape(compound.get());
        }
        p.compound = std::move(compound);
        p.hosted = p.gather;
        p.appliedMass = -1.0f;  // inertia depends on the shape
    }
    if (p.appliedKinematic != rb.isKinematic) RemoveRigid(p);  // Bullet files the two kinds apart
    ConfigureRigidbody(rb);

    Vector3 pos, scale;
    Quaternion rot;
    WorldPose(g.transform(), pos, rot, scale);
    btRigidBody& body = *p.body;
    const btTransform pose(ToBt(rot), ToBt(pos));
    if (rb.isKinematic) {
        // Bullet derives the kinematic velocity from the last pose to this one.
        body.setWorldTransform(pose);
    } else {
        const bool teleported = !p.hasWritten || glm::length(pos - p.writtenPosition) > 1e-4f ||
                                std::abs(glm::dot(rot, p.writtenRotation)) < 1.0f - 1e-6f;
        if (teleported) {
            body.setWorldTransform(pose);
            body.setInterpolationWorldTransform(pose);
            body.activate(true);
            p.writtenPosition = pos;
            p.writtenRotation = rot;
            p.hasWritten = true;
        }
    }

    FilterInfo info;
    info.body = &g;
    info.layer = ClampLayer(g.layer());
    info.dynamic = !rb.isKinematic;
    const bool filterChanged = !SameFilter(info, p.filter);
    p.filter = info;
    p.preStepVelocity = FromBt(body.getLinearVelocity());

    if (!p.inWorld) {
        im.world.addRigidBody(&body, btBroadphaseProxy::AllFilter, btBroadphaseProxy::AllFilter);
        p.inWorld = true;
        if (p.hasPendingVelocity) body.setLinearVelocity(ToBt(p.pendingVelocity));
        if (p.hasPendingAngularVelocity) body.setAngularVelocity(ToBt(p.pendingAngularVelocity));
        if (p.pendingForce != Vector3(0.0f)) body.applyCentralForce(ToBt(p.pendingForce));
        p.hasPendingVelocity = p.hasPendingAngularVelocity = false;
        p.pendingForce = Vector3(0.0f);
        p.preStepVelocity = FromBt(body.getLinearVelocity());
    } else if (filterChanged) {
        im.world.refreshBroadphaseProxy(&body);
    } else {
        im.world.updateSingleAabb(&body);
    }
    // A sleeping body is looked at only when something awake touches it; a new shape or
    // filter can start an overlap with sleeping scenery, so wake it to be found.
    if (reshaped || filterChanged) body.activate(true);
}

void PhysicsWorld::ConfigureRigidbody(Rigidbody& rb) {
    RigidbodyProxy& p = *rb.proxy_;
    btRigidBody& body = *p.body;
    const float mass = std::max(rb.mass, 1e-4f);
    if (p.appliedKinematic != rb.isKinematic || p.appliedMass != mass) {
        if (rb.isKinematic) {
            body.setMassProps(0.0f, btVector3(0, 0, 0));
            body.setCollisionFlags(
                (body.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                btCollisionObject::CF_KINEMATIC_OBJECT);
            body.forceActivationState(DISABLE_DEACTIVATION);
        } else {
            btVector3 inertia(0, 0, 0);
            p.compound->calculateLocalInertia(mass, inertia);
            body.setCollisionFlags(
                body.getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT));
            body.setMassProps(mass, inertia);
            body.forceActivationState(ACTIVE_TAG);
        }
        body.updateInertiaTensor();
        p.appliedKinematic = rb.isKinematic;
        p.appliedMass = mass;
        p.appliedGravity = !rb.useGravity;  // gravity must be set again for the new mass
        p.appliedFreeze = !rb.freezeRotation;
    }
    if (p.appliedGravity != rb.useGravity) {
        if (rb.useGravity) {
            body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
            body.setGravity(ToBt(gravity_));
        } else {
            body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
            body.setGravity(btVector3(0, 0, 0));
        }
        p.appliedGravity = rb.useGravity;
    }
    if (p.appliedFreeze != rb.freezeRotation) {
        body.setAngularFactor(rb.freezeRotation ? 0.0f : 1.0f);
        if (rb.freezeRotation) body.setAngularVelocity(btVector3(0, 0, 0));
        p.appliedFreeze = rb.freezeRotation;
    }
    if (p.appliedDrag != rb.drag || p.appliedAngularDrag != rb.angularDrag) {
        body.setDamping(std::clamp(rb.drag, 0.0f, 1.0f), std::clamp(rb.angularDrag, 0.0f, 1.0f));
        p.appliedDrag = rb.drag;
        p.appliedAngularDrag = rb.angularDrag;
    }
}

// --- queries --------------------------------------------------------------------------------

Collider* PhysicsWorld::ResolveCollider(const btCollisionObject* object, int childIndex) const {
    switch (static_cast<ProxyKind>(object->getUserIndex())) {
        case ProxyKind::Collider:
            return static_cast<const ColliderProxy*>(object->getUserPointer())->owner;
        case ProxyKind::Rigidbody: {
            const auto& hosted =
                static_cast<const RigidbodyProxy*>(object->getUserPointer())->hosted;
            if (hosted.empty()) return nullptr;
            const size_t i = childIndex >= 0 && static_cast<size_t>(childIndex) < hosted.size()
                                 ? static_cast<size_t>(childIndex)
                                 : 0;
            return hosted[i].collider;
        }
    }
    return nullptr;
}

bool PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, float maxDistance, uint32_t layerMask,
                           RaycastHit* hit, bool includeTriggers) {
    const float len = glm::length(direction);
    if (!(len > 1e-8f) || !(maxDistance > 0.0f)) return false;
    const float distance = std::min(maxDistance, kMaxCastDistance);
    Sync(!includeTriggers);
    const btVector3 from = ToBt(origin);
    const btVector3 to = ToBt(origin + direction / len * distance);
    RayCallback cb(from, to, layerMask, includeTriggers);
    impl_->world.rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    if (hit) {
        hit->collider = ResolveCollider(cb.m_collisionObject, cb.childIndex);
        hit->point = FromBt(cb.m_hitPointWorld);
        hit->normal = glm::normalize(FromBt(cb.m_hitNormalWorld));
        hit->distance = cb.m_closestHitFraction * distance;
    }
    return true;
}

bool PhysicsWorld::Linecast(Vector3 from, Vector3 to, uint32_t layerMask, RaycastHit* hit,
                            bool includeTriggers) {
    return Raycast(from, to - from, glm::length(to - from), layerMask, hit, includeTriggers);
}

void PhysicsWorld::SyncForSweep() { Sync(true); }

bool PhysicsWorld::SweepController(const CharacterController& controller, Vector3 fromCenter,
                                   Vector3 motion, RaycastHit* hit) {
    const ColliderProxy& p = *controller.proxy_;
    if (!p.shape || !p.participating) return false;
    const btVector3 from = ToBt(fromCenter);
    const btVector3 to = ToBt(fromCenter + motion);
    SweepCallback cb(from, to, *this, p.filter);
    impl_->world.convexSweepTest(static_cast<const btConvexShape*>(p.shape.get()),
                                 btTransform(btQuaternion::getIdentity(), from),
                                 btTransform(btQuaternion::getIdentity(), to), cb);
    float best = cb.hasHit() ? cb.m_closestHitFraction : 2.0f;
    if (cb.hasHit()) {
        hit->collider = ResolveCollider(cb.m_hitCollisionObject, cb.childIndex);
        hit->point = FromBt(cb.m_hitPointWorld);
        hit->normal = glm::normalize(FromBt(cb.m_hitNormalWorld));
    }
    const UprightCapsule self{fromCenter, p.dims.x, 0.5f * p.dims.y - p.dims.x};
    for (int i = 0; i < cb.controllerCount; ++i) {
        const ColliderProxy& other = *cb.controllers[i];
        const UprightCapsule them{FromBt(other.pose.getOrigin()), other.dims.x,
                                  0.5f * other.dims.y - other.dims.x};
        float fraction;
        Vector3 normal, point;
        if (SweepUprightCapsules(self, motion, them, fraction, normal, point) && fraction < best) {
            best = fraction;
            hit->collider = other.owner;
            hit->normal = normal;
            hit->point = point;
        }
    }
    if (best > 1.0f) return false;
    hit->distance = best * glm::length(motion);
    return true;
}

// --- the step -------------------------------------------------------------------------------

void PhysicsWorld::FixedStep(float dt) {
    Impl& im = *impl_;
    if (im.stepping) return;  // a callback stepping the world again would corrupt the pair lists
    im.stepping = true;

    SyncTransforms();
    if (dt > 0.0f && im.world.getNonStaticRigidBodies().size() > 0) {
        im.world.stepSimulation(dt, 0);  // exactly one step of dt
        for (Rigidbody* rb : im.rigidbodies) {
            RigidbodyProxy& p = *rb->proxy_;
            if (!p.inWorld || p.appliedKinematic) continue;
            const btTransform& t = p.body->getWorldTransform();
            Transform& tr = rb->transform();
            tr.SetPosition(FromBt(t.getOrigin()));
            tr.SetRotation(FromBt(t.getRotation()));
            // Remember what the transform reads back, so only the game moving it counts as a
            // teleport.
            p.writtenPosition = tr.position();
            p.writtenRotation = tr.rotation();
        }
    } else {
        im.world.performDiscreteCollisionDetection();
    }
    for (Collider* c : im.colliders) c->proxy_->movedSinceStep = false;

    CollectPairs();
    DeliverEvents();
    im.stepping = false;
}

void PhysicsWorld::CollectPairs() {
    Impl& im = *impl_;
    im.current.clear();
    const int count = im.dispatcher.getNumManifolds();
    for (int i = 0; i < count; ++i) {
        const btPersistentManifold* m = im.dispatcher.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        int deepest = 0;
        for (int j = 1; j < points; ++j) {
            if (m->getContactPoint(j).getDistance() < m->getContactPoint(deepest).getDistance())
                deepest = j;
        }
        const btManifoldPoint& pt = m->getContactPoint(deepest);
        const FilterInfo* f0 = InfoOf(m->getBody0());
        const FilterInfo* f1 = InfoOf(m->getBody1());
        if (!f0 || !f1) continue;
        const bool trigger = f0->trigger || f1->trigger;
        // Triggers report true overlap only; solids keep touching within the slop.
        if (trigger ? pt.getDistance() >= 0.0f : pt.getDistance() > kTouchSlop) continue;
        // The filter saw these when the pair appeared; settings may have changed since.
        if (f0->body == f1->body || !LayersCollide(f0->layer, f1->layer)) continue;
        if (!trigger && !f0->dynamic && !f1->dynamic) continue;
        Collider* a = ResolveCollider(m->getBody0(), pt.m_index0);
        Collider* b = ResolveCollider(m->getBody1(), pt.m_index1);
        if (!a || !b || a == b || Dying(a, b)) continue;

        Pair pair;
        pair.a = a;
        pair.b = b;
        pair.serialA = a->proxy_->serial;
        pair.serialB = b->proxy_->serial;
        pair.trigger = trigger;
        pair.point = FromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f);
        pair.normal = FromBt(pt.m_normalWorldOnB);
        if (pair.serialA > pair.serialB) {
            std::swap(pair.a, pair.b);
            std::swap(pair.serialA, pair.serialB);
            pair.normal = -pair.normal;
        }
        im.current.push_back(pair);
    }
    std::sort(im.current.begin(), im.current.end());
    // A compound body has a manifold per child shape; one pair each is enough.
    im.current.erase(std::unique(im.current.begin(), im.current.end(),
                                 [](const Pair& x, const Pair& y) { return x.SameKey(y); }),
                     im.current.end());

    im.exits.clear();
    im.enters.clear();
    im.stays.clear();
    im.dying.clear();
    size_t i = 0, j = 0;
    const auto& prev = im.previous;
    const auto& cur = im.current;
    while (i < prev.size() || j < cur.size()) {
        if (j == cur.size() || (i < prev.size() && prev[i] < cur[j])) {
            // A destroyed side's pairs end when its destruction takes effect, not here.
            if (Dying(prev[i].a, prev[i].b)) {
                im.dying.push_back(prev[i]);
            } else if (prev[i].trigger) {
                im.exits.push_back(prev[i]);
            }
            ++i;
        } else if (i == prev.size() || cur[j] < prev[i]) {
            im.enters.push_back(cur[j]);
            ++j;
        } else {
            if (cur[j].trigger) im.stays.push_back(cur[j]);
            ++i;
            ++j;
        }
    }
    if (!im.dying.empty()) {
        im.current.insert(im.current.end(), im.dying.begin(), im.dying.end());
        std::sort(im.current.begin(), im.current.end());
    }
    std::swap(im.previous, im.current);
}

Vector3 PhysicsWorld::VelocityOf(const Collider& collider) const {
    if (collider.proxy_->host) return collider.proxy_->host->proxy_->preStepVelocity;
    const GameObject* body = FindBody(collider.gameObject());
    if (!body) return Vector3(0.0f);
    if (const auto* cc = body->GetComponent<CharacterController>()) return cc->velocity();
    if (const auto* rb = body->GetComponent<Rigidbody>()) return rb->proxy_->preStepVelocity;
    return Vector3(0.0f);
}

void PhysicsWorld::DeliverEvents() {
    Impl& im = *impl_;
    for (const Pair& e : im.exits) {
        DeliverTo(e.a->gameObject(), [&](Component& c) { c.OnTriggerExit(*e.b); });
        DeliverTo(e.b->gameObject(), [&](Component& c) { c.OnTriggerExit(*e.a); });
    }
    for (const Pair& e : im.enters) {
        if (e.trigger) {
            DeliverTo(e.a->gameObject(), [&](Component& c) { c.OnTriggerEnter(*e.b); });
            DeliverTo(e.b->gameObject(), [&](Component& c) { c.OnTriggerEnter(*e.a); });
            continue;
        }
        const Vector3 va = VelocityOf(*e.a);
        const Vector3 vb = VelocityOf(*e.b);
        const Collision forA{e.b, e.point, e.normal, vb - va};
        const Collision forB{e.a, e.point, -e.normal, va - vb};
        DeliverTo(e.a->gameObject(), [&](Component& c) { c.OnCollisionEnter(forA); });
        DeliverTo(e.b->gameObject(), [&](Component& c) { c.OnCollisionEnter(forB); });
    }
    for (const Pair& e : im.stays) {
        DeliverTo(e.a->gameObject(), [&](Component& c) { c.OnTriggerStay(*e.b); });
        DeliverTo(e.b->gameObject(), [&](Component& c) { c.OnTriggerStay(*e.a); });
    }
}

}  // namespace rt
