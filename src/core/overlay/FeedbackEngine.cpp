/*
 * Runs the feedback check from trigger to shown tip: it picks the window to read, captures and
 * recognises it, sends the cleaned text to the model, and publishes the answer as a stage, a chat
 * turn and, if wanted, speech. The work is a chain of coroutines that share the engine's members,
 * so each takes a QPointer to the engine and tests it after a wait before touching a member again.
 * beginCheck raises m_isGeneratingTip and finishCheck lowers it; between the two, further triggers
 * are dropped. Chat questions go through ChatSession, which reaches the engine's state by hooks.
 */
#include "overlay/FeedbackEngine.h"

#include "appcore/AppSettings.h"
#include "appcore/BuiltIn.h"
#include "common/Characters.h"
#include "common/LogCategories.h"
#include "common/Text.h"
#include "overlay/LLMClient.h"
#include "overlay/NonDocumentApps.h"
#include "overlay/PlainFeedback.h"
#include "overlay/UsageStore.h"
#include "platform/TextRecognizer.h"

#include <QPointer>
#include <QRect>
#include <QTimer>

#include <cmath>
#include <memory>
#include <utility>

namespace {

// The corners of the part to keep, as shares of the width and height measured from the top left.
struct CropFractions {
    double x0, y0, x1, y1;
};

// For a 1000 by 800 image and {0.10, 0.04, 0.94, 0.78} the edges are 100, 32, 940 and 624, which
// leaves 840 by 592 pixels.
QImage cropped(const QImage& image, CropFractions f) {
    const double w = image.width();
    const double h = image.height();
    // Rounded outward to whole pixels.
    const int left = static_cast<int>(std::floor(f.x0 * w));
    const int top = static_cast<int>(std::floor(f.y0 * h));
    const int right = static_cast<int>(std::ceil(f.x1 * w));
    const int bottom = static_cast<int>(std::ceil(f.y1 * h));
    const QRect rect(left, top, right - left, bottom - top);
    // A part of 32 pixels or less either way holds no usable text, so the whole image is used
    // instead.
    if (rect.width() <= 32 || rect.height() <= 32) return image;
    const QImage result = image.copy(rect);
    return result.isNull() ? image : result;
}

// What the overlay and the phone call the application: the name people know it by.
std::optional<QString> shownName(const RunningApp& app) {
    if (!app.displayName.isEmpty()) return app.displayName;
    if (!app.localizedName.isEmpty()) return app.localizedName;
    return std::nullopt;
}

// Reckons four characters to a token, rounded down but at least 1: 10 characters give 2, and 0
// give 1.
qint64 estimateTokens(qint64 characters) {
    return std::max<qint64>(1, characters / 4);
}

}  // namespace

QString FeedbackEngine::practiceSample() {
    return QStringLiteral(
        "The Industrial Revolution transformed labor and family life. Factories pulled workers into cities, "
        "and "
        "children often worked long hours. This essay argues that economic growth came with social costs "
        "that "
        "reformers only slowly addressed through legislation and unions.");
}

bool FeedbackEngine::isNonDocumentApp(const RunningApp& app) {
    // The leading :: picks the free function; without it the method would call itself.
    return ::isNonDocumentApp(app);
}

// The hooks capture the engine and read its members when called, so a question goes out with the
// draft and tip of that moment and not with those of construction.
FeedbackEngine::FeedbackEngine(AppSettings& settings, UsageStore& usage, Collaborators collaborators)
    : m_settings(settings),
      m_usage(usage),
      m_collaborators(std::move(collaborators)),
      m_chat(
          settings,
          ChatSession::Hooks{
              .sessionToken = [this] { return resolvedSessionTokenAfterDesktopSync(); },
              .tipStreaming = [this] { return m_tipStreaming; },
              .documentText = [this] { return m_lastOCRText; },
              .latestTip = [this] { return m_lastTip; },
              .noSession = [this] { setStage(FeedbackStage::error(QString::fromLatin1(noSessionMessage))); },
              .failed = [this](const QString& message) { setStage(FeedbackStage::error(message)); },
              .recordUsage =
                  [this](qint64 sentCharacters, const QString& answer, const LLMStreamResult& result) {
                      recordUsage(sentCharacters, answer, result);
                  },
              .publish = [this] { publish(); },
          }) {
    connect(&m_chat, &ChatSession::partialChanged, this, &FeedbackEngine::chatStreamPartialChanged);
    m_permissionPoll.setInterval(2000);
    connect(&m_permissionPoll, &QTimer::timeout, this, &FeedbackEngine::refreshAccessibility);
}

