/*
 * Checks what the overlay shows for the states of the feedback engine and what its controls do in
 * return. The fixture builds an OverlayView on the engine of its base fixture, and the tests drive
 * it from both ends: they click buttons and type in the chat field, or set the engine's state
 * directly, then read child widgets by object name. Replies are scripted, and a test waits until
 * the engine reaches the expected stage. The sentence fix card is also tested alone, without an
 * engine.
 */
#include "EngineFixture.h"
#include "appcore/AppSettings.h"
#include "brand/BrandGlassChatField.h"
#include "overlay/OverlayView.h"
#include "overlay/SentenceFixCard.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using namespace enginetest;

class OverlayViewTest : public FeedbackEngineTest {
protected:
    void SetUp() override {
        FeedbackEngineTest::SetUp();
        // The view works on the engine the base fixture has made, so it is built after the engine
        // and destroyed before the base TearDown.
        m_view = std::make_unique<OverlayView>(AppSettings::shared(), *m_engine);
        m_view->resize(360, 600);
        m_view->show();
    }
    void TearDown() override {
        m_view.reset();
        FeedbackEngineTest::TearDown();
    }
    // Gives null when no child has both the type and the name; several tests rely on that to show
    // that a widget is absent.
    template <class T>
    T* find(const char* name) const {
        return m_view->findChild<T*>(QString::fromLatin1(name));
    }
    [[nodiscard]] QString status() const { return find<QLabel>("statusLabel")->text(); }

    std::unique_ptr<OverlayView> m_view;
};

TEST_F(OverlayViewTest, ATipShowsItsSentenceFixCardAndJoinsTheChat) {
    EXPECT_EQ(status(), QStringLiteral("Write in any app, then press Super+Return."));
    EXPECT_EQ(find<SentenceFixCard>("sentenceFixCard"), nullptr);
    m_images = {page()};
    m_texts = {essay};
    // Keeps the check in its reading stage for the lines after the click, which look at the view
    // before a tip can arrive.
    m_captureDelayMs = 100;
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(tipJson())));
    QTest::mouseClick(find<QPushButton>("checkButton"), Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Reading your document…"));
    EXPECT_FALSE(find<QPushButton>("checkButton")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("practiceButton")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return m_engine->stage().kind == FeedbackStage::Kind::tip; }));

    // The status line falls back to its idle text; the tip itself stands in the chat and on the
    // card.
    EXPECT_EQ(status(), QStringLiteral("Write in any app, then press Super+Return."));
    EXPECT_TRUE(find<QPushButton>("checkButton")->isEnabled());
    auto* card = find<SentenceFixCard>("sentenceFixCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(find<QLabel>("lastAppLabel")->text(), QStringLiteral("LAST · LIBREOFFICE-WRITER"));
    EXPECT_TRUE(find<QLabel>("lastAppLabel")->isVisible());
    const auto bubbles = m_view->findChildren<QWidget*>(QStringLiteral("coachBubble"));
    ASSERT_EQ(bubbles.size(), 1);
    EXPECT_EQ(bubbles[0]->findChild<QLabel*>(QStringLiteral("bubbleLabel"))->text(), m_engine->stage().text);

    // A new check takes the card away; the next tip brings a fresh one.
    m_images = {page()};
    m_texts = {essay};
    // QPointer turns null when the card is deleted, so the wait below proves that the old card is
    // gone and not merely hidden.
    const QPointer<SentenceFixCard> oldCard = card;
    m_engine->checkNow();
    ASSERT_TRUE(waitUntil([&] { return oldCard.isNull(); }));
    ASSERT_TRUE(waitUntil([&] { return m_engine->stage().kind == FeedbackStage::Kind::tip; }));
    ASSERT_NE(find<SentenceFixCard>("sentenceFixCard"), nullptr);
    EXPECT_FALSE(find<SentenceFixCard>("sentenceFixCard")->isFixed());
}

