/*
 * Shows the recorder and, once they exist, the notes made from a recording. The constructor builds
 * the lasting widgets once; after that, buttons call the model, the model signals a change, and
 * showState brings the page in line with the model and its recorder. stateOf reduces the
 * recorder's flags to a single state, which picks the texts, the symbol and the visible controls.
 * The notes themselves are the exception to the lasting widgets: they are built when a result
 * arrives and retired when it goes.
 */
#include "tools/NativeAudioNotesPage.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "brand/KitKeep.h"
#include "brand/KitLayout.h"
#include "brand/KitRows.h"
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

// The recorder as the page sees it; "kept" means a finished recording that can be discarded or
// turned into notes.
enum class RecordingState { idle, starting, recording, kept };

RecordingState stateOf(NativeAudioRecorder& recorder) {
    // The order of the tests decides: a running or starting recorder is reported as such, even if
    // it already has a file and a duration.
    if (recorder.isRecording()) return RecordingState::recording;
    // Opening the microphone can take seconds; the page says so instead of offering a start.
    if (recorder.isStarting()) return RecordingState::starting;
    // A file shorter than one second counts as idle, so the page offers a new start instead of
    // making notes from it.
    if (recorder.fileURL() && recorder.duration() >= 1) return RecordingState::kept;
    return RecordingState::idle;
}

QLabel* bullet(const QString& text) {
    return Kit::label(QStringLiteral("• ") + text, Brand::font(12), Brand::body);
}

// The panel is created without a parent; the layout the caller adds it to gives it one, and with
// that an owner.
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

// Minutes are not split into hours and may grow past two digits: 65 gives 01:05, 3725 gives 62:05
// and 6000 gives 100:00. Negative input shows 00:00.
QString NativeAudioNotesPage::clockText(qint64 seconds) {
    const qint64 shown = std::max<qint64>(seconds, 0);
    return QString::asprintf("%02lld:%02lld", shown / 60, shown % 60);
}

