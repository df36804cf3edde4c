#pragma once
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace rt {

class Component;

// A message name interned once; dispatch compares integers, not strings.
class MessageId {
  public:
    MessageId() = default;
    explicit MessageId(std::string_view name);
    uint32_t value() const { return id_; }
    std::string_view name() const;
    bool operator==(const MessageId&) const = default;

  private:
    uint32_t id_ = 0;
};

// The argument of a message: a borrowed pointer with its type, valid for the call only.
class MessageArg {
  public:
    MessageArg() = default;
    template <class T>
    static MessageArg Of(const T& value) {
        MessageArg a;
        a.ptr_ = &value;
        a.type_ = &typeid(T);
        return a;
    }
    template <class T>
    const T* As() const {
        return (type_ != nullptr && *type_ == typeid(T)) ? static_cast<const T*>(ptr_) : nullptr;
    }
    bool Empty() const { return ptr_ == nullptr; }

  private:
    const void* ptr_ = nullptr;
    const std::type_info* type_ = nullptr;
};

using MessageFn = void (*)(Component&, const MessageArg&);

struct MessageHandler {
    MessageId id;
    MessageFn fn;
};

// A component class lists its handlers once, in one table:
//   const rt::MessageTable& Messages() const override {
//       static const rt::MessageTable table{rt::On<&CharacterMove::StopMove>("StopMove")};
//       return table;
//   }
using MessageTable = std::vector<MessageHandler>;

namespace detail {
template <class M>
struct MemberTraits;
template <class C>
struct MemberTraits<void (C::*)()> {
    using Class = C;
    using Arg = void;
};
template <class C, class A>
struct MemberTraits<void (C::*)(A)> {
    using Class = C;
    using Arg = std::remove_cvref_t<A>;
};

void ReportArgumentMismatch(const Component& target, std::string_view argType);

template <auto Member>
void Invoke(Component& c, const MessageArg& arg) {
    using Traits = MemberTraits<decltype(Member)>;
    auto& self = static_cast<typename Traits::Class&>(c);
    if constexpr (std::is_void_v<typename Traits::Arg>) {
        (self.*Member)();
    } else {
        if (const auto* value = arg.As<typename Traits::Arg>()) {
            (self.*Member)(*value);
        } else {
            ReportArgumentMismatch(c, typeid(typename Traits::Arg).name());
        }
    }
}
}  // namespace detail

template <auto Member>
MessageHandler On(std::string_view name) {
    return MessageHandler{MessageId(name), &detail::Invoke<Member>};
}

}  // namespace rt
