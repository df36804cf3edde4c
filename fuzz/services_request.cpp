// Requests to zandokai-services as any client could send them, through the same routes the
// server runs, without a socket: no input may crash the routes, answer without a status, or
// answer an error without the JSON error object the API promises.
// Input: "METHOD TARGET\n", header lines "Name: value\n", an empty line, then the body. A
// valid session's bearer header is added unless the input brings its own.
#include <sodium.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "services/ServicesApi.h"
#include "services/ServicesStore.h"

namespace {

struct World {
    std::unique_ptr<svc::ServicesStore> store;
    std::unique_ptr<svc::ServicesApi> api;
    std::string bearer;
    std::string folder;

    World() {
        char dir[] = "/tmp/services-fuzz-XXXXXX";
        if (!mkdtemp(dir)) abort();
        folder = dir;
        svc::StoreOptions options;
        options.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
        options.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
        auto opened = svc::ServicesStore::Open(std::string(dir) + "/services.db", options);
        if (!opened.ok()) abort();
        store = std::move(opened.value);
        store->DefineLeaderboard({"ranking", "Ranking", true});
        store->DefineAchievement({"level", "Level", "", 0, false});
        store->DefineAchievement({"steps", "Steps", "", 10, false});
        store->CreateAccount({"kim", "pw-kim", "Kim"});
        store->CreateAccount({"lee", "pw-lee", "Lee"});
        auto session = store->SignIn("kim", "pw-kim", "fuzz");
        if (!session.ok()) abort();
        bearer = "Bearer " + session.value.token;
        api = std::make_unique<svc::ServicesApi>(*store, svc::ApiOptions{"1.12", ""});
    }
    ~World() {
        api.reset();
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    svc::HttpRequest req;
    req.remoteAddress = "127.0.0.1";
    auto line = [&in] {
        const std::size_t eol = in.find('\n');
        const std::string_view l = in.substr(0, eol);
        in = eol == std::string_view::npos ? std::string_view() : in.substr(eol + 1);
        return l;
    };
    const std::string_view first = line();
    const std::size_t space = first.find(' ');
    if (space == std::string_view::npos) return 0;
    req.method = std::string(first.substr(0, space));
    svc::SetTarget(req, first.substr(space + 1));
    for (std::string_view h = line(); !h.empty(); h = line()) {
        const std::size_t colon = h.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = h.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        req.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
    }
    if (!req.Header("Authorization")) req.headers.emplace_back("Authorization", world.bearer);
    req.body = std::string(in);

    const svc::HttpResponse res = world.api->Handle(req);
    if (res.status < 200 || res.status > 599) abort();
    if (res.status >= 400) {
        const auto j = nlohmann::json::parse(res.body, nullptr, false);
        if (!j.is_object() || !j.contains("error") || !j["error"].is_string()) abort();
    }
    if (res.status == 204 && !res.body.empty()) abort();
    return 0;
}
