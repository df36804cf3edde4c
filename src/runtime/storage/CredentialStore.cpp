/*
 * Keeps named secrets in memory and in an encrypted file, with the key in a second file. The
 * constructor starts libsodium and loads both files into values_, which then answers Get without
 * touching the disk. Set works from the disk instead: under the profile lock it obtains a key,
 * opens the current sealed file, changes one name, seals the result and replaces the file. Only
 * after that write succeeds does values_ change. Buffers that held keys or plain text are wiped on
 * the way.
 */
#include "runtime/storage/CredentialStore.h"

#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#include "runtime/core/Log.h"
#include "runtime/storage/AtomicFile.h"
#include "runtime/storage/ProfileLock.h"

namespace rt {
namespace {

// Versions the layout (magic, nonce, sealed box) so a later format can be told apart.
constexpr char kMagic[4] = {'Z', 'K', 'C', '1'};
// With libsodium's 24-byte nonce this is 4 + 24 = 28, the offset at which the box begins.
constexpr size_t kHeader = sizeof kMagic + crypto_secretbox_NONCEBYTES;

// Plain text inside the box: length-prefixed name/value pairs, so values may hold any
// bytes (JSON would reject invalid UTF-8).
void PutU32(std::string& out, uint32_t v) {
    // Lowest byte first whatever the machine's own order: 300 is written as the bytes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xffu));
}

bool GetU32(const std::string& in, size_t& at, uint32_t& v) {
    // The subtraction is unsigned, so at must never pass the end. The readers keep that rule by
    // advancing at only after a length check.
    if (in.size() - at < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    at += 4;
    return true;
}

bool GetBytes(const std::string& in, size_t& at, std::string& out) {
    uint32_t n = 0;
    // Compares n with the bytes left instead of computing at + n, which could wrap for a huge
    // damaged length where size_t has 32 bits.
    if (!GetU32(in, at, n) || in.size() - at < n) return false;
    out.assign(in, at, n);
    at += n;
    return true;
}

// A pair "ab" and "xyz" takes 4 + 2 + 4 + 3 = 13 bytes. There is no count or end mark; Decode
// stops when the text is used up.
std::string Encode(const std::map<std::string, std::string>& values) {
    std::string out;
    for (const auto& [name, value] : values) {
        PutU32(out, static_cast<uint32_t>(name.size()));
        out += name;
        PutU32(out, static_cast<uint32_t>(value.size()));
        out += value;
    }
    return out;
}

// Succeeds only when the last pair ends exactly at the end of the text. On failure, values keeps
// the pairs read so far, which Unseal then wipes.
bool Decode(const std::string& plain, std::map<std::string, std::string>& values) {
    size_t at = 0;
    while (at < plain.size()) {
        std::string name, value;
        if (!GetBytes(plain, at, name) || !GetBytes(plain, at, value)) return false;
        values[std::move(name)] = std::move(value);
    }
    return true;
}

void Wipe(std::string& s) {
    // sodium_memzero is used because a compiler may drop a plain memset on memory that is not read
    // again. It must come before clear, which sets the size to 0.
    if (!s.empty()) sodium_memzero(s.data(), s.size());
    s.clear();
}

void WipeAll(std::map<std::string, std::string>& values) {
    for (auto& [name, value] : values) Wipe(value);
    values.clear();
}

// Neither file is ever legitimately a link, and both are small.
constexpr size_t kMaxSealedBytes = size_t{1} << 20;
ReadStatus ReadSecretFile(const std::filesystem::path& file, std::string& bytes, std::string& error,
                          size_t maxBytes) {
    return ReadProfileFile(file, bytes, error, false, maxBytes);
}

// Opens a sealed file's bytes with `key`; false with `problem` when it does not open.
bool Unseal(const std::string& sealed, const std::string& key,
            std::map<std::string, std::string>& values, std::string& problem) {
    // The shortest valid file is 28 + 16 = 44 bytes, an empty store. The size test must run first:
    // it keeps memcmp within the data and the subtractions below from wrapping.
    if (sealed.size() < kHeader + crypto_secretbox_MACBYTES ||
        std::memcmp(sealed.data(), kMagic, sizeof kMagic) != 0) {
        problem = "it is not a sealed credential file";
        return false;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + sizeof kMagic);
    const auto* box = reinterpret_cast<const unsigned char*>(sealed.data() + kHeader);
    const size_t boxSize = sealed.size() - kHeader;
    std::string plain(boxSize - crypto_secretbox_MACBYTES, '\0');
    bool ok = true;
    // The call checks the authentication tag before it decrypts, so a changed byte or another key
    // gives an error, not garbled values. It reads a fixed number of key bytes, which is why
    // LoadKey checks the size.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, boxSize,
                                   nonce,
                                   reinterpret_cast<const unsigned char*>(key.data())) != 0) {
        problem = "it was changed or damaged and does not open with its key";
        ok = false;
    } else if (!Decode(plain, values)) {
        WipeAll(values);
        problem = "its contents are damaged";
        ok = false;
    }
    Wipe(plain);
    return ok;
}

std::string Seal(const std::map<std::string, std::string>& values, const std::string& key) {
    std::string plain = Encode(values);
    std::string sealed(kHeader + crypto_secretbox_MACBYTES + plain.size(), '\0');
    std::memcpy(sealed.data(), kMagic, sizeof kMagic);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + sizeof kMagic);
    // A new nonce for each seal is essential: secretbox must not use one nonce twice under the
    // same key. It is no secret and travels in the header, where Unseal finds it.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data() + kHeader),
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key.data()));
    Wipe(plain);
    return sealed;
}

}  // namespace

