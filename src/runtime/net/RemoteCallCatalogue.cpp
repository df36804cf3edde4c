/*
 * Holds the declared remote calls and state streams, and turns both to and from bytes while
 * refusing whatever does not fit its declaration. A received call goes through DecodeCall, which
 * finds the declaration by name, reads each argument by its declared type and hands the result to
 * Check for ranges and other value rules. Streams carry no tags, so their declaration alone says
 * how the bytes are read, and DecodeStreamFields makes its own value checks on the way. The
 * encoders check nothing: Check or FitsStream has to come before them. The hash made at
 * construction lets two peers compare declarations.
 */
#include "runtime/net/RemoteCallCatalogue.h"

#include <cmath>
#include <string>

namespace rt {

std::string_view RefusalName(Refusal r) {
    // Entries stand in the order of Refusal's enumerators, since the value is the index. A refusal
    // added without its name here would compile and yield an empty name.
    static constexpr std::array<std::string_view, static_cast<size_t>(Refusal::Count)> kNames{
        "None",
        "Malformed",
        "UndeclaredCall",
        "WrongTypes",
        "OutOfRange",
        "NotFinite",
        "NotUnitRotation",
        "StringTooLong",
        "BadUtf8",
        "SenderNotAllowed",
        "UnknownIdentity",
        "NotOwner",
        "UndeclaredTemplate",
        "InstanceLimit",
        "UndeclaredStream"};
    const auto i = static_cast<size_t>(r);
    // Count itself, or a value cast from outside the enum, lands past the table and reads as
    // "Unknown".
    return i < kNames.size() ? kNames[i] : "Unknown";
}

RemoteCallCatalogue::RemoteCallCatalogue(std::vector<CallDecl> calls,
                                         std::vector<StreamDecl> streams)
    : calls_(std::move(calls)), streams_(std::move(streams)) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely on chains of string operator+.
    std::string text;
    // The space after each piece keeps neighbours apart: "ab" then "c" hashes differently from "a"
    // then "bc".
    auto add = [&text](std::string_view piece) {
        text.append(piece);
        text.push_back(' ');
    };
    // Reads the member, as the parameter has been moved from. Declaration order enters the hash,
    // so peers need the same declarations in the same order.
    for (const CallDecl& c : calls_) {
        add("call");
        add(c.name);
        add(std::to_string(static_cast<int>(c.mode)));
        add(std::to_string(static_cast<int>(c.sender)));
        for (const ArgDecl& a : c.args) {
            add(std::to_string(static_cast<int>(a.type)));
            add(std::to_string(a.min));
            add(std::to_string(a.max));
        }
        add(";");
    }
    for (const StreamDecl& s : streams_) {
        add("stream");
        add(s.name);
        add(std::to_string(s.required));
        for (StreamField f : s.fields) add(std::to_string(static_cast<int>(f)));
        add(";");
    }
    // The shared limits are hashed too, because peers that disagree on them would accept different
    // values under equal declarations.
    add(std::to_string(kMaxStringBytes));
    add(std::to_string(kRotationTolerance));
    hash_ = Fnv1a64(text);
}

