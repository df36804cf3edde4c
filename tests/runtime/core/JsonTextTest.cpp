/*
 * Pins down the JSON parser's depth limit and its error texts. ParseJson reports through a result
 * with ok, tooDeep and error, while ParseJsonOrDiscarded signals the same refusal with a discarded
 * value.
 */
#include <gtest/gtest.h>

#include "runtime/core/JsonText.h"
#include "runtime/platform/TempDir.h"

namespace rt {
namespace {

TEST(JsonText, NestingUpToTheLimitParsesAndOneLevelMoreIsRefused) {
    nlohmann::json doc;
    EXPECT_TRUE(ParseJson(test::NestedArrays(kMaxJsonDepth), doc).ok);

    const JsonParseResult deeper = ParseJson(test::NestedArrays(kMaxJsonDepth + 1), doc);
    EXPECT_FALSE(deeper.ok);
    EXPECT_TRUE(deeper.tooDeep);
    // The document held the arrays parsed just before, so null shows that a refusal clears old
    // content.
    EXPECT_TRUE(doc.is_null());
    EXPECT_NE(deeper.error.find("nested deeper than 64 levels"), std::string::npos) << deeper.error;
}

// 200,000 levels (400 KB) is the file that once crashed every start; objects and arrays
// mixed, and a comment-tolerant parse, must be refused the same way and without recursion.
TEST(JsonText, TheDepthThatCrashedIsRefusedQuickly) {
    std::string objects;
    // Each round opens an object and an array, giving 400,000 levels in all.
    for (int i = 0; i < 200000; ++i) objects += "{\"a\":[";
    objects += "1";
    for (int i = 0; i < 200000; ++i) objects += "]}";
    for (const std::string& text : {test::NestedArrays(200000), objects}) {
        nlohmann::json doc;
        const JsonParseResult r = ParseJson(text, doc, true);
        EXPECT_TRUE(r.tooDeep);
        EXPECT_TRUE(ParseJsonOrDiscarded(text, true).is_discarded());
    }
}

TEST(JsonText, SyntaxErrorsArePlainPhrases) {
    nlohmann::json doc;
    const JsonParseResult r = ParseJson("{\"a\": 1,\n}", doc);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.tooDeep);
    EXPECT_NE(r.error.find("line 2"), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find("[json.exception"), std::string::npos) << r.error;
    EXPECT_TRUE(ParseJson("{\"a\": 1 /* note */}", doc, true).ok);
    EXPECT_EQ(doc["a"], 1);
}

}  // namespace
}  // namespace rt