// The tip still arrives and the stage becomes tip; just the card is left out.
TEST_F(OverlayViewTest, NoCardWhenTheQuoteIsNotInTheText) {
    m_service->on(
        "POST", "/api/native/complete",
        ScriptedReply::events(streamOf(tipJson(QStringLiteral("history"), QStringLiteral("low"), false))));
    QTest::mouseClick(find<QPushButton>("practiceButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_engine->stage().kind == FeedbackStage::Kind::tip; }));
    EXPECT_EQ(find<SentenceFixCard>("sentenceFixCard"), nullptr);
    EXPECT_FALSE(find<QLabel>("lastAppLabel")->isVisible());  // a practice tip names no application
}

TEST_F(OverlayViewTest, StatusFollowsTheStage) {
    // Stages are set directly and the label is read at once, so the view has to update within
    // setStage().
    m_engine->setStage(FeedbackStage::error(QStringLiteral("Too many requests.")));
    EXPECT_EQ(status(), QStringLiteral("Too many requests."));
    m_engine->setStage(FeedbackStage::couldNotRead());
    EXPECT_TRUE(status().startsWith(QStringLiteral("Couldn't read the writing on screen.")));
    m_engine->setStage(FeedbackStage::streaming());
    EXPECT_EQ(status(), QStringLiteral("Coach thinking…"));
}

TEST_F(OverlayViewTest, BannersAppearAndTheSubjectBannerSwitchesOrDismisses) {
    m_engine->setAccessibilityTrusted(false);
    m_engine->setSubjectMismatch(SubjectMismatch{CoachingSubject::biology, QStringLiteral("Cells")});
    auto* accessibility = find<QWidget>("accessibilityBanner");
    auto* subject = find<QWidget>("subjectBanner");
    ASSERT_NE(accessibility, nullptr);
    ASSERT_NE(subject, nullptr);
    // The layout places them on a later turn of the event loop.
    EXPECT_TRUE(waitUntil([&] { return accessibility->y() < subject->y(); }))
        << accessibility->y() << " " << subject->y();
    // No dismiss button here: this banner goes when the engine reports the access as granted, as
    // at the end of the test.
    EXPECT_EQ(accessibility->findChild<QToolButton*>(QStringLiteral("bannerDismissButton")), nullptr);
    EXPECT_EQ(subject->findChild<QLabel*>(QStringLiteral("bannerLabel"))->text(),
              QStringLiteral("This looks like Biology, not General / Other — switch?"));

    // Dismiss: the banner goes, the subject stays, the detected one is remembered.
    QTest::mouseClick(subject->findChild<QToolButton*>(QStringLiteral("bannerDismissButton")),
                      Qt::LeftButton);
    EXPECT_EQ(find<QWidget>("subjectBanner"), nullptr);
    EXPECT_EQ(AppSettings::shared().subject(), CoachingSubject::general);
    EXPECT_EQ(m_engine->dismissedMismatchSubject(), CoachingSubject::biology);

    // Biology was dismissed, but history is another subject, so the banner returns. Accepting it
    // changes the setting, clears the mismatch and also forgets the earlier dismissal.
    m_engine->setSubjectMismatch(SubjectMismatch{CoachingSubject::history, QStringLiteral("Thesis")});
    QTest::mouseClick(
        find<QWidget>("subjectBanner")->findChild<QPushButton*>(QStringLiteral("bannerActionButton")),
        Qt::LeftButton);
    EXPECT_EQ(AppSettings::shared().subject(), CoachingSubject::history);
    EXPECT_FALSE(m_engine->subjectMismatch().has_value());
    EXPECT_FALSE(m_engine->dismissedMismatchSubject().has_value());
    // The settings are shared, so the subject is put back for whatever runs next.
    AppSettings::shared().setSubject(CoachingSubject::general);

    m_engine->setAccessibilityTrusted(true);
    EXPECT_EQ(find<QWidget>("accessibilityBanner"), nullptr);
}

TEST_F(OverlayViewTest, ChatSendsTrimmedQuestionsAndDimsWhileAnswering) {
    BrandGlassChatField* field = m_view->chatField();
    // Spaces and a line break trim to nothing, so Return sends no request.
    field->setText(QStringLiteral("  \n "));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("  \n "));  // nothing sent, nothing cleared
    EXPECT_EQ(m_service->requestCount(), 0u);

    // The gate holds the reply back, so the state during an answer can be checked without a race:
    // the field is disabled and dimmed, and the bubble shows its placeholder until text arrives.
    auto gate = std::make_shared<ReplyGate>();
    m_service->on("POST", "/api/native/complete",
                  ScriptedReply::events(streamOf(QStringLiteral("Try a topic sentence."))).heldBy(gate));
    field->setText(QStringLiteral("  How do I start?\n"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    EXPECT_FALSE(field->isEnabled());
    ASSERT_NE(qobject_cast<QGraphicsOpacityEffect*>(field->graphicsEffect()), nullptr);
    EXPECT_DOUBLE_EQ(qobject_cast<QGraphicsOpacityEffect*>(field->graphicsEffect())->opacity(), 0.7);
    // The same pointer is used after the answer too: the bubble is hidden then, not deleted.
    auto* streaming = find<QWidget>("streamingBubble");
    EXPECT_TRUE(streaming->isVisible());
    EXPECT_EQ(find<QLabel>("streamingLabel")->text(), QStringLiteral("…"));
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return !m_engine->chatStreaming(); }));
    EXPECT_TRUE(field->isEnabled());
    EXPECT_FALSE(streaming->isVisible());
    // A single bubble: the blank entry before left none, and the question has lost its outer
    // spaces and line break.
    ASSERT_EQ(m_view->findChildren<QWidget*>(QStringLiteral("userBubble")).size(), 1);
    EXPECT_EQ(m_view->findChildren<QWidget*>(QStringLiteral("userBubble"))[0]
                  ->findChild<QLabel*>(QStringLiteral("bubbleLabel"))
                  ->text(),
              QStringLiteral("How do I start?"));
}

