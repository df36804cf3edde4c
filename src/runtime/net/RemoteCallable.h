#pragma once
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "runtime/net/Call.h"
#include "runtime/net/Network.h"
#include "runtime/scene/Message.h"

namespace rt {

class Component;

// What a remote-call handler receives: the call's name, its arguments, already checked
// against the call's declaration, and the player id of the sender.
struct RemoteCall {
    std::string_view name;
    const std::vector<RpcValue>& args;
    int sender;
};

// A component that takes remote calls lists them once, in the same kind of table as its
// named messages, by the calls' declared constants; nothing outside that table can be reached
// from the network:
//   const rt::MessageTable& RemoteCalls() const override {
//       static const rt::MessageTable table{rt::Remote<&Door::Open>(kOpenDoor)};
//       return table;
//   }
class RemoteCallable {
  public:
    virtual ~RemoteCallable() = default;
    virtual const MessageTable& RemoteCalls() const = 0;
};

namespace detail {
template <class M>
struct RemoteTraits;
template <class C, class... A>
struct RemoteTraits<void (C::*)(A...)> {
    using Class = C;
    using Args = std::tuple<std::remove_cvref_t<A>...>;
};

template <class Tuple>
struct DropFirst {
    using type = Tuple;
};
template <class First, class... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
    using type = std::tuple<Rest...>;
};

// Whether the member takes the call itself (for its sender) before the arguments.
template <class Args>
constexpr bool TakesCallFirst() {
    if constexpr (std::tuple_size_v<Args> == 0) {
        return false;
    } else {
        return std::is_same_v<std::tuple_element_t<0, Args>, RemoteCall>;
    }
}

template <auto Member>
using HandlerArgs = typename RemoteTraits<decltype(Member)>::Args;

template <auto Member>
using DeclaredArgs =
    std::conditional_t<TakesCallFirst<HandlerArgs<Member>>(),
                       typename DropFirst<HandlerArgs<Member>>::type, HandlerArgs<Member>>;

template <auto Member, size_t... I>
void InvokeRemote(Component& c, const RemoteCall& call, std::index_sequence<I...>) {
    using Args = DeclaredArgs<Member>;
    auto& self = static_cast<typename RemoteTraits<decltype(Member)>::Class&>(c);
    // The catalogue has checked the arguments already; this guards against a table row whose
    // call is declared in another catalogue than the one the session checks against.
    const bool fits = call.args.size() == sizeof...(I) &&
                      (... && std::holds_alternative<std::tuple_element_t<I, Args>>(call.args[I]));
    if (!fits) {
        ReportArgumentMismatch(c, typeid(Args).name());
        return;
    }
    if constexpr (TakesCallFirst<HandlerArgs<Member>>()) {
        (self.*Member)(call, std::get<std::tuple_element_t<I, Args>>(call.args[I])...);
    } else {
        (self.*Member)(std::get<std::tuple_element_t<I, Args>>(call.args[I])...);
    }
}

template <auto Member>
void DispatchRemote(Component& c, const MessageArg& arg) {
    using Args = DeclaredArgs<Member>;
    if (const auto* call = arg.As<RemoteCall>()) {
        InvokeRemote<Member>(c, *call, std::make_index_sequence<std::tuple_size_v<Args>>{});
    }
}

template <auto Member>
void DispatchRawRemote(Component& c, const MessageArg& arg) {
    auto& self = static_cast<typename RemoteTraits<decltype(Member)>::Class&>(c);
    if (const auto* call = arg.As<RemoteCall>()) (self.*Member)(*call);
}
}  // namespace detail

// A remote-call handler for a declared call: a member whose parameters are the call's
// arguments in order, optionally after a `const RemoteCall&` that tells who sent it. A member
// that does not fit the declaration does not compile.
template <auto Member, class... A>
MessageHandler Remote(const Call<A...>& call) {
    static_assert(std::is_same_v<detail::DeclaredArgs<Member>, std::tuple<A...>>,
                  "the handler's parameters do not match the remote call's declaration");
    return MessageHandler{MessageId(call.name), &detail::DispatchRemote<Member>};
}

// A handler that takes any call by name with its arguments unread, for tools that record
// whatever arrives; its member takes one `const RemoteCall&`.
template <auto Member>
MessageHandler RemoteByName(std::string_view name) {
    static_assert(std::is_same_v<detail::HandlerArgs<Member>, std::tuple<RemoteCall>>,
                  "a handler by name takes one const RemoteCall&");
    return MessageHandler{MessageId(name), &detail::DispatchRawRemote<Member>};
}

}  // namespace rt
