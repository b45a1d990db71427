#include "common/Characters.h"
#include "overlay/ChatTurn.h"
#include "overlay/LLMClient.h"

#include <gtest/gtest.h>

namespace {

const QString subjects = QStringLiteral(
    "general, biology, chemistry, physics, mathAA, mathAI, history, englishLangLit, englishLit, englishB, "
    "spanishLangLit, spanishLit, spanishB, business, economics, psychology, ess, visualArts, globalPolitics, "
    "geography, computerScience, sehs, film, philosophy, theatre, music, sca, tok, extendedEssay");

// Written out by hand on purpose: a change to the wording must show up here.
const QString expectedSystemPrompt =
    QStringLiteral(
        "You are a concise writing coach helping an IB student improve their draft. The text is OCR of their "
        "document "
        "body. Ignore leftover UI chrome (tab titles, menus, Google Docs labels like Share or document "
        "outline). "
        "Coach only the student's writing. Detect the language of the student's document from the text and "
        "reply in "
        "that same language. Do not ask which language to use.\n\n"
        "Reply with ONLY a single JSON object, no prose before or after it, no markdown fences, no reasoning "
        "shown, "
        "in exactly this shape:\n"
        "{\"subject\": \"<your best guess of the IB subject from this list: ") +
    subjects +
    QStringLiteral(
        ">\", \"confidence\": \"<low, medium, or high - how sure you are about that subject guess>\", "
        "\"problem\": \"<one specific weakness in what they just wrote, under 240 characters>\", "
        "\"section\": \"<short name/quote identifying where in the text this problem is, under 60 "
        "characters>\", "
        "\"whyItMatters\": \"<why this weakens the relevant IB criterion, under 180 characters>\", "
        "\"fix\": \"<one concrete, actionable instruction to fix it, under 240 characters>\", "
        "\"doneWhen\": \"<an observable check that shows the fix is complete, under 180 characters>\", "
        "\"quote\": \"<the exact weak sentence copied verbatim from their text, under 200 characters, or "
        "empty string "
        "if no single sentence shows the problem>\", "
        "\"revision\": \"<a rewritten version of that same sentence that fixes the problem, under 200 "
        "characters, or "
        "empty string if quote is empty>\"}\n\n"
        "Ground the problem and fix in the assessment conventions of the subject you detected (or the "
        "subject given "
        "below, if provided). Use simple words and short sentences. Give one clear action. Do not use em "
        "dashes, en "
        "dashes, asterisks, markdown, or vague advice such as \"add more detail\". Do not include any text "
        "outside the "
        "JSON object.");

const QString chatBase = QStringLiteral(
    "You are a concise writing coach. Detect the language of the student's document from the OCR context and "
    "reply "
    "in that same language. Answer follow-up questions briefly and helpfully, staying focused on their "
    "writing. Use "
    "simple words. Do not use em dashes, en dashes, asterisks, or markdown.");

TEST(CoachingPrompts, TipSystemPromptIsExact) {
    EXPECT_EQ(LLMClient::subjectList(), subjects);
    EXPECT_EQ(LLMClient::systemPrompt(), expectedSystemPrompt);
    EXPECT_EQ(common::characterCount(LLMClient::systemPrompt()), 2017);
}

TEST(CoachingPrompts, GeneralSubjectWithoutInstructionsAddsNothing) {
    EXPECT_EQ(LLMClient().withPromptContext(LLMClient::systemPrompt()), expectedSystemPrompt);
    EXPECT_EQ(LLMClient(QStringLiteral(" \n\t \n"), CoachingSubject::general)
                  .withPromptContext(QStringLiteral("Base")),
              QStringLiteral("Base"));
}

TEST(CoachingPrompts, InstructionsAreTrimmedIntoTheirOwnBlock) {
    EXPECT_EQ(LLMClient(QStringLiteral("\n\n  Use British spelling.\n\n"), CoachingSubject::general)
                  .withPromptContext(QStringLiteral("Base")),
              QStringLiteral("Base\n\nAdditional instructions from the user:\nUse British spelling."));
}

TEST(CoachingPrompts, SubjectContextSitsBetweenBaseAndInstructions) {
    const auto context = CoachingSubjects::promptContext(CoachingSubject::history);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(LLMClient(QStringLiteral("Be kind."), CoachingSubject::history)
                  .withPromptContext(QStringLiteral("Base")),
              QStringLiteral("Base\n\n") + *context +
                  QStringLiteral("\n\nAdditional instructions from the user:\nBe kind."));
    EXPECT_EQ(LLMClient(QString(), CoachingSubject::history).withPromptContext(QStringLiteral("Base")),
              QStringLiteral("Base\n\n") + *context);
}

TEST(CoachingPrompts, TipUserMessageWrapsTheDocumentUnchanged) {
    const QString document = QStringLiteral("  First paragraph.\n\n\nSecond paragraph.  ");
    EXPECT_EQ(LLMClient().tipUserMessage(document),
              QStringLiteral("Here is the student's newly written text (read from their screen):\n\n") +
                  document +
                  QStringLiteral("\n\nThe student has not selected a subject - infer it from the text."
                                 "\n\nReply with only the JSON object described in your instructions."));
    EXPECT_EQ(
        LLMClient(QString(), CoachingSubject::history).tipUserMessage(QStringLiteral("Essay.")),
        QStringLiteral("Here is the student's newly written text (read from their screen):\n\nEssay.\n\n"
                       "The student selected History (history) - infer the subject yourself from the text "
                       "anyway so a mismatch can be caught.\n\n"
                       "Reply with only the JSON object described in your instructions."));
}

TEST(CoachingPrompts, ChatSystemPromptEndsWithTheLatestTip) {
    EXPECT_EQ(
        LLMClient().chatSystemPrompt(QStringLiteral(" doc \n"), QStringLiteral("{\"fix\":\"f\"}\n")),
        chatBase +
            QStringLiteral("\n\nCurrent document OCR:\n doc \n\n\nLatest coaching tip:\n{\"fix\":\"f\"}\n"));
    EXPECT_EQ(LLMClient(QStringLiteral("Short answers."), CoachingSubject::general).chatSystemPrompt({}, {}),
              chatBase + QStringLiteral("\n\nAdditional instructions from the user:\nShort answers."
                                        "\n\nCurrent document OCR:\n\n\nLatest coaching tip:\n"));
}

TEST(ChatTurns, RolesOnTheWireAndIdentity) {
    EXPECT_EQ(ChatTurn::rawValue(ChatTurn::Role::user), QStringLiteral("user"));
    EXPECT_EQ(ChatTurn::rawValue(ChatTurn::Role::assistant), QStringLiteral("assistant"));
    EXPECT_EQ(ChatTurn::roleFromRawValue(QStringLiteral("assistant")), ChatTurn::Role::assistant);
    EXPECT_EQ(ChatTurn::roleFromRawValue(QStringLiteral("User")), std::nullopt);
    EXPECT_EQ(ChatTurn::roleFromRawValue(QStringLiteral("system")), std::nullopt);
    const ChatTurn first = ChatTurn::make(ChatTurn::Role::user, QStringLiteral("Hi"));
    const ChatTurn second = ChatTurn::make(ChatTurn::Role::user, QStringLiteral("Hi"));
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, first);
}

}  // namespace