TEST_F(OverlayViewTest, SpokenTipsToggleFlipsTheSetting) {
    auto* toggle = find<QToolButton>("spokenToggleButton");
    // Changed through the settings and not by a click; the tooltip has to follow all the same.
    AppSettings::shared().setSpokenTipsEnabled(true);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Spoken tips on — click to mute"));
    // Emptied so that just what the click causes is recorded.
    m_speech.clear();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(AppSettings::shared().spokenTipsEnabled());
    // Muting cuts off a tip being read out, through the engine's voice.
    EXPECT_EQ(m_speech, QStringList{QStringLiteral("<reset>")});
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Spoken tips off — click to enable"));
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Enable spoken tips"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(AppSettings::shared().spokenTipsEnabled());
    // Still the one reset from muting; switching the voice on again sends nothing to it.
    EXPECT_EQ(m_speech.size(), 1);
}

// The card passes through three states: the quote without its note, the note revealed a moment
// later, and the revision shown after a click on the fix button.
TEST(SentenceFixCard, RevealsItsNoteThenSwapsInTheRevisionOnce) {
    TipResult tip;
    tip.section = QString();
    tip.problem = QStringLiteral("The sentence runs on.");
    const TipResult::SentenceFix fix{QStringLiteral("A long quoted sentence."),
                                     QStringLiteral("A shorter one.")};
    SentenceFixCard card(tip, fix);
    card.resize(320, 300);
    card.show();
    // Read before the event loop is run again, so the delayed reveal has not happened yet.
    EXPECT_FALSE(card.isNoteRevealed());
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("quoteLabel"))->text(), fix.quote);
    ASSERT_TRUE(testsupport::waitUntil([&] { return card.isNoteRevealed(); }));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("sectionLabel"))->text(),
              QString());  // no fallback text
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("problemLabel"))->text(), tip.problem);

    auto* fixButton = card.findChild<QPushButton*>(QStringLiteral("fixButton"));
    QTest::mouseClick(fixButton, Qt::LeftButton);
    EXPECT_TRUE(card.isFixed());
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("revisionLabel"))->text(), fix.revision);
    // With the button hidden, the fix cannot be applied a second time by a click.
    EXPECT_FALSE(fixButton->isVisible());
    EXPECT_TRUE(card.findChild<QLabel*>(QStringLiteral("fixedLabel"))->isVisible());
}

}  // namespace