// Builds and wires the page from top to bottom, then calls showState once, since no change signal
// has yet set the first texts and visibility.
NativeAudioNotesPage::NativeAudioNotesPage(NativeWorkspaceNavigation& navigation, QWidget* parent)
    : QWidget(parent), m_model(new NativeAudioNotesPageModel(this)), m_page(new ToolsPage(this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);
    m_heading = new ToolsHeading(QStringLiteral("Audio to notes"),
                                 QStringLiteral("Record a class or lecture, then turn it into structured notes."),
                                 NativeWorkspaceTab::today, navigation);
    m_page->addRow(m_heading);

    // Every part of the page is made once and shown, hidden or changed as the state goes.
    m_errorPanel = new ToolsFailurePanel(QStringLiteral("Audio notes could not continue"));
    m_page->addRow(m_errorPanel);

    m_recordingPanel = new ToolsPanel;
    m_recordingPanel->setObjectName(QStringLiteral("recordingPanel"));
    m_recordingPanel->body()->setSpacing(18);
    // Left empty here; showRecording draws the picture on its first run.
    m_symbol = new QLabel;
    m_symbol->setObjectName(QStringLiteral("recordingSymbolLabel"));
    m_symbol->setAlignment(Qt::AlignCenter);
    m_recordingPanel->body()->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_clock = Kit::label(clockText(0), Brand::monospacedFont(24, QFont::DemiBold), Brand::bright, nullptr,
                         QStringLiteral("clockLabel"));
    m_clock->setAlignment(Qt::AlignCenter);
    m_recordingPanel->body()->addWidget(m_clock);
    m_status = Kit::label(QString(), Brand::monospacedFont(9, QFont::Bold, 0.8), Brand::muted, nullptr,
                          QStringLiteral("statusLabel"));
    m_status->setAlignment(Qt::AlignCenter);
    m_recordingPanel->body()->addWidget(m_status);

    // Both buttons sit in one container, so that showState can show or hide them together.
    m_keptControls = new QWidget;
    auto* controls = new QHBoxLayout(m_keptControls);
    controls->setContentsMargins(0, 0, 0, 0);
    m_discardButton = new QPushButton(QStringLiteral("Discard"));
    m_discardButton->setObjectName(QStringLiteral("discardButton"));
    BrandGhostButtonStyle::shared().apply(m_discardButton);
    connect(m_discardButton, &QPushButton::clicked, m_model, &NativeAudioNotesPageModel::discardRecording);
    m_makeNotesButton = new QPushButton(QStringLiteral("Make notes"));
    m_makeNotesButton->setObjectName(QStringLiteral("makeNotesButton"));
    BrandPrimaryButtonStyle::shared().apply(m_makeNotesButton);
    connect(m_makeNotesButton, &QPushButton::clicked, m_model, [model = m_model] { model->process(); });
    controls->addWidget(m_discardButton);
    controls->addStretch(1);
    controls->addWidget(m_makeNotesButton);
    m_recordingPanel->body()->addWidget(m_keptControls);

    m_recordButton = new QPushButton(QStringLiteral("Start recording"));
    m_recordButton->setObjectName(QStringLiteral("startRecordingButton"));
    BrandLargePrimaryButtonStyle::shared().apply(m_recordButton);
    // One button both starts and stops. The choice is made from the recorder at the moment of the
    // click, not from the caption. The value startRecording returns is dropped, as the page
    // follows progress through the changed signal.
    connect(m_recordButton, &QPushButton::clicked, m_model, [model = m_model] {
        if (model->recorder().isRecording())
            model->stopRecording();
        else
            (void)model->startRecording();
    });
    m_recordingPanel->body()->addWidget(m_recordButton);
    m_page->addRow(m_recordingPanel);

    // The column keeps its "New recording" button for the life of the page; each notes widget is
    // inserted above it.
    m_notesColumn = Kit::column(14);
    m_newRecordingButton = new QPushButton(QStringLiteral("New recording"));
    m_newRecordingButton->setObjectName(QStringLiteral("newRecordingButton"));
    BrandGhostButtonStyle::shared().apply(m_newRecordingButton);
    connect(m_newRecordingButton, &QPushButton::clicked, m_model, &NativeAudioNotesPageModel::newRecording);
    Kit::columnLayout(m_notesColumn)->addWidget(m_newRecordingButton, 0, Qt::AlignLeft);
    m_page->addRow(m_notesColumn);

    // Tab order follows the layout from top to bottom. The back button belongs to the heading and
    // is found by its object name, so renaming it there would put a null pointer into this list.
    Kit::chainTabs({m_heading->findChild<QPushButton*>(QStringLiteral("backButton")), m_discardButton,
                    m_makeNotesButton, m_recordButton, m_newRecordingButton});
    connect(m_model, &NativeAudioNotesPageModel::changed, this, &NativeAudioNotesPage::showState);
    showState();
}

void NativeAudioNotesPage::hideEvent(QHideEvent* event) {
    // Leaving the page ends a running recording; the page's end deletes its file. A minimised
    // window or another desktop hides the page too (a spontaneous hide): recording goes on.
    if (!event->spontaneous() && m_model->recorder().isRecording()) m_model->stopRecording();
    QWidget::hideEvent(event);
}

// Runs on every change of the model, so it must be repeatable: it derives what to show from the
// current state and builds only what is not there yet. New content is filled in first, then
// visibility and focus change, and old notes go last.
void NativeAudioNotesPage::showState() {
    const std::optional<QString> message = m_model->message();
    // Passed on even when there is no message, since the same call tells the panel that an earlier
    // failure is over.
    m_errorPanel->setMessage(message);

    const bool showsNotes = m_model->notes().has_value();
    // Notes are built only while none are on the page. Rebuilding them on each change would close
    // an opened transcript and lose its text selection.
    if (showsNotes && !m_notes) {
        m_notes = result(*m_model->notes());
        Kit::columnLayout(m_notesColumn)->insertWidget(0, m_notes);
    }
    // Comes before showParts so that texts and enabled states are already right when a button is
    // offered the focus; Qt gives none to a disabled widget.
    showRecording();
    const bool kept = stateOf(m_model->recorder()) == RecordingState::kept;
    // What comes in takes the focus from what goes: a stopped recording's from Stop to "Make
    // notes", the notes' to "New recording", a new or discarded recording's to Start.
    QWidget* next = showsNotes ? m_newRecordingButton : kept ? m_makeNotesButton : m_recordButton;
    // Two pairs exclude each other: notes column or recording panel, and kept controls or record
    // button. With a kept recording and no notes, the panel shows Discard and Make notes, and Make
    // notes is next in line for the focus. Once notes exist the recording may still be kept, but
    // its controls are out of sight inside the hidden panel.
    Kit::showParts({{m_notesColumn, showsNotes}, {m_recordingPanel, !showsNotes}, {m_keptControls, kept},
                    {m_recordButton, !kept}},
                   next);
    // Retired only after showParts, so that focus inside the old notes has somewhere to go before
    // they disappear.
    if (!showsNotes && m_notes) Kit::retire(m_notes);
}

