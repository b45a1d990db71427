// The message record of the phone link: what decodes, and that it says the same once encoded.
#include "CaseName.h"
#include "dispatch/DispatchModeMessage.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace {

// Runs one raw line at a time through DispatchModeMessage::decode and holds the result against the
// JSON object it should give, or against nothing when the line must be refused. An accepted
// message is then encoded and decoded again and must still give that same object. The expected
// object is thus the single reference for both directions.
struct MessageCase {
    const char* name;
    QByteArray line;
    std::optional<QJsonObject> decoded;  // as toJson() gives it back; empty: not a message
};

class DispatchMessageCodec : public ::testing::TestWithParam<MessageCase> {};

TEST_P(DispatchMessageCodec, ReadsOnlyWellTypedMessages) {
    const std::optional<DispatchModeMessage> message = DispatchModeMessage::decode(GetParam().line);
    // Both sides must agree on whether there is a message. Stopping here on a mismatch keeps the
    // dereferences below from reaching an empty optional.
    ASSERT_EQ(message.has_value(), GetParam().decoded.has_value());
    if (!message) return;
    EXPECT_EQ(message->toJson(), *GetParam().decoded);
    // The round trip compares objects, not bytes, so key order and spacing in the encoded form are
    // free to differ.
    EXPECT_EQ(DispatchModeMessage::decode(message->encode())->toJson(), *GetParam().decoded);
}

// A null field counts as absent and an unknown key is dropped, but a known field of the wrong type
// refuses the whole line: 123456 as a number is no code.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchMessageCodec,
    ::testing::Values(
        MessageCase{"pair", R"({"type":"pair","code":"123456"})", QJsonObject{{"type", "pair"}, {"code", "123456"}}},
        MessageCase{"nullIsAbsent", R"({"type":"state","active":null,"detail":null})",
                    QJsonObject{{"type", "state"}}},
        MessageCase{"unknownKeysDropped", R"({"type":"status","extra":[1]})", QJsonObject{{"type", "status"}}},
        MessageCase{"allFields",
                    R"({"type":"event","code":"c","title":"t","detail":"d","active":true,"paired":false,)"
                    R"("lastEvent":"e","scrivaneVisible":true})",
                    QJsonObject{{"type", "event"},
                                {"code", "c"},
                                {"title", "t"},
                                {"detail", "d"},
                                {"active", true},
                                {"paired", false},
                                {"lastEvent", "e"},
                                {"scrivaneVisible", true}}},
        MessageCase{"numberForCode", R"({"type":"pair","code":123456})", std::nullopt},
        MessageCase{"textForBoolean", R"({"type":"state","active":"true"})", std::nullopt},
        MessageCase{"noType", R"({"code":"123456"})", std::nullopt},
        MessageCase{"typeNotText", R"({"type":1})", std::nullopt},
        MessageCase{"notAnObject", R"(["pair"])", std::nullopt},
        MessageCase{"notJson", R"({"type":)", std::nullopt}),
    testsupport::CaseName());

}  // namespace
