#pragma once
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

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
// named messages; nothing outside that table can be reached from the network:
//   const rt::MessageTable& RemoteCalls() const override {
//       static const rt::MessageTable table{rt::Remote<&CharaAnimation::RPC_Jump>("RPC_Jump")};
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

template <auto Member, size_t... I>
void InvokeRemote(Component& c, const RemoteCall& call, std::index_sequence<I...>) {
    using Traits = RemoteTraits<decltype(Member)>;
    using Args = typename Traits::Args;
    auto& self = static_cast<typename Traits::Class&>(c);
    if constexpr (std::is_same_v<Args, std::tuple<RemoteCall>>) {
        (self.*Member)(call);
    } else {
        const bool fits =
            call.args.size() == sizeof...(I) &&
            (... && std::holds_alternative<std::tuple_element_t<I, Args>>(call.args[I]));
        if (!fits) {
            ReportArgumentMismatch(c, typeid(Args).name());
            return;
        }
        (self.*Member)(std::get<std::tuple_element_t<I, Args>>(call.args[I])...);
    }
}

template <auto Member>
void DispatchRemote(Component& c, const MessageArg& arg) {
    using Args = typename RemoteTraits<decltype(Member)>::Args;
    if (const auto* call = arg.As<RemoteCall>()) {
        InvokeRemote<Member>(c, *call, std::make_index_sequence<std::tuple_size_v<Args>>{});
    }
}
}  // namespace detail

// A remote-call handler: a member whose parameters are the call's arguments in order
// (int, float, std::string, Vector3, Quaternion), or one `const RemoteCall&`.
template <auto Member>
MessageHandler Remote(std::string_view name) {
    return MessageHandler{MessageId(name), &detail::DispatchRemote<Member>};
}

}  // namespace rt