FeedbackEngine::~FeedbackEngine() = default;

void FeedbackEngine::publish() {
    emit changed();
}

void FeedbackEngine::finishCheck() {
    // Lowered before the signals, so a listener that starts the next check from them isn't turned
    // away by this flag.
    m_isGeneratingTip = false;
    publish();
    emit checkFinished();
}

void FeedbackEngine::setStage(FeedbackStage stage) {
    m_stage = std::move(stage);
    publish();
}

void FeedbackEngine::setAccessibilityTrusted(bool trusted) {
    // The poll comes by every two seconds; without this test each round would publish although
    // nothing changed.
    if (trusted == m_accessibilityTrusted) return;
    m_accessibilityTrusted = trusted;
    publish();
}

void FeedbackEngine::setSubjectMismatch(std::optional<SubjectMismatch> mismatch) {
    m_subjectMismatch = std::move(mismatch);
    publish();
}

// Publishes nothing: the value takes effect when updateSubjectMismatch judges the next tip.
void FeedbackEngine::setDismissedMismatchSubject(std::optional<CoachingSubject> subject) {
    m_dismissedMismatchSubject = subject;
}

// A streaming chat answer blocks a check as much as another check does. The flag covers the waits
// in which the stage still shows the previous result, such as the sync at the start.
bool FeedbackEngine::isBusy() const {
    return m_isGeneratingTip || m_stage.kind == FeedbackStage::Kind::capturing ||
           m_stage.kind == FeedbackStage::Kind::streaming || chatStreaming();
}

void FeedbackEngine::start() {
    // The hotkey handler is held by the collaborator, so it checks that the engine still exists
    // before it calls it.
    QPointer<FeedbackEngine> self(this);
    m_collaborators.startHotkey(this, [self] {
        if (self) self->handleTrigger(QStringLiteral("hotkey"));
    });
    refreshAccessibility();
    trackFrontmostWritingApp();
    m_permissionPoll.start();
}

void FeedbackEngine::refreshAccessibility() {
    setAccessibilityTrusted(m_collaborators.accessibilityTrusted());
}

void FeedbackEngine::checkNow() {
    handleTrigger(QStringLiteral("button"));
}

void FeedbackEngine::stopSpeaking() {
    m_collaborators.resetSpeech();
}

void FeedbackEngine::practiceTip() {
    runPracticeTip(QStringLiteral("button"));
}

// Remembers the last application that could hold a draft. The engine's own process is skipped,
// since a click on the overlay would otherwise replace the document's window as the target.
void FeedbackEngine::trackFrontmostWritingApp() {
    const qint64 ownPid = m_collaborators.ownPid();
    if (const auto front = m_collaborators.frontmostApp();
        front && front->pid != ownPid && !isNonDocumentApp(*front)) {
        setLastTargetApp(*front);
    }
    // The observer is registered once, however often this is called; the look at the front
    // application above is repeated each time.
    if (m_observingActivation) return;
    m_observingActivation = true;
    QPointer<FeedbackEngine> self(this);
    m_collaborators.observeActivation(this, [self, ownPid](const RunningApp& app) {
        if (!self || app.pid == ownPid || isNonDocumentApp(app)) return;
        self->setLastTargetApp(app);
    });
}

void FeedbackEngine::setLastTargetApp(const RunningApp& app) {
    m_lastTargetApp = app;
    // Its window is kept readable from now on, so the key finds its pixels current.
    if (m_collaborators.followWindow)
        m_collaborators.followWindow(app.windowId ? std::optional(app.windowId) : std::nullopt);
}

// Prefers the application in front and remembers it. Failing that, it takes the remembered one,
// provided it still runs, so a check started from the overlay's own button reads the document
// behind it. With neither, the capture gets no process or window.
std::optional<RunningApp> FeedbackEngine::targetAppForCapture(const std::optional<RunningApp>& front) {
    const qint64 ownPid = m_collaborators.ownPid();
    if (front && front->pid != ownPid && !isNonDocumentApp(*front)) {
        setLastTargetApp(*front);
        return front;
    }
    if (m_lastTargetApp && m_lastTargetApp->pid != ownPid && m_collaborators.isRunning(*m_lastTargetApp) &&
        !isNonDocumentApp(*m_lastTargetApp)) {
        return m_lastTargetApp;
    }
    return std::nullopt;
}