// A linear scan where the first of two equal names wins. The pointer leads into calls_, so it must
// not outlive the catalogue.
const CallDecl* RemoteCallCatalogue::FindCall(std::string_view name) const {
    for (const CallDecl& c : calls_) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

const StreamDecl* RemoteCallCatalogue::FindStream(std::string_view name) const {
    for (const StreamDecl& s : streams_) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

namespace {

bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Refusal CheckValue(const ArgDecl& decl, const RpcValue& value) {
    // Relies on ArgType's values following the order of RpcValue's alternatives. It must come
    // first: std::get below throws if the value holds another type.
    if (value.index() != static_cast<size_t>(decl.type)) return Refusal::WrongTypes;
    switch (decl.type) {
        case ArgType::Int: {
            const int32_t v = std::get<int32_t>(value);
            // Both bounds are inclusive: with min 0 and max 3, 0 and 3 pass and 4 is refused.
            return (v < decl.min || v > decl.max) ? Refusal::OutOfRange : Refusal::None;
        }
        case ArgType::Float:
            return std::isfinite(std::get<float>(value)) ? Refusal::None : Refusal::NotFinite;
        case ArgType::String: {
            const std::string& s = std::get<std::string>(value);
            // Counts bytes, not characters: 32 two-byte letters make 64 and pass, 33 make 66 and
            // are refused.
            if (s.size() > kMaxStringBytes) return Refusal::StringTooLong;
            return IsValidUtf8(s) ? Refusal::None : Refusal::BadUtf8;
        }
        case ArgType::Vector:
            return Finite(std::get<Vector3>(value)) ? Refusal::None : Refusal::NotFinite;
        case ArgType::Rotation: {
            const Quaternion q = std::get<Quaternion>(value);
            if (!Finite(Vector3(q.x, q.y, q.z)) || !std::isfinite(q.w)) return Refusal::NotFinite;
            // The tolerance applies to the squared length, which saves a square root. A length of
            // 1.004 gives about 1.008 and passes; 1.006 gives about 1.012 and is refused.
            const float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
            return std::fabs(len2 - 1.0f) <= kRotationTolerance ? Refusal::None
                                                                : Refusal::NotUnitRotation;
        }
    }
    return Refusal::WrongTypes;
}

}  // namespace

// Stops at the first argument that does not fit and returns its reason. The count is compared
// first so that the loop can index both lists.
Refusal RemoteCallCatalogue::Check(const CallDecl& decl, const std::vector<RpcValue>& args) {
    if (args.size() != decl.args.size()) return Refusal::WrongTypes;
    for (size_t i = 0; i < args.size(); ++i) {
        const Refusal r = CheckValue(decl.args[i], args[i]);
        if (r != Refusal::None) return r;
    }
    return Refusal::None;
}

void EncodeCall(ByteWriter& w, uint32_t viewId, const CallDecl& decl,
                const std::vector<RpcValue>& args) {
    w.U8(static_cast<uint8_t>(WireKind::Call));
    w.VarU32(viewId);
    w.Str8(decl.name);
    // The count travels in one byte, so a call can carry at most 255 arguments.
    w.U8(static_cast<uint8_t>(args.size()));
    for (const RpcValue& v : args) {
        w.U8(static_cast<uint8_t>(v.index()));
        std::visit(
            [&w](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, int32_t>) {
                    w.VarI32(x);
                } else if constexpr (std::is_same_v<T, float>) {
                    w.F32(x);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    w.Str8(x);
                } else if constexpr (std::is_same_v<T, Vector3>) {
                    w.F32(x.x);
                    w.F32(x.y);
                    w.F32(x.z);
                } else {
                    // The scalar part goes last on the wire, and DecodeCall reads it in that
                    // order.
                    w.F32(x.x);
                    w.F32(x.y);
                    w.F32(x.z);
                    w.F32(x.w);
                }
            },
            v);
    }
}

// Expects the caller to have read the kind byte. After a refusal `out` may be partly filled or
// keep earlier contents, so use it only when None is returned.
Refusal DecodeCall(const RemoteCallCatalogue& catalogue, ByteReader& r, DecodedCall& out) {
    out.viewId = r.VarU32();
    const std::string name = r.Str8();
    const uint8_t count = r.U8();
    // One check covers the three reads above, before the name or the count is relied on.
    if (!r.ok()) return Refusal::Malformed;
    out.decl = catalogue.FindCall(name);
    if (out.decl == nullptr) return Refusal::UndeclaredCall;
    if (count != out.decl->args.size()) return Refusal::WrongTypes;
    out.args.clear();
    out.args.reserve(count);
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t tag = r.U8();
        if (!r.ok()) return Refusal::Malformed;
        // The tag has to match before the payload is read, because the declared type decides how
        // many bytes are taken.
        if (tag != static_cast<uint8_t>(out.decl->args[i].type)) return Refusal::WrongTypes;
        switch (out.decl->args[i].type) {
            case ArgType::Int:
                out.args.emplace_back(r.VarI32());
                break;
            case ArgType::Float:
                out.args.emplace_back(r.F32());
                break;
            case ArgType::String:
                out.args.emplace_back(r.Str8());
                break;
            case ArgType::Vector: {
                const float x = r.F32(), y = r.F32(), z = r.F32();
                out.args.emplace_back(Vector3(x, y, z));
                break;
            }
            case ArgType::Rotation: {
                const float x = r.F32(), y = r.F32(), z = r.F32(), w = r.F32();
                // The constructor takes w first, unlike the wire order.
                out.args.emplace_back(Quaternion(w, x, y, z));
                break;
            }
        }
    }
    // Catches a payload cut short in the last argument, and bytes left over after it.
    if (!r.ok() || !r.AtEnd()) return Refusal::Malformed;
    return RemoteCallCatalogue::Check(*out.decl, out.args);
}

