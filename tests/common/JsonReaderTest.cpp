/*
 * Pins down how JsonReader turns a JSON document into typed values and which documents it refuses.
 * Small models with a static decode() are read from literal documents, and each failure is caught
 * as a JsonDecodeError, usually to compare its path with the key at fault. Further tables cover
 * the optional read chosen by a field's type and the syntax check, whose refusals fromDocument()
 * must share. The tests keep no state between them, so a new rule normally needs just a new table
 * row.
 */
#include "common/JsonReader.h"
#include "common/StandardJson.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using common::JsonDecodeError;
using common::JsonReader;

namespace {

// Pairs required fields with optional ones of type text and integer, plus a required boolean and
// an optional number, so one document can break one rule at a time.
struct Sample {
    QString id;
    std::optional<QString> note;
    qint64 count = 0;
    std::optional<qint64> optCount;
    bool done = false;
    std::optional<double> score;

    // Braced initialization evaluates its elements from left to right, so with several bad keys
    // the first one in this order is reported. The order must also match the field declarations.
    static Sample decode(const JsonReader& r) {
        return {r.string("id"),           r.optString("note"), r.integer("count"),
                r.optInteger("optCount"), r.boolean("done"),   r.optNumber("score")};
    }
};

struct DecodeCase {
    const char* name;
    const char* json;
    bool fails;
    // Not compared when `fails` is false. An empty path on a failing row means the error concerns
    // the document as a whole, as for `["id"]` or text cut off after `{"id":`.
    const char* failingPath;  // where the error must point
};

class JsonReaderDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(JsonReaderDecode, AppliesTheStrictRules) {
    const DecodeCase& c = GetParam();
    if (c.fails) {
        try {
            (void)Sample::decode(JsonReader::fromDocument(c.json));
            // Reached only when decoding did not throw. FAIL() records the failure and returns
            // from the test, so it does not pass through the catch below.
            FAIL() << "decoded " << c.json;
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.path(), QString::fromLatin1(c.failingPath)) << error.what();
        }
    } else {
        EXPECT_NO_THROW((void)Sample::decode(JsonReader::fromDocument(c.json))) << c.json;
    }
}

// Whether a number is an integer depends on its value, not its spelling: 90.0 is accepted for
// `count` and 90.5 is refused. 1e300 is whole but far beyond 64 bits, so it fails as well. Types
// are never converted, so "3" is no integer and 1 is no boolean. For optional fields null equals
// absence, but a wrong type still throws.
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
    // The first step is valid and the second has a number as its title, so the error has to carry
    // the zero-based index 1 along with the names of both enclosing levels.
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
    // The optional list reads null as empty, while the plain list() below throws on the very same
    // key.
    EXPECT_FALSE(ok.optList<Step>("none").has_value());
    EXPECT_FALSE(ok.optDecode<Step>("absent").has_value());
    EXPECT_THROW((void)ok.list<Step>("none"), JsonDecodeError);
    // One wrong element is enough to refuse the whole list; the valid "x" before it is not
    // returned alone.
    EXPECT_THROW((void)JsonReader::fromDocument(R"({"tags":["x",1]})").stringList("tags"), JsonDecodeError);
}

}  // namespace

