// The names phones see: the computer's name as DNS-SD takes it, and the phone's from its hello.
#include "CaseName.h"
#include "dispatch/DispatchModeService.h"
#include "dispatch/DispatchTransport.h"

#include <gtest/gtest.h>

namespace {

// Checks two separate clean-ups of a display name, each fed from its own table of given and
// expected texts. DispatchModeService::peerName turns a computer name into one short enough for a
// DNS-SD label, and platform::phoneDisplayName turns whatever a phone sent into one plain line.
// Both trim the ends, cut long names and fall back to a fixed name when nothing usable is left.
// The two suites share only the case record, so a new row in one table does not touch the other
// function.
struct NameCase {
    const char* name;
    QString given;
    // Compared exactly, code unit for code unit, so a character that is kept but cannot be seen
    // still has to be written out here.
    QString expected;
};

class ComputerName : public ::testing::TestWithParam<NameCase> {};

// Each name is checked twice: against its exact expected text, and against the length limit on its
// own, so a row whose expected text is itself too long still fails.
TEST_P(ComputerName, FitsDnsSd) {
    const QString name = DispatchModeService::peerName(GetParam().given);
    EXPECT_EQ(name, GetParam().expected);
    // A DNS label holds at most 63 bytes, and the name travels as UTF-8, so the bytes are counted
    // rather than the QString's UTF-16 units.
    EXPECT_LE(name.toUtf8().size(), 63);
}

// The cut falls between whole characters, so a result may end below 63 bytes. In "wide" each
// character takes two bytes: 31 of them make 62, and a 32nd would make 64. In "emoji" the prefix
// takes 5 bytes and each emoji 4: 14 of them give 61, and a 15th would give 65. Each emoji is also
// two UTF-16 units, which must not be parted.
INSTANTIATE_TEST_SUITE_P(
    Names, ComputerName,
    ::testing::Values(
        NameCase{"trimmed", QStringLiteral("  Anna's Computer \n"), QStringLiteral("Anna's Computer")},
        NameCase{"empty", QString(), QStringLiteral("Orvanta Mac")},
        NameCase{"blank", QStringLiteral(" \t "), QStringLiteral("Orvanta Mac")},
        NameCase{"long", QString(70, u'a'), QString(63, u'a')},
        // 63 characters of two bytes each: whole characters until 63 bytes fit.
        NameCase{"wide", QString(63, QChar(0x00E9)), QString(31, QChar(0x00E9))},
        NameCase{"emoji", QStringLiteral("Anna ") + QString::fromUtf8("\xF0\x9F\x91\x8D").repeated(20),
                 QStringLiteral("Anna ") + QString::fromUtf8("\xF0\x9F\x91\x8D").repeated(14)}),
    testsupport::CaseName());

class PhoneName : public ::testing::TestWithParam<NameCase> {};

// The result is compared whole, so these rows fix what is removed, what becomes a space and what
// stays untouched.
TEST_P(PhoneName, IsPlainAndShort) {
    EXPECT_EQ(platform::phoneDisplayName(GetParam().given), GetParam().expected);
}

// Characters are treated in different ways. Control characters and line separators become spaces,
// and the ends are trimmed: in "controls" the newline and the escape leave two spaces, while the
// final tab disappears. Bidirectional controls vanish without leaving a space, so
// "embeddingsAndMarks" keeps just the one space it had. Zero-width characters and blank fillers
// are not stripped one by one; they only lead to the fallback when nothing visible stands beside
// them, which is why "zeroWidthAroundAName" comes back unchanged. Markup is kept as text, so
// escaping it is not this function's work.
INSTANTIATE_TEST_SUITE_P(Names, PhoneName,
                         ::testing::Values(NameCase{"absent", QString(), QStringLiteral("Phone")},
                                           NameCase{"blank", QStringLiteral("  "), QStringLiteral("Phone")},
                                           NameCase{"controls", QStringLiteral("Anna\n\x1b[31mphone\t"),
                                                    QStringLiteral("Anna  [31mphone")},
                                           NameCase{"long", QString(80, u'b'), QString(63, u'b')},
                                           NameCase{"markup", QStringLiteral("<b>Anna</b>"),
                                                    QStringLiteral("<b>Anna</b>")},
                                           // Bidirectional controls go: the name reads as sent.
                                           NameCase{"rightToLeftOverride",
                                                    QStringLiteral("\u202Eenohp s'annA"),
                                                    QStringLiteral("enohp s'annA")},
                                           NameCase{"embeddingsAndMarks",
                                                    QStringLiteral("\u202AAnna\u202C \u200Eph\u200Fone\u061C"),
                                                    QStringLiteral("Anna phone")},
                                           NameCase{"overridesAndIsolates",
                                                    QStringLiteral("\u202BA\u202Dn\u2066n\u2067a\u2068\u2069"),
                                                    QStringLiteral("Anna")},
                                           NameCase{"onlyControls", QStringLiteral("\u202E\u2066 \u200F"),
                                                    QStringLiteral("Phone")},
                                           // Nothing one can see: the fallback, as for no name.
                                           NameCase{"onlyZeroWidth",
                                                    QStringLiteral("\u200B\uFEFF\u2060\u00AD\u180E"),
                                                    QStringLiteral("Phone")},
                                           NameCase{"zeroWidthAndSpaces", QStringLiteral(" \u200B \u2060 "),
                                                    QStringLiteral("Phone")},
                                           NameCase{"zeroWidthAroundAName", QStringLiteral("\u200BAnna"),
                                                    QStringLiteral("\u200BAnna")},
                                           // Letters and symbols that draw nothing, and marks alone.
                                           NameCase{"hangulFiller", QStringLiteral("\u3164"),
                                                    QStringLiteral("Phone")},
                                           NameCase{"brailleBlank", QStringLiteral("\u2800\u2800"),
                                                    QStringLiteral("Phone")},
                                           NameCase{"jamoFillers", QStringLiteral("\u115F\u1160"),
                                                    QStringLiteral("Phone")},
                                           NameCase{"halfwidthFillerAndSelector",
                                                    QStringLiteral("\uFFA0\uFE0F \U000E0041"),
                                                    QStringLiteral("Phone")},
                                           NameCase{"marksAlone", QStringLiteral("\u0301\u20DD\u0903"),
                                                    QStringLiteral("Phone")},
                                           NameCase{"markOnALetter", QStringLiteral("e\u0301"),
                                                    QStringLiteral("e\u0301")},
                                           NameCase{"hangulSyllable", QStringLiteral("\uD55C"),
                                                    QStringLiteral("\uD55C")},
                                           NameCase{"emojiOnly", QStringLiteral("\U0001F4F1"),
                                                    QStringLiteral("\U0001F4F1")},
                                           // Line and paragraph separators would split the row.
                                           NameCase{"lineSeparators",
                                                    QStringLiteral("Anna\u2028phone\u2029two\u2029"),
                                                    QStringLiteral("Anna phone two")},
                                           // The joiners stay: emoji and scripts need them.
                                           NameCase{"joiners",
                                                    QStringLiteral("Anna \U0001F469\u200D\U0001F4BB "
                                                                   "\u0645\u200C\u06CC"),
                                                    QStringLiteral("Anna \U0001F469\u200D\U0001F4BB "
                                                                   "\u0645\u200C\u06CC")}),
                         testsupport::CaseName());

}  // namespace
