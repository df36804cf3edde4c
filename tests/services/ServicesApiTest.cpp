// The routes without a socket: the same entry point the server and the fuzzer drive.
#include <gtest/gtest.h>
#include <sodium.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/platform/TempDir.h"
#include "services/ServicesApi.h"
#include "services/ServicesStore.h"

namespace {

using nlohmann::json;

class ApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        svc::StoreOptions o;
        o.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
        o.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
        auto r = svc::ServicesStore::Open((dir / "services.db").string(), o);
        ASSERT_TRUE(r.ok()) << r.message;
        store = std::move(r.value);
        ASSERT_TRUE(store->CreateAccount({"kim", "pw-kim", "Kim"}).ok());
        auto s = store->SignIn("kim", "pw-kim", "local");
        ASSERT_TRUE(s.ok());
        bearer = "Bearer " + s.value.token;
        api = std::make_unique<svc::ServicesApi>(*store, svc::ApiOptions{"1.12", ""});
    }

    svc::HttpResponse Call(const std::string& method, const std::string& target,
                           const std::string& body = "",
                           std::vector<std::pair<std::string, std::string>> headers = {}) {
        svc::HttpRequest req;
        req.method = method;
        svc::SetTarget(req, target);
        req.headers = std::move(headers);
        if (!req.Header("Authorization")) req.headers.emplace_back("Authorization", bearer);
        req.body = body;
        return api->Handle(req);
    }

    rt::test::TempDir dir;
    std::unique_ptr<svc::ServicesStore> store;
    std::unique_ptr<svc::ServicesApi> api;
    std::string bearer;
};

TEST_F(ApiTest, PathsAndMethodsAreMatchedExactly) {
    struct Case {
        const char* method;
        const char* target;
        int status;
    };
    const std::vector<Case> cases{
        {"GET", "/v1/me", 200},
        {"GET", "/v1/me/", 404},
        {"GET", "/v1//me", 404},
        {"GET", "/v2/me", 404},
        {"GET", "/v1/me/friends/kim/x", 404},
        {"DELETE", "/v1/me", 405},
        {"GET", "/v1/sessions", 405},
        {"PU", "/v1/snapshots/a", 405},
        {"T", "/v1/snapshots/a", 405},
        {"GET", "/v1/snapshots/a/b/c", 404},
        {"GET", "/v1/snapshots/a%2Fb", 404},
        {"GET", "/v1/snapshots/%00", 400},
        {"POST", "/v1/version", 405},
        {"GET", "/v1/version?x=%zz&&=", 200},
    };
    for (const auto& c : cases) {
        const auto r = Call(c.method, c.target);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " -> " << r.body;
        if (r.status == 405) {
            ASSERT_FALSE(r.headers.empty()) << c.target;
            EXPECT_EQ(r.headers[0].first, "Allow");
        }
    }
}

TEST_F(ApiTest, MultipartCommitsAreParsedStrictly) {
    const std::string type = "multipart/form-data; boundary=\"b-1\"";
    auto part = [](const std::string& name, const std::string& content) {
        return "--b-1\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + content +
               "\r\n";
    };
    const std::string meta = part("meta", R"({"baseVersion":0,"playedTime":7})");
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    const std::vector<Case> cases{
        {"well formed", meta + part("data", "A\r\n--b-2\r\nB") + "--b-1--\r\n", 200},
        {"no closing delimiter", meta + part("data", "AB"), 400},
        {"a part named twice", meta + meta + part("data", "AB") + "--b-1--", 400},
        {"no name", meta + "--b-1\r\nContent-Type: x\r\n\r\nAB\r\n--b-1--", 400},
        {"no data part", meta + "--b-1--", 400},
        {"headers never end", meta + "--b-1\r\nContent-Disposition: form-data; name=\"data\"", 400},
        {"empty", "", 400},
    };
    for (const auto& c : cases) {
        const auto r = Call("PUT", "/v1/snapshots/Save", c.body, {{"Content-Type", type}});
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    }
    const auto read = store->ReadSnapshot(1, "Save");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value.data, "A\r\n--b-2\r\nB") << "a near-delimiter inside the data is data";
    EXPECT_EQ(read.value.meta.version, 1) << "refused commits wrote nothing";
}

TEST(HttpMessage, TargetsAreDecodedAndLogTextEscaped) {
    svc::HttpRequest req;
    svc::SetTarget(req, "/v1/a%20b%2?k=a+b%3D&k=2&flag&=x#frag");
    EXPECT_EQ(req.path, "/v1/a b%2");
    EXPECT_EQ(req.Params("k"), (std::vector<std::string>{"a b=", "2"}));
    EXPECT_TRUE(req.HasParam("flag"));
    EXPECT_EQ(req.Param(""), "x");
    EXPECT_EQ(svc::EscapeForLog("a\nb\x1b[31m\\\x7f"), "a\\x0ab\\x1b[31m\\x5c\\x7f");
}

}  // namespace