namespace {
// Maps a field type to its alternative's position in StreamValue; the two have to change together.
size_t FieldIndex(StreamField f) {
    switch (f) {
        case StreamField::Vector:
            return 0;
        case StreamField::Rotation:
            return 1;
        case StreamField::Int:
            return 2;
        case StreamField::UInt16:
            return 3;
    }
    return 0;
}
}  // namespace

bool FitsStream(const StreamDecl& decl, const std::vector<StreamValue>& values) {
    // With four fields of which two are required, two or four values fit and three do not.
    // `required` must not exceed the number of fields, or the loop would index past them.
    if (values.size() != decl.fields.size() && values.size() != decl.required) return false;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].index() != FieldIndex(decl.fields[i])) return false;
    }
    return true;
}

// Writes neither tags nor a count, so a value of the wrong type would be read back as something
// else. Each value is written by the type it holds, not by the declared one.
void EncodeStreamFields(ByteWriter& w, const StreamDecl& decl,
                        const std::vector<StreamValue>& values) {
    for (size_t i = 0; i < values.size() && i < decl.fields.size(); ++i) {
        std::visit(
            [&w](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, Vector3>) {
                    w.F32(x.x);
                    w.F32(x.y);
                    w.F32(x.z);
                } else if constexpr (std::is_same_v<T, Quaternion>) {
                    w.PackedRotation(x);
                } else if constexpr (std::is_same_v<T, int32_t>) {
                    w.VarI32(x);
                } else {
                    w.VarU32(x);
                }
            },
            values[i]);
    }
}

// When `required` equals the field count there is no optional tail, and the loop reads every
// field. On refusal `out` keeps the fields read so far.
Refusal DecodeStreamFields(ByteReader& r, const StreamDecl& decl, std::vector<StreamValue>& out) {
    out.clear();
    for (size_t i = 0; i < decl.fields.size(); ++i) {
        // The optional tail is present exactly when bytes remain after the required fields.
        if (i == decl.required && r.AtEnd()) break;
        switch (decl.fields[i]) {
            case StreamField::Vector: {
                const float x = r.F32(), y = r.F32(), z = r.F32();
                // Values from a failed read are not judged here; the check after the switch
                // reports them as Malformed.
                if (r.ok() && !Finite(Vector3(x, y, z))) return Refusal::NotFinite;
                out.emplace_back(Vector3(x, y, z));
                break;
            }
            case StreamField::Rotation: {
                Quaternion q = IdentityRotation();
                // A failure with the reader still ok means the bytes were there but gave no valid
                // rotation; otherwise the data ran out.
                if (!r.PackedRotation(q))
                    return r.ok() ? Refusal::NotUnitRotation : Refusal::Malformed;
                out.emplace_back(q);
                break;
            }
            case StreamField::Int:
                out.emplace_back(r.VarI32());
                break;
            case StreamField::UInt16: {
                const uint32_t v = r.VarU32();
                // Checked before the narrowing cast, which would turn 65536 into 0.
                if (r.ok() && v > 0xffff) return Refusal::OutOfRange;
                out.emplace_back(static_cast<uint16_t>(v));
                break;
            }
        }
        // Also refuses a tail that stops partway, since once its first field is begun the rest
        // must follow.
        if (!r.ok()) return Refusal::Malformed;
    }
    if (!r.AtEnd()) return Refusal::Malformed;
    return Refusal::None;
}

}  // namespace rt
