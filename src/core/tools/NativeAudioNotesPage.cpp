#include "tools/NativeAudioNotesPage.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/Symbols.h"
#include "tools/NativeAudioNotesPageModel.h"
#include "workspace/ToolsPageKit.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

enum class RecordingState { idle, starting, recording, kept };

RecordingState stateOf(NativeAudioRecorder& recorder) {
    if (recorder.isRecording()) return RecordingState::recording;
    // Opening the microphone can take seconds; the page says so instead of offering a start.
    if (recorder.isStarting()) return RecordingState::starting;
    if (recorder.fileURL() && recorder.duration() >= 1) return RecordingState::kept;
    return RecordingState::idle;
}

QLabel* bullet(const QString& text) {
    return Kit::label(QStringLiteral("• ") + text, Brand::font(12), Brand::body);
}

QWidget* audioList(const QString& caption, const std::vector<QString>& items, const QColor& color,
                   const QString& objectName) {
    auto* panel = new ToolsPanel;
    panel->setObjectName(objectName);
    panel->body()->setSpacing(6);
    panel->body()->addWidget(Kit::label(caption, Brand::monospacedFont(9, QFont::Bold), color));
    for (const QString& item : items) panel->body()->addWidget(bullet(item));
    return panel;
}

}  // namespace

QString NativeAudioNotesPage::clockText(qint64 seconds) {
    const qint64 shown = std::max<qint64>(seconds, 0);
    return QString::asprintf("%02lld:%02lld", shown / 60, shown % 60);
}

NativeAudioNotesPage::NativeAudioNotesPage(NativeWorkspaceNavigation& navigation, QWidget* parent)
    : QWidget(parent), m_model(new NativeAudioNotesPageModel(this)), m_page(new ToolsPage(this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);
    m_page->addRow(
        new ToolsHeading(QStringLiteral("Audio to notes"),
                         QStringLiteral("Record a class or lecture, then turn it into structured notes."),
                         NativeWorkspaceTab::today, navigation));
    connect(m_model, &NativeAudioNotesPageModel::changed, this, &NativeAudioNotesPage::redraw);
    redraw();
}

void NativeAudioNotesPage::hideEvent(QHideEvent* event) {
    // Leaving the page ends a running recording; the page's end deletes its file. A minimised
    // window or another desktop hides the page too (a spontaneous hide): recording goes on.
    if (!event->spontaneous() && m_model->recorder().isRecording()) m_model->stopRecording();
    QWidget::hideEvent(event);
}

void NativeAudioNotesPage::redraw() {
    NativeAudioRecorder& recorder = m_model->recorder();
    const std::optional<QString> message = m_model->message();
    // Only a change of what is shown rebuilds the rows; a running clock just ticks.
    const QString shape = m_model->notes() ? QStringLiteral("notes|") + message.value_or(QString())
                                           : QStringLiteral("%1|%2|")
                                                     .arg(static_cast<int>(stateOf(recorder)))
                                                     .arg(m_model->isProcessing() ? 1 : 0) +
                                                 message.value_or(QString());
    if (shape == m_shape) {
        if (m_clock) m_clock->setText(clockText(recorder.duration()));
        return;
    }
    m_shape = shape;

    // Keep the heading; everything below it is drawn anew.
    m_page->clearRowsAfter(1);
    QVBoxLayout* rows = m_page->rows();
    int at = 1;
    if (message) {
        auto* panel = new ToolsPanel;
        panel->setObjectName(QStringLiteral("errorPanel"));
        panel->body()->addWidget(new ToolsState(QStringLiteral("Audio notes could not continue"), *message));
        rows->insertWidget(at++, panel);
    }
    if (m_model->notes()) {
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(14);
        layout->addWidget(result(*m_model->notes()));
        auto* again = new QPushButton(QStringLiteral("New recording"));
        again->setObjectName(QStringLiteral("newRecordingButton"));
        BrandGhostButtonStyle::shared().apply(again);
        connect(again, &QPushButton::clicked, m_model, &NativeAudioNotesPageModel::newRecording);
        layout->addWidget(again, 0, Qt::AlignLeft);
        rows->insertWidget(at++, column);
    } else {
        rows->insertWidget(at++, recordingPanel());
    }
}