// The sync comes first so that the load sees what it brought in. An empty token or one of the two
// built-in placeholders counts as no session, which spares callers that test.
QCoro::Task<std::optional<QString>> FeedbackEngine::resolvedSessionTokenAfterDesktopSync() {
    QPointer<FeedbackEngine> self(this);
    co_await m_collaborators.syncWebSession();
    if (!self) co_return std::nullopt;
    const std::optional<QString> token = m_collaborators.loadSessionToken();
    if (!token || token->isEmpty() || *token == QLatin1String(BuiltIn::developerPlaceholderToken) ||
        *token == QLatin1String(BuiltIn::previewPlaceholderWord)) {
        co_return std::nullopt;
    }
    co_return token;
}

// Returns false both when the trigger is dropped and when there is no session. In the second case
// it has already shown the error and finished the check, so callers just leave; after true they
// owe a finishCheck().
QCoro::Task<bool> FeedbackEngine::beginCheck() {
    if (m_isGeneratingTip || isBusy()) co_return false;
    m_isGeneratingTip = true;  // before the first wait, so a second trigger is dropped here
    QPointer<FeedbackEngine> self(this);
    const std::optional<QString> token = co_await resolvedSessionTokenAfterDesktopSync();
    if (!self) co_return false;
    if (!token) {
        setStage(FeedbackStage::error(QString::fromLatin1(noSessionMessage)));
        finishCheck();
        co_return false;
    }
    co_return true;
}

// Clears what the last check left, then tries the window and, if that gives no usable text, the
// display.
QCoro::Task<void> FeedbackEngine::handleTrigger(QString) {
    QPointer<FeedbackEngine> self(this);
    // The connection is made while the screen is read, not after.
    if (!isBusy() && m_collaborators.prepareRequest) m_collaborators.prepareRequest();
    const bool begun = co_await beginCheck();
    if (!self || !begun) co_return;

    const auto front = m_collaborators.frontmostApp();
    m_lastCapturedApp = front ? shownName(*front) : std::nullopt;
    m_lastTipWasPractice = false;
    m_lastParsedTip.reset();
    m_lastTipSourceText.clear();
    setStage(FeedbackStage::capturing());
    refreshAccessibility();
    // One question to the window system per check: each costs it several round trips.
    const std::optional<RunningApp> target = targetAppForCapture(front);
    const bool browser = m_collaborators.isBrowser(target);

    // True means that text was read, even if the request for the tip then failed. The second
    // attempt is thus for reading trouble, and a failed request is not sent twice.
    bool read = co_await captureAttempt(false, target, browser);
    if (!self) co_return;
    if (!read) {
        read = co_await captureAttempt(true, target, browser);
        if (!self) co_return;
    }
    if (!read) reportCouldNotReadScreen();
    finishCheck();
}

// Target and flags are taken by value, so the coroutine keeps its own copies across its waits.
QCoro::Task<bool> FeedbackEngine::captureAttempt(bool preferDisplay, std::optional<RunningApp> target,
                                                 bool browser) {
    QPointer<FeedbackEngine> self(this);
    const std::optional<qint64> pid = target ? target->pid : std::nullopt;
    // A window id of 0 stands for none and is passed on as an empty optional.
    const std::optional<quint32> windowId =
        target && target->windowId ? std::optional<quint32>(target->windowId) : std::nullopt;
    const std::optional<QImage> image = co_await m_collaborators.capture(preferDisplay, pid, windowId);
    if (!self || !image || image->isNull()) co_return false;
    if (m_collaborators.isLikelyBlank(*image)) co_return false;

    // Browsers and whole displays lose more at the edges, 10% on the left and 22% at the bottom,
    // because more interface surrounds the page there. Other windows lose 4% on the left and 8% at
    // the bottom.
    const CropFractions fractions = browser || preferDisplay ? CropFractions{0.10, 0.04, 0.94, 0.78}
                                                             : CropFractions{0.04, 0.03, 0.98, 0.92};
    const QImage region = cropped(*image, fractions);
    QString recognized;
    try {
        recognized = co_await m_collaborators.recognizeText(region);
    } catch (const platform::TextRecognitionError& error) {
        // The recogniser's messages say what failed, never what it read.
        qCWarning(common::lcOverlay) << "text recognition of the capture failed:" << error.what();
        co_return false;
    } catch (const std::exception&) {
        qCWarning(common::lcOverlay) << "text recognition of the capture failed";
        co_return false;
    }
    if (!self) co_return false;
    const QString cleaned = m_collaborators.cleanText(recognized);
    const QString trimmed = common::trimmed(cleaned);
    // The length is measured after trimming, so padding doesn't help: 39 characters fail and 40 go
    // on to the prose test. A failure here lets handleTrigger try the display.
    if (common::characterCount(trimmed) < 40 || !m_collaborators.looksLikeProse(trimmed)) co_return false;

    // Replaces the name noted by handleTrigger, since the window that was read may not be the one
    // in front.
    if (target && shownName(*target)) {
        m_lastCapturedApp = shownName(*target);
    } else if (const auto front = m_collaborators.frontmostApp(); front && shownName(*front)) {
        m_lastCapturedApp = shownName(*front);
    } else {
        m_lastCapturedApp.reset();
    }
    co_await processExtractedText(cleaned);
    co_return true;
}

