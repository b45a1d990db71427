#include "common/JsonReader.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <functional>

using common::JsonDecodeError;
using common::JsonReader;

namespace {

struct Sample {
    QString id;
    std::optional<QString> note;
    qint64 count = 0;
    std::optional<qint64> optCount;
    bool done = false;
    std::optional<double> score;

    static Sample decode(const JsonReader& r) {
        return {r.string("id"),           r.optString("note"), r.integer("count"),
                r.optInteger("optCount"), r.boolean("done"),   r.optNumber("score")};
    }
};

struct DecodeCase {
    const char* name;
    const char* json;
    bool fails;
    const char* failingPath;  // where the error must point
};

class JsonReaderDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(JsonReaderDecode, AppliesTheStrictRules) {
    const DecodeCase& c = GetParam();
    if (c.fails) {
        try {
            (void)Sample::decode(JsonReader::fromDocument(c.json));
            FAIL() << "decoded " << c.json;
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.path(), QString::fromLatin1(c.failingPath)) << error.what();
        }
    } else {
        EXPECT_NO_THROW((void)Sample::decode(JsonReader::fromDocument(c.json))) << c.json;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReaderDecode,
    ::testing::Values(
        DecodeCase{"complete", R"({"id":"a","note":"n","count":3,"optCount":4,"done":true,"score":0.5})",
                   false, ""},
        DecodeCase{"optionalsAbsent", R"({"id":"a","count":3,"done":false})", false, ""},
        DecodeCase{"optionalsNull",
                   R"({"id":"a","note":null,"count":3,"optCount":null,"done":false,"score":null})", false,
                   ""},
        DecodeCase{"unknownKeysIgnored",
                   R"({"id":"a","count":3,"done":false,"extra":{"x":[1,2]},"more":null})", false, ""},
        DecodeCase{"integralDoubleIsInteger", R"({"id":"a","count":90.0,"done":false})", false, ""},
        DecodeCase{"requiredAbsent", R"({"count":3,"done":false})", true, "id"},
        DecodeCase{"requiredNull", R"({"id":null,"count":3,"done":false})", true, "id"},
        DecodeCase{"requiredWrongType", R"({"id":7,"count":3,"done":false})", true, "id"},
        DecodeCase{"optionalWrongType", R"({"id":"a","note":5,"count":3,"done":false})", true, "note"},
        DecodeCase{"optionalIntegerWrongType", R"({"id":"a","count":3,"optCount":"4","done":false})", true,
                   "optCount"},
        DecodeCase{"fractionForInteger", R"({"id":"a","count":90.5,"done":false})", true, "count"},
        DecodeCase{"fractionForOptionalInteger", R"({"id":"a","count":1,"optCount":0.1,"done":false})", true,
                   "optCount"},
        DecodeCase{"numberForBoolean", R"({"id":"a","count":3,"done":1})", true, "done"},
        DecodeCase{"booleanForNumber", R"({"id":"a","count":3,"done":false,"score":true})", true, "score"},
        DecodeCase{"stringForInteger", R"({"id":"a","count":"3","done":false})", true, "count"},
        DecodeCase{"hugeInteger", R"({"id":"a","count":1e300,"done":false})", true, "count"},
        DecodeCase{"notAnObject", R"(["id"])", true, ""}, DecodeCase{"notJson", R"({"id":)", true, ""}),
    testsupport::CaseName());

struct Step {
    QString title;
    static Step decode(const JsonReader& r) { return {r.string("title")}; }
};

TEST(JsonReader, NestedModelsAndListsReportTheirPath) {
    const auto reader = JsonReader::fromDocument(R"({"mission":{"steps":[{"title":"a"},{"title":2}]}})");
    try {
        (void)reader.reader("mission").list<Step>("steps");
        FAIL();
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.path(), QStringLiteral("mission.steps[1].title"));
    }
    const auto ok = JsonReader::fromDocument(R"({"steps":[{"title":"a"}],"tags":["x","y"],"none":null})");
    ASSERT_EQ(ok.list<Step>("steps").size(), 1u);
    EXPECT_EQ(ok.stringList("tags"), (std::vector<QString>{"x", "y"}));
    EXPECT_FALSE(ok.optList<Step>("none").has_value());
    EXPECT_FALSE(ok.optDecode<Step>("absent").has_value());
    EXPECT_THROW((void)ok.list<Step>("none"), JsonDecodeError);
    EXPECT_THROW((void)JsonReader::fromDocument(R"({"tags":["x",1]})").stringList("tags"), JsonDecodeError);
}

}  // namespace