QWidget* NativeAudioNotesPage::recordingPanel() {
    NativeAudioRecorder& recorder = m_model->recorder();
    const RecordingState state = stateOf(recorder);
    auto* panel = new ToolsPanel;
    panel->setObjectName(QStringLiteral("recordingPanel"));
    panel->body()->setSpacing(18);

    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("recordingSymbolLabel"));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(
        state == RecordingState::recording
            ? Symbols::pixmap(QStringLiteral("waveform.circle.fill"), 54, Brand::accent, devicePixelRatioF())
            : Symbols::pixmap(QStringLiteral("mic.circle"), 54, Brand::body, devicePixelRatioF()));
    panel->body()->addWidget(symbol, 0, Qt::AlignHCenter);

    m_clock = Kit::label(clockText(recorder.duration()), Brand::monospacedFont(24, QFont::DemiBold),
                         Brand::bright, nullptr, QStringLiteral("clockLabel"));
    m_clock->setAlignment(Qt::AlignCenter);
    panel->body()->addWidget(m_clock);

    const QString status = state == RecordingState::recording ? QStringLiteral("RECORDING")
                           : state == RecordingState::starting ? QStringLiteral("STARTING")
                           : state == RecordingState::kept     ? QStringLiteral("RECORDING SAVED")
                                                               : QStringLiteral("READY");
    auto* statusLabel = Kit::label(status, Brand::monospacedFont(9, QFont::Bold, 0.8), Brand::muted, nullptr,
                                   QStringLiteral("statusLabel"));
    statusLabel->setAlignment(Qt::AlignCenter);
    panel->body()->addWidget(statusLabel);

    if (state == RecordingState::kept) {
        auto* controls = new QHBoxLayout;
        auto* discard = new QPushButton(QStringLiteral("Discard"));
        discard->setObjectName(QStringLiteral("discardButton"));
        BrandGhostButtonStyle::shared().apply(discard);
        discard->setEnabled(m_model->canChangeRecording());
        connect(discard, &QPushButton::clicked, m_model, &NativeAudioNotesPageModel::discardRecording);
        auto* makeNotes = new QPushButton(m_model->isProcessing() ? QStringLiteral("Turning into notes…")
                                                                  : QStringLiteral("Make notes"));
        makeNotes->setObjectName(QStringLiteral("makeNotesButton"));
        BrandPrimaryButtonStyle::shared().apply(makeNotes);
        makeNotes->setEnabled(!m_model->isProcessing());
        connect(makeNotes, &QPushButton::clicked, m_model, [model = m_model] { model->process(); });
        controls->addWidget(discard);
        controls->addStretch(1);
        controls->addWidget(makeNotes);
        panel->body()->addLayout(controls);
    } else {
        const bool recording = state == RecordingState::recording;
        const bool starting = state == RecordingState::starting;
        auto* button = new QPushButton(recording  ? QStringLiteral("Stop recording")
                                       : starting ? QStringLiteral("Starting…")
                                                  : QStringLiteral("Start recording"));
        button->setObjectName(recording ? QStringLiteral("stopRecordingButton")
                                        : QStringLiteral("startRecordingButton"));
        BrandLargePrimaryButtonStyle::shared().apply(button);
        if (recording) {
            connect(button, &QPushButton::clicked, m_model, &NativeAudioNotesPageModel::stopRecording);
        } else {
            button->setEnabled(m_model->canChangeRecording() && !starting);
            connect(button, &QPushButton::clicked, m_model, [model = m_model] { model->startRecording(); });
        }
        panel->body()->addWidget(button);
    }
    return panel;
}

QWidget* NativeAudioNotesPage::result(const AudioNotesResult& notes) {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("notesResult"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* summary = new ToolsPanel;
    summary->body()->setSpacing(8);
    summary->body()->addWidget(Kit::label(notes.title, Brand::font(24, QFont::DemiBold), Brand::bright,
                                          nullptr, QStringLiteral("titleLabel")));
    summary->body()->addWidget(Kit::label(notes.summary, Brand::font(13), Brand::secondary));
    summary->body()->addWidget(Kit::label(clockText(notes.durationSeconds),
                                          Brand::monospacedFont(9, QFont::Medium), Brand::muted, nullptr,
                                          QStringLiteral("durationLabel")));
    layout->addWidget(summary);

    for (const AudioNoteSection& section : notes.sections) {
        auto* panel = new ToolsPanel;
        panel->setObjectName(QStringLiteral("sectionPanel"));
        panel->body()->setSpacing(8);
        panel->body()->addWidget(
            Kit::label(section.heading.toUpper(), Brand::monospacedFont(9, QFont::Bold), Brand::muted));
        for (const QString& line : section.bullets) panel->body()->addWidget(bullet(line));
        layout->addWidget(panel);
    }
    if (!notes.actionItems.empty()) {
        layout->addWidget(audioList(QStringLiteral("ACTION ITEMS"), notes.actionItems, Brand::warning,
                                    QStringLiteral("actionItemsPanel")));
    }
    if (!notes.questions.empty()) {
        layout->addWidget(audioList(QStringLiteral("QUESTIONS"), notes.questions, Brand::info,
                                    QStringLiteral("questionsPanel")));
    }

    auto* transcriptToggle =
        Kit::plainButton(QStringLiteral("▸ Transcript"), Brand::font(12, QFont::DemiBold), Brand::body,
                         nullptr, QStringLiteral("transcriptButton"));
    auto* transcript = Kit::label(notes.transcript, Brand::font(11), Brand::secondary, nullptr,
                                  QStringLiteral("transcriptLabel"));
    transcript->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    transcript->setContentsMargins(0, 8, 0, 0);
    transcript->hide();
    connect(transcriptToggle, &QPushButton::clicked, transcript, [transcriptToggle, transcript] {
        transcript->setVisible(!transcript->isVisible());
        transcriptToggle->setText(transcript->isVisible() ? QStringLiteral("▾ Transcript")
                                                          : QStringLiteral("▸ Transcript"));
    });
    layout->addWidget(transcriptToggle, 0, Qt::AlignLeft);
    layout->addWidget(transcript);
    return column;
}