CredentialStore::CredentialStore(std::filesystem::path profileDir) : dir_(std::move(profileDir)) {
    // sodium_init returns 1 when the library was already started, so only a negative result is a
    // failure. Get then finds nothing and Set refuses.
    sodiumReady_ = sodium_init() >= 0;
    if (!sodiumReady_) {
        Log::Notice("Credential store unavailable: the crypto library could not start");
        return;
    }
    Load();
}

CredentialStore::~CredentialStore() { WipeAll(values_); }

std::filesystem::path CredentialStore::SealedPath() const { return dir_ / "credentials.sealed"; }
std::filesystem::path CredentialStore::KeyPath() const { return dir_ / "credentials.key"; }

ReadStatus CredentialStore::LoadKey(std::string& key, std::string& problem) const {
    std::string error;
    const ReadStatus status = ReadSecretFile(KeyPath(), key, error, 4096);
    if (status != ReadStatus::Ok) {
        problem = status == ReadStatus::Missing
                      ? "its key file " + KeyPath().string() + " is missing"
                      : "its key file " + KeyPath().string() + " is unusable (" + error + ")";
        // Missing and Failed are kept apart because UsableKey creates a key in the first case and
        // replaces one in the second.
        return status;
    }
    if (key.size() != crypto_secretbox_KEYBYTES) {
        Wipe(key);
        problem = "its key file " + KeyPath().string() + " has the wrong size";
        return ReadStatus::Failed;
    }
    return ReadStatus::Ok;
}

void CredentialStore::Load() {
    std::string sealed, error, problem;
    const ReadStatus status = ReadSecretFile(SealedPath(), sealed, error, kMaxSealedBytes);
    // A profile that has saved nothing yet has no sealed file, so this is silent.
    if (status == ReadStatus::Missing) return;
    if (status == ReadStatus::Failed) {
        Log::Notice("Credential file " + SealedPath().string() + " is unreadable (" + error +
                    "); signing in again will be needed");
        return;
    }
    std::string key;
    // problem is filled by whichever step fails, LoadKey or Unseal, and stays empty on success.
    // Unseal leaves values_ empty when it fails.
    if (LoadKey(key, problem) == ReadStatus::Ok) Unseal(sealed, key, values_, problem);
    Wipe(key);
    if (!problem.empty()) {
        Log::Notice("Credential file " + SealedPath().string() + " cannot be used (" + problem +
                    "); starting with no saved credentials, so signing in again will be needed");
    }
}

// Reads this instance's copy, so a name saved by another instance appears only after the next
// successful Set here.
std::string CredentialStore::Get(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

bool CredentialStore::UsableKey(std::string& key, std::string& error) {
    std::string problem;
    const ReadStatus status = LoadKey(key, problem);
    if (status == ReadStatus::Ok) return true;

    key.assign(crypto_secretbox_KEYBYTES, '\0');
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    WriteResult written = WriteResult::Failed;
    if (status == ReadStatus::Missing) {
        // Created only if still absent: a key, once there, never changes under a sealed file
        // another instance wrote with it.
        bool existed = false;
        written = CreateFileAtomically(KeyPath(), key, 0600, error, existed);
        // Another writer got its key in first. The new key is dropped and the one on disk used, so
        // both seal under the same key.
        if (existed) {
            Wipe(key);
            return LoadKey(key, error) == ReadStatus::Ok;
        }
    } else {
        // Nothing sealed under an unusable key can be opened anyway.
        written = WriteFileAtomically(KeyPath(), key, 0600, error);
    }
    // SavedNotDurable passes, since the key file is in place by then.
    if (written == WriteResult::Failed) {
        Wipe(key);
        return false;
    }
    return true;
}

bool CredentialStore::Set(const std::string& name, const std::string& value) {
    if (!sodiumReady_) return false;

    // One instance at a time reads, changes and writes the pair of files, so the sealed file
    // is always under the key beside it and a name another instance saved is kept.
    ProfileLock lock(dir_);
    std::string key, error;
    // The key must be on disk before anything is sealed with it; otherwise a failure in between
    // could leave a sealed file that nothing opens.
    if (!UsableKey(key, error)) {
        Log::Notice("Could not save credentials: " + error);
        return false;
    }

    std::map<std::string, std::string> next;
    std::string sealedNow, problem;
    // Starting from the disk keeps other instances' names: if this one holds a and the file holds
    // a and b, setting c writes all three. When the file is missing or does not open, the copy in
    // memory is the base instead, so names loaded earlier are sealed again.
    if (ReadSecretFile(SealedPath(), sealedNow, error, kMaxSealedBytes) != ReadStatus::Ok ||
        !Unseal(sealedNow, key, next, problem)) {
        WipeAll(next);
        next = values_;
    }
    Wipe(sealedNow);
    if (value.empty()) {
        next.erase(name);
    } else {
        next[name] = value;
    }

    std::string sealed = Seal(next, key);
    Wipe(key);
    const WriteResult result = WriteFileAtomically(SealedPath(), sealed, 0600, error);
    // values_ has not been touched yet, so after a failed write Get still returns the earlier
    // values.
    if (result == WriteResult::Failed) {
        WipeAll(next);
        Log::Notice("Could not save credentials: " + error);
        return false;
    }
    if (result == WriteResult::SavedNotDurable) Log::Notice("Saved credentials, but " + error);
    // Wiped explicitly because move assignment would release the old strings without clearing
    // their bytes.
    WipeAll(values_);
    values_ = std::move(next);
    return true;
}

}  // namespace rt
