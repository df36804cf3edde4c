#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "runtime/net/Network.h"

namespace rt {

// Argument types on the wire; the order matches the alternatives of RpcValue.
enum class ArgType : uint8_t { Int, Float, String, Vector, Rotation };

// Who may send a call through an identity: its owner, the host, or any connected peer.
enum class CallSender : uint8_t { Owner, Host, AnyPeer };

struct ArgDecl {
    ArgType type;
    int32_t min = std::numeric_limits<int32_t>::min();
    int32_t max = std::numeric_limits<int32_t>::max();
};

// One remote call, declared once: sending, encoding, decoding, validation and dispatch all
// follow from this row.
struct CallDecl {
    std::string name;
    std::vector<ArgDecl> args;
    RpcMode mode;
    CallSender sender;
};

// The bounds of an int argument (other argument types ignore theirs).
struct ArgRange {
    int32_t min = std::numeric_limits<int32_t>::min();
    int32_t max = std::numeric_limits<int32_t>::max();
};

template <class T>
inline constexpr bool kIsCallArg =
    std::is_same_v<T, int32_t> || std::is_same_v<T, float> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, Vector3> || std::is_same_v<T, Quaternion>;

template <class T>
constexpr ArgType ArgTypeOf() {
    static_assert(
        kIsCallArg<T>,
        "a remote call's arguments are int32_t, float, std::string, Vector3 or Quaternion");
    if constexpr (std::is_same_v<T, int32_t>) return ArgType::Int;
    if constexpr (std::is_same_v<T, float>) return ArgType::Float;
    if constexpr (std::is_same_v<T, std::string>) return ArgType::String;
    if constexpr (std::is_same_v<T, Vector3>) return ArgType::Vector;
    return ArgType::Rotation;
}

// A declared remote call with its argument types in its type, so that a send or a handler
// that does not fit it fails to compile instead of being refused at run time:
//   inline constexpr rt::Call<rt::Vector3> kOpenDoor{"OpenDoor", rt::RpcMode::All,
//                                                  rt::CallSender::Host};
//   view->Send(kOpenDoor, hinge);
// The catalogue is built from the same constants (Decl()), so the two cannot drift apart.
template <class... A>
class Call {
    static_assert(
        (kIsCallArg<A> && ...),
        "a remote call's arguments are int32_t, float, std::string, Vector3 or Quaternion");

  public:
    using Args = std::tuple<A...>;
    static constexpr size_t kArity = sizeof...(A);

    constexpr Call(std::string_view callName, RpcMode callMode, CallSender callSender,
                   std::array<ArgRange, sizeof...(A)> ranges = {})
        : name(callName), mode(callMode), sender(callSender), args(Declare(ranges)) {}

    CallDecl Decl() const {
        return CallDecl{std::string(name), std::vector<ArgDecl>(args.begin(), args.end()), mode,
                        sender};
    }

    std::string_view name;
    RpcMode mode;
    CallSender sender;
    std::array<ArgDecl, sizeof...(A)> args;

  private:
    static constexpr std::array<ArgDecl, sizeof...(A)> Declare(
        const std::array<ArgRange, sizeof...(A)>& ranges) {
        std::array<ArgDecl, sizeof...(A)> out{};
        const ArgType types[sizeof...(A) + 1] = {ArgTypeOf<A>()..., ArgType::Int};
        for (size_t i = 0; i < sizeof...(A); ++i)
            out[i] = ArgDecl{types[i], ranges[i].min, ranges[i].max};
        return out;
    }
};

// Whether a value of type B may be sent where a call declares A: exactly that type, with
// text of any string kind for a string. No silent conversion between numbers: a float
// passed for an int argument would arrive truncated.
template <class B, class A>
inline constexpr bool kFitsCallArg = std::is_same_v<std::remove_cvref_t<B>, A> ||
                                     (std::is_same_v<A, std::string> &&
                                      std::is_convertible_v<B, std::string_view>);

template <class Declared, class Given>
struct CallArgsFit : std::false_type {};
template <class... A, class... B>
requires(sizeof...(A) == sizeof...(B)) struct CallArgsFit<std::tuple<A...>, std::tuple<B...>>
    : std::bool_constant<(kFitsCallArg<B, A> && ...)> {
};

// The arguments of a send, as the transport carries them.
template <class... A, class... B>
std::vector<RpcValue> CallValues(const Call<A...>& /*call*/, B&&... values) {
    constexpr bool fits = CallArgsFit<std::tuple<A...>, std::tuple<B...>>::value;
    static_assert(fits, "the arguments do not match the remote call's declaration");
    if constexpr (fits) {
        return std::vector<RpcValue>{RpcValue(std::in_place_type<A>, std::forward<B>(values))...};
    } else {
        return {};
    }
}

}  // namespace rt