QCoro::Task<void> FeedbackEngine::processExtractedText(QString cleaned) {
    m_lastTipWasPractice = false;
    // Kept for the chat, which quotes it in its system prompt; the tip request gets the trimmed
    // text.
    m_lastOCRText = cleaned;
    co_await requestTip(common::trimmed(cleaned));
}

// Shared by real checks and practice. It leaves m_isGeneratingTip alone, so whoever called
// beginCheck still has to finish the check, also after an error here.
QCoro::Task<void> FeedbackEngine::requestTip(QString text) {
    QPointer<FeedbackEngine> self(this);
    m_lastParsedTip.reset();
    m_lastTipSourceText = text;
    publish();

    // Asked for again and not handed down from beginCheck, since the screen was read in between
    // and the session may have changed.
    const std::optional<QString> token = co_await resolvedSessionTokenAfterDesktopSync();
    if (!self) co_return;
    if (!token) {
        setStage(FeedbackStage::error(QString::fromLatin1(noSessionMessage)));
        co_return;
    }
    if (m_settings.spokenTipsEnabled()) m_collaborators.resetSpeech();
    // Set before the stage is published, so the chat already refuses questions when listeners hear
    // of the new stage.
    m_tipStreaming = true;
    setStage(FeedbackStage::streaming());

    LLMClient client(m_settings.customInstructions(), m_settings.subject());
    // The overlay comes up once the request has left (or the network is slow to take it):
    // bringing it up holds the main thread for tens of milliseconds the first time, and the
    // network takes the request's body from this thread.
    const auto launched = std::make_shared<bool>(false);
    const auto launchOverlay = [self, launched] {
        if (self && !std::exchange(*launched, true)) self->m_collaborators.launchOverlay();
    };
    client.onRequestSent = launchOverlay;
    QTimer::singleShot(m_collaborators.overlayLaunchLimit, this, launchOverlay);
    const qint64 sentCharacters = common::characterCount(text);
    // Numbers the request, so a late piece of an older one can't change the stage of a newer one.
    const int serial = ++m_tipRequestSerial;
    // The partial answer of a tip is never shown; each piece only keeps the stage. (A named
    // handler: g++ 12 destroys a lambda temporary inside a co_await expression twice.)
    const LLMClient::DeltaHandler onDelta = [self, serial](const QString&) {
        if (self && self->m_tipRequestSerial == serial && self->m_tipStreaming) {
            if (self->m_stage.kind != FeedbackStage::Kind::streaming)
                self->setStage(FeedbackStage::streaming());
        }
    };
    LLMStreamResult result;
    try {
        result = co_await client.streamTip(text, *token, onDelta);
    } catch (const std::exception& error) {
        // A request that fails before it is sent still brings up the overlay, which has the error
        // to show.
        launchOverlay();
        if (!self) co_return;
        m_tipStreaming = false;
        if (m_settings.spokenTipsEnabled()) m_collaborators.resetSpeech();
        setStage(FeedbackStage::error(QString::fromUtf8(error.what())));
        co_return;
    }
    launchOverlay();
    if (!self) co_return;

    // The raw reply, JSON included, is what the chat's system prompt quotes; the display text
    // below is a separate, readable form.
    m_lastTip = result.text;
    m_lastParsedTip = TipResult::parse(result.text);
    QString display;
    QString spoken;
    if (m_lastParsedTip) {
        display = m_lastParsedTip->displayText();
        spoken = PlainFeedback::clean(m_lastParsedTip->section, 120) + QStringLiteral(". ") +
                 PlainFeedback::clean(m_lastParsedTip->problem, 2400) + QStringLiteral(". ") +
                 PlainFeedback::clean(m_lastParsedTip->fix, 2400);
        updateSubjectMismatch(*m_lastParsedTip);
    } else {
        // Without a parsed tip, the first 240 characters of the reply stand in for it, both on
        // screen and in speech.
        display = PlainFeedback::clean(common::trimmed(common::characterPrefix(result.text, 240)), 2400);
        spoken = display;
    }
    if (m_settings.spokenTipsEnabled()) {
        m_collaborators.speak(spoken, m_settings.spokenVoice(), speechRate);
        // Asked after speech has started, and the note is added to the display text alone, so it
        // is never read aloud.
        const bool silent = co_await m_collaborators.isSystemAudioSilent();
        if (!self) co_return;
        if (silent) {
            display += QStringLiteral("\n\n(Computer sound is muted. Unmute to hear spoken tips.)");
        }
    }
    // The turn is added and the flag lowered before setStage publishes, so listeners find the new
    // turn and an open chat along with the tip.
    m_chat.append(ChatTurn::make(ChatTurn::Role::assistant, display));
    m_tipStreaming = false;
    setStage(FeedbackStage::tip(display));

    m_collaborators.publishEvent(QStringLiteral("Feedback ready"),
                                 QStringLiteral("Scrivane finished a feedback check for ") +
                                     m_lastCapturedApp.value_or(QStringLiteral("your writing app")) +
                                     QLatin1Char('.'));
    // Reached just by requests that succeeded; the error path above returns without recording
    // usage.
    recordUsage(sentCharacters, result.text, result);
}

