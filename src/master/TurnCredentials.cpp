/*
 * Derives expiring relay logins from a shared secret and loads that secret from disk.
 * ReadTurnSecret supplies the key; IssueRelayCredentials puts the expiry into the user name and
 * has TurnPassword sign the whole name, so nothing is stored per login.
 */
#include "master/TurnCredentials.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>

#include <array>
#include <fstream>

namespace zkm {

std::string TurnPassword(std::string_view secret, std::string_view username) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned len = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(username.data()), username.size(), mac.data(),
         &len);
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a NUL
    // that n leaves out: SHA-1's 20 bytes give 28 characters.
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> text{};
    int n = EVP_EncodeBlock(text.data(), mac.data(), static_cast<int>(len));
    return std::string(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(n));
}

RelayCredentials IssueRelayCredentials(std::string_view secret, Endpoint server,
                                       std::string_view id, uint64_t nowUnix, uint32_t ttl) {
    RelayCredentials c;
    c.server = server;
    c.expires = nowUnix + ttl;
    // With nowUnix 1000, ttl 600 and id "ab" the name is "1600:ab". It must be complete before it
    // is signed.
    c.username = std::to_string(c.expires) + ":" + std::string(id);
    c.password = TurnPassword(secret, c.username);
    return c;
}

std::optional<std::string> ReadTurnSecret(const std::string& path, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = "cannot read the relay secret file " + path;
        return std::nullopt;
    }
    // Group access passes: mode 0640 is accepted, 0644 refused.
    if (st.st_mode & S_IROTH) {
        error = "the relay secret file " + path + " may be read by anyone; chmod o-r it";
        return std::nullopt;
    }
    std::ifstream in(path);
    std::string secret;
    if (!in) {
        error = "cannot read the relay secret file " + path;
        return std::nullopt;
    }
    std::getline(in, secret);
    while (!secret.empty() && (secret.back() == '\r' || secret.back() == ' ')) secret.pop_back();
    if (secret.empty()) {
        error = "the relay secret file " + path + " is empty";
        return std::nullopt;
    }
    return secret;
}

}  // namespace zkm