namespace {

TEST(JsonReader, WholeNumbersKeepAll64Bits) {
    // The number is spliced in as text, so that no C++ literal or conversion can round it before
    // the reader sees it. For "1e3" the document is {"n":1e3}.
    const auto count = [](const char* number) {
        return JsonReader::fromDocument(QByteArray(R"({"n":)") + number + "}").integer(QStringLiteral("n"));
    };
    EXPECT_EQ(count("9007199254740993"), 9007199254740993LL);  // 2^53 + 1: a double would say …992
    EXPECT_EQ(count("9223372036854775807"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(count("-9223372036854775808"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(count("-0"), 0);
    EXPECT_EQ(count("1e3"), 1000);  // a whole number written with an exponent is still whole
    // The first value is 2^63, one more than the largest qint64. The second is 2^64, whose low 64
    // bits are all zero, so a wrapping conversion would return 0 instead of failing.
    for (const char* outOfRange : {"9223372036854775808", "18446744073709551616", "-1e19", "1e19", "5e55"}) {
        EXPECT_THROW((void)count(outOfRange), JsonDecodeError) << outOfRange;
    }
}

// The optional read a field's type picks: absent or null is empty, the right type is read,
// any other type throws and names the key.
enum class FieldKind { text, boolean, integer, number };

struct OptionalReadCase {
    const char* name;
    FieldKind kind;
    const char* json;
    // Ignored when `throws` is set. An empty string or false counts as a value here, so those rows
    // expect a filled QJsonValue and not std::nullopt.
    std::optional<QJsonValue> expected;  // empty: the field reads as empty
    bool throws = false;
};

class JsonReaderOptionalRead : public ::testing::TestWithParam<OptionalReadCase> {};

// Runs readOptional() on a field of type T and wraps the result in QJsonValue, which gives the
// four field types one common type to compare with the table.
template <class T>
std::optional<QJsonValue> readField(const JsonReader& reader) {
    // Starting with a filled field makes an untouched one visible: if null left it alone, the text
    // case would return "" where std::nullopt is expected.
    std::optional<T> field = T{};  // a value from before must not survive an empty read
    reader.readOptional(QStringLiteral("v"), field);
    if (!field) return std::nullopt;
    return QJsonValue(*field);
}

TEST_P(JsonReaderOptionalRead, FollowsTheReadersRules) {
    const OptionalReadCase& c = GetParam();
    const JsonReader reader = JsonReader::fromDocument(c.json);
    // Turns the kind known at run time into the template argument readField() needs. Each branch
    // returns the same optional type, as the deduced return type of a lambda requires.
    const auto read = [&] {
        switch (c.kind) {
            case FieldKind::text:
                return readField<QString>(reader);
            case FieldKind::boolean:
                return readField<bool>(reader);
            case FieldKind::integer:
                return readField<qint64>(reader);
            case FieldKind::number:
                return readField<double>(reader);
        }
        // Reached only for a value outside the four enumerators; it gives the lambda a result on
        // that path too.
        return std::optional<QJsonValue>();
    };
    if (c.throws) {
        try {
            (void)read();
            FAIL() << "read " << c.json;
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.path(), QStringLiteral("v")) << error.what();
        }
        // A throwing row ends here, since read() would throw again in the comparison below.
        return;
    }
    EXPECT_EQ(read(), c.expected) << c.json;
}

// Each kind is tried with the key absent, with null, with a fitting value and with at least one
// wrong type. The first row holds only the key "w", so the reader must not take a neighbouring
// value for "v".
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReaderOptionalRead,
    ::testing::Values(
        OptionalReadCase{"textAbsent", FieldKind::text, R"({"w":"x"})", std::nullopt},
        OptionalReadCase{"textNull", FieldKind::text, R"({"v":null})", std::nullopt},
        OptionalReadCase{"textPresent", FieldKind::text, R"({"v":"hello"})", QJsonValue("hello")},
        OptionalReadCase{"textEmpty", FieldKind::text, R"({"v":""})", QJsonValue("")},
        OptionalReadCase{"textGivenNumber", FieldKind::text, R"({"v":5})", std::nullopt, true},
        OptionalReadCase{"textGivenBoolean", FieldKind::text, R"({"v":false})", std::nullopt, true},
        OptionalReadCase{"booleanAbsent", FieldKind::boolean, R"({})", std::nullopt},
        OptionalReadCase{"booleanNull", FieldKind::boolean, R"({"v":null})", std::nullopt},
        OptionalReadCase{"booleanPresent", FieldKind::boolean, R"({"v":false})", QJsonValue(false)},
        OptionalReadCase{"booleanGivenText", FieldKind::boolean, R"({"v":"true"})", std::nullopt, true},
        OptionalReadCase{"booleanGivenNumber", FieldKind::boolean, R"({"v":1})", std::nullopt, true},
        OptionalReadCase{"integerAbsent", FieldKind::integer, R"({})", std::nullopt},
        OptionalReadCase{"integerNull", FieldKind::integer, R"({"v":null})", std::nullopt},
        OptionalReadCase{"integerPresent", FieldKind::integer, R"({"v":-42})", QJsonValue(qint64(-42))},
        OptionalReadCase{"integerGivenFraction", FieldKind::integer, R"({"v":1.5})", std::nullopt, true},
        OptionalReadCase{"integerGivenText", FieldKind::integer, R"({"v":"3"})", std::nullopt, true},
        OptionalReadCase{"numberAbsent", FieldKind::number, R"({})", std::nullopt},
        OptionalReadCase{"numberNull", FieldKind::number, R"({"v":null})", std::nullopt},
        OptionalReadCase{"numberPresent", FieldKind::number, R"({"v":0.25})", QJsonValue(0.25)},
        OptionalReadCase{"numberGivenObject", FieldKind::number, R"({"v":{}})", std::nullopt, true}),
    testsupport::CaseName());

struct SyntaxCase {
    const char* name;
    // A byte array, because one row contains a NUL: its explicit length of 8 covers the seven
    // characters of {"a":1} and the zero byte, which a C string would lose.
    QByteArray json;
    bool standard;
};

class StandardJsonSyntax : public ::testing::TestWithParam<SyntaxCase> {};

// Checks the syntax test alone and then, for refused text, that fromDocument() refuses it too. The
// nesting rows bracket the permitted depth: 500 arrays pass and 600 do not. The malformed UTF-8
// rows cover an impossible byte, an overlong form, an encoded surrogate and a sequence cut short.
TEST_P(StandardJsonSyntax, AcceptsOnlyWhatTheStandardWrites) {
    const SyntaxCase& c = GetParam();
    EXPECT_EQ(common::isStandardJson(c.json), c.standard) << c.json.toStdString();
    // Accepted text is not passed on to the reader, because the 500-deep row is an array at its
    // root and JsonReaderDecode expects such a document to fail.
    if (!c.standard) {
        EXPECT_THROW((void)JsonReader::fromDocument(c.json), JsonDecodeError) << c.json.toStdString();
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, StandardJsonSyntax, ::testing::Values(
    SyntaxCase{"plain", R"( {"a":[1,-2.5e+3,0.0,true,false,null,"x\u00e9\n\"\\\/"],"b":{}} )", true},
    SyntaxCase{"utf8", "{\"a\":\"caf\xc3\xa9 \xf0\x9f\x98\x80\"}", true},
    SyntaxCase{"emptyArrayAndCapitalExponent", R"({"a":[],"b":1E5})", true},
    SyntaxCase{"leadingDot", R"({"a":.5})", false},
    SyntaxCase{"trailingDot", R"({"a":1.})", false},
    SyntaxCase{"leadingZero", R"({"a":01})", false},
    SyntaxCase{"plusSign", R"({"a":+1})", false},
    SyntaxCase{"bareExponent", R"({"a":1e})", false},
    SyntaxCase{"hexNumber", R"({"a":0x10})", false},
    SyntaxCase{"nanWord", R"({"a":NaN})", false},
    SyntaxCase{"rawLineBreakInString", "{\"a\":\"one\ntwo\"}", false},
    SyntaxCase{"rawTabInString", "{\"a\":\"one\ttwo\"}", false},
    SyntaxCase{"badEscape", R"({"a":"\x41"})", false},
    SyntaxCase{"shortUnicodeEscape", R"({"a":"\u12"})", false},
    SyntaxCase{"singleQuotes", R"({'a':1})", false},
    SyntaxCase{"trailingComma", R"({"a":1,})", false},
    SyntaxCase{"trailingCommaInArray", R"({"a":[1,]})", false},
    SyntaxCase{"comment", "{\"a\":1 /* c */}", false},
    SyntaxCase{"textAfterValue", R"({"a":1} x)", false},
    SyntaxCase{"twoValues", R"({"a":1}{"b":2})", false},
    SyntaxCase{"badUtf8", "{\"a\":\"\xff\"}", false},
    SyntaxCase{"overlongUtf8", "{\"a\":\"\xc0\xaf\"}", false},
    SyntaxCase{"encodedSurrogate", "{\"a\":\"\xed\xa0\x80\"}", false},
    SyntaxCase{"truncatedUtf8", "{\"a\":\"\xe2\x82\"}", false},
    SyntaxCase{"unterminated", R"({"a":"x)", false},
    SyntaxCase{"nulByte", QByteArray("{\"a\":1}\0", 8), false},
    SyntaxCase{"tooDeep", QByteArray(600, '[') + QByteArray(600, ']'), false},
    SyntaxCase{"deepButAllowed", QByteArray(500, '[') + QByteArray(500, ']'), true}
), testsupport::CaseName());
// clang-format on

}  // namespace