// Uses the reported counts where there are any and estimates from characters otherwise: 1000
// characters sent without a report are booked as 250 prompt tokens.
void FeedbackEngine::recordUsage(qint64 sentCharacters, const QString& answer,
                                 const LLMStreamResult& result) {
    const qint64 prompt = result.usage ? result.usage->promptTokens : estimateTokens(sentCharacters);
    const qint64 completion =
        result.usage ? result.usage->completionTokens : estimateTokens(common::characterCount(answer));
    m_usage.recordSpend(prompt, completion, m_settings.provider(), QString::fromLatin1(modelId));
}

// Sets or clears the hint that the draft belongs to another subject than the one selected. It
// writes the member directly and doesn't publish, as requestTip publishes soon after with the tip.
void FeedbackEngine::updateSubjectMismatch(const TipResult& tip) {
    const std::optional<CoachingSubject> detected =
        tip.subject ? CoachingSubjects::fromRawValue(*tip.subject) : std::nullopt;
    // No hint for an unknown subject, for the one already selected, or for one the user has
    // dismissed; a hint from an earlier tip goes too.
    if (!detected || *detected == m_settings.subject() || detected == m_dismissedMismatchSubject) {
        m_subjectMismatch.reset();
        return;
    }
    // A missing confidence becomes an empty string and is treated like "low". Lowercasing lets
    // "High" count as well.
    const QString confidence = tip.confidence.value_or(QString()).toLower();
    if (confidence == QLatin1String("high") || confidence == QLatin1String("medium")) {
        m_subjectMismatch = SubjectMismatch{*detected, tip.section};
    } else {
        m_subjectMismatch.reset();
    }
}

void FeedbackEngine::reportCouldNotReadScreen() {
    if (m_settings.spokenTipsEnabled()) {
        // Stops speech still running, so the message doesn't compete with an earlier tip.
        m_collaborators.resetSpeech();
        m_collaborators.speak(
            QStringLiteral("Couldn't read the writing on your screen. Click into the document so it "
                           "is visible, then try again."),
            m_settings.spokenVoice(), speechRate);
    }
    setStage(FeedbackStage::couldNotRead());
}

QCoro::Task<void> FeedbackEngine::runPracticeTip(QString) {
    QPointer<FeedbackEngine> self(this);
    const bool begun = co_await beginCheck();
    if (!self || !begun) co_return;
    // These are set after beginCheck has agreed, so a dropped trigger doesn't relabel a tip that
    // is still in work.
    m_lastTipWasPractice = true;
    m_lastCapturedApp = QStringLiteral("Practice");
    // Lets chat questions refer to the sample just as they would to a real draft.
    m_lastOCRText = practiceSample();
    co_await requestTip(practiceSample());
    if (!self) co_return;
    finishCheck();
}

QCoro::Task<void> FeedbackEngine::sendChat(QString text) {
    // Hands back the chat's own task, so awaiting it waits for the answer to end.
    return m_chat.send(std::move(text));
}
