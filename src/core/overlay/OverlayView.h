#pragma once

#include <QPointer>
#include <QWidget>

class AppSettings;
class BrandGlassChatField;
class BrandSpinner;
class FeedbackEngine;
class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SentenceFixCard;

// The overlay panel's content: what the engine is doing, Check and Practice, the spoken-tips
// switch, the banners, the sentence-fix card of the current tip and the follow-up chat. Every
// line is read from the engine and the settings; every action calls them.
class OverlayView : public QWidget {
    Q_OBJECT
public:
    OverlayView(AppSettings& settings, FeedbackEngine& engine, QWidget* parent = nullptr);

    [[nodiscard]] BrandGlassChatField* chatField() const { return m_chatField; }

signals:
    // The close button: whoever holds the panel hides it.
    void closeRequested();

private:
    void refresh();
    void refreshBanners();
    void refreshStatus();
    void refreshCard();
    void refreshTranscript();
    void refreshStreamingBubble();
    void refreshSpokenToggle();
    void sendChat();
    void focusChatSoon();
    QWidget* makeBanner(const QString& name, const QString& message, const QString& actionTitle,
                        std::function<void()> action, std::function<void()> onDismiss);

    AppSettings& m_settings;
    QPointer<FeedbackEngine> m_engine;

    QToolButton* m_spokenToggle;
    QPushButton* m_checkButton;
    QPushButton* m_practiceButton;
    QWidget* m_body;
    QVBoxLayout* m_bannerColumn;
    QWidget* m_accessibilityBanner = nullptr;
    QWidget* m_subjectBanner = nullptr;
    QLabel* m_lastAppLabel;
    BrandSpinner* m_statusSpinner;
    QLabel* m_statusLabel;
    QVBoxLayout* m_cardSlot;
    QPointer<SentenceFixCard> m_card;
    QScrollArea* m_transcriptScroll;
    QVBoxLayout* m_transcript;
    QWidget* m_streamingBubble;
    QLabel* m_streamingText;
    BrandGlassChatField* m_chatField;
    QGraphicsOpacityEffect* m_chatFieldOpacity;
    size_t m_shownTurns = 0;
};