// Refreshes the recording panel's contents in place; which parts are visible is left to showState.
void NativeAudioNotesPage::showRecording() {
    NativeAudioRecorder& recorder = m_model->recorder();
    const RecordingState state = stateOf(recorder);
    const bool recording = state == RecordingState::recording;
    const QString symbolName = recording ? QStringLiteral("waveform.circle.fill") : QStringLiteral("mic.circle");
    // The label remembers the name of its symbol in a property, so the pixmap is redrawn only when
    // the symbol changes, not on every clock update. On the first run the property is unset and
    // reads as an empty string, which forces the first drawing.
    if (m_symbol->property("symbol").toString() != symbolName) {
        m_symbol->setProperty("symbol", symbolName);
        m_symbol->setPixmap(Symbols::pixmap(symbolName, 54, recording ? Brand::accent : Brand::body,
                                            devicePixelRatioF()));
    }
    m_clock->setText(clockText(recorder.duration()));
    m_status->setText(recording                           ? QStringLiteral("RECORDING")
                      : state == RecordingState::starting ? QStringLiteral("STARTING")
                      : state == RecordingState::kept     ? QStringLiteral("RECORDING SAVED")
                                                          : QStringLiteral("READY"));

    const bool processing = m_model->isProcessing();
    // The model decides whether the recording may be touched; the page keeps no rule of its own
    // for this.
    m_discardButton->setEnabled(m_model->canChangeRecording());
    m_makeNotesButton->setText(processing ? QStringLiteral("Turning into notes…") : QStringLiteral("Make notes"));
    BrandKeyboard::setBusy(m_makeNotesButton, processing);

    const bool starting = state == RecordingState::starting;
    // The object name follows the button's role, so a lookup by name finds it only in the matching
    // state; while starting it still has the start name. Code in this class uses the pointer
    // instead.
    m_recordButton->setObjectName(recording ? QStringLiteral("stopRecordingButton")
                                            : QStringLiteral("startRecordingButton"));
    m_recordButton->setText(recording  ? QStringLiteral("Stop recording")
                            : starting ? QStringLiteral("Starting…")
                                       : QStringLiteral("Start recording"));
    // Opening the microphone can take seconds: the button says so and takes no second start.
    BrandKeyboard::setBusy(m_recordButton, starting, recording || m_model->canChangeRecording());
}

// Builds the notes as a new column without a parent; showState inserts it into the notes column,
// which takes it over. The texts are copied into labels, so a later change to the notes does not
// show up in a column already built.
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
    // This length comes from the service's reply, not from the local recorder, but is formatted
    // like the clock: 754 seconds reads 12:34.
    summary->body()->addWidget(Kit::label(clockText(notes.durationSeconds),
                                          Brand::monospacedFont(9, QFont::Medium), Brand::muted, nullptr,
                                          QStringLiteral("durationLabel")));
    layout->addWidget(summary);

    // Each section gets its panel, even one without bullets, whereas empty action items or
    // questions get none.
    for (const AudioNoteSection& section : notes.sections) {
        auto* panel = new ToolsPanel;
        panel->setObjectName(QStringLiteral("sectionPanel"));
        panel->body()->setSpacing(8);
        // Upper case is for display only; the stored heading keeps its case.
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
    // Hidden explicitly, so it stays closed when the column around it is shown.
    transcript->hide();
    // The transcript is the connection's context object, so the connection ends with it. Toggle
    // and label live in the same column, which keeps both captured pointers valid for as long as a
    // click can arrive.
    connect(transcriptToggle, &QPushButton::clicked, transcript, [transcriptToggle, transcript] {
        transcript->setVisible(!transcript->isVisible());
        // Read after the switch, so the arrow matches what is now on screen: ▾ when open, ▸ when
        // closed.
        transcriptToggle->setText(transcript->isVisible() ? QStringLiteral("▾ Transcript")
                                                          : QStringLiteral("▸ Transcript"));
    });
    layout->addWidget(transcriptToggle, 0, Qt::AlignLeft);
    layout->addWidget(transcript);
    return column;
}
