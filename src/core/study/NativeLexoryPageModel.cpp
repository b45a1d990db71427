/*
 * Keeps the state behind the daily game's page and decides when a request may run and whose answer
 * counts. load(), submit() and useHint() fetch a complete attempt, which reaches the page through
 * replaceAttempt(), the one place that stores it, emits changed() and starts the daily report when
 * a game has ended. A counter shared by all pages makes a load wait until running guesses and
 * hints are finished, so it does not fetch a game that is about to change.
 */
#include "study/NativeLexoryPageModel.h"

#include "common/Characters.h"
#include "common/LogCategories.h"
#include "service/PageCall.h"
#include "service/ToolsAPI.h"
#include "study/LexoryGame.h"

#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

namespace {

// Guesses and hints on their way, whichever page sent them, and the loads waiting for them.
struct GuessesInFlight {
    int count = 0;
    // The QPointer lets a page close while its load waits; the entry is then skipped.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

GuessesInFlight& guessesInFlight() {
    static GuessesInFlight inFlight;
    return inFlight;
}

// Counts one guess or hint for as long as its request runs; the loads waiting run once none is left.
class GuessInFlight {
public:
    GuessInFlight() { ++guessesInFlight().count; }
    ~GuessInFlight() {
        GuessesInFlight& inFlight = guessesInFlight();
        if (--inFlight.count > 0) return;
        // The list is emptied before its entries are queued, so a load that has to wait again
        // joins a fresh list and not the one being walked.
        for (auto& [context, run] : std::exchange(inFlight.waiting, {})) {
            // Queued because this destructor runs before the code awaiting counted() gets its
            // answer; a direct call would start the load ahead of that.
            if (context) QMetaObject::invokeMethod(context, std::move(run), Qt::QueuedConnection);
        }
    }
    GuessInFlight(const GuessInFlight&) = delete;
    GuessInFlight& operator=(const GuessInFlight&) = delete;
};

// `held` lives in the coroutine's frame, so the count drops when the request ends, by an answer or
// by an exception.
QCoro::Task<LexoryAttempt> counted(QCoro::Task<LexoryAttempt> request) {
    const GuessInFlight held;
    co_return co_await std::move(request);
}

}  // namespace

NativeLexoryPageModel::NativeLexoryPageModel(QObject* parent) : QObject(parent) {}

bool NativeLexoryPageModel::canEnter() const {
    // Counts characters, not UTF-16 units, to match how cleanInput() cut the text.
    return m_attempt && !busy() && common::characterCount(m_input) == m_attempt->length;
}

bool NativeLexoryPageModel::canHint() const {
    return m_attempt && !m_attempt->usedHint && !busy();
}

std::optional<QString> NativeLexoryPageModel::subtitle() const {
    if (!m_attempt) return std::nullopt;
    return QStringLiteral("#%1 · %2 · %3 letters")
        .arg(m_attempt->puzzleNumber)
        .arg(m_attempt->category)
        .arg(m_attempt->length);
}

// Returns the text the field should show. Before a game is loaded the length is 0, so all typing
// is cleaned away; changed() is emitted only when the stored input really differs.
QString NativeLexoryPageModel::setInput(const QString& text) {
    const QString cleaned = lexory::cleanInput(text, m_attempt ? m_attempt->length : 0);
    if (cleaned != m_input) {
        m_input = cleaned;
        emit changed();
    }
    return m_input;
}

void NativeLexoryPageModel::replaceAttempt(LexoryAttempt attempt) {
    // The old status is copied first, since the next line overwrites it.
    const std::optional<QString> before = m_attempt ? std::optional(m_attempt->status) : std::nullopt;
    m_attempt = std::move(attempt);
    emit changed();
    // A game that ends while the page is open is reported once.
    if (before != m_attempt->status && !m_attempt->isPlaying()) (void)reportFinish();
}

QCoro::Task<void> NativeLexoryPageModel::load() {
    if (guessesInFlight().count > 0) {
        // However often load() is called during a wait, one entry is queued. The flag clears
        // before the load runs again, so that run can wait anew if another guess has started.
        if (!m_waitsForGuess) {
            m_waitsForGuess = true;
            guessesInFlight().waiting.emplace_back(this, [this] {
                m_waitsForGuess = false;
                (void)load();
            });
        }
        co_return;
    }
    auto call = runPageCall(
        this, PageTicket::unwritten(m_writes), PageBusy(), [] { return LexoryAPI::fetch(); },
        [this](LexoryAttempt loaded) {
            // A game already over when it loads was reported where it ended.
            m_reported = !loaded.isPlaying();
            m_loadError.reset();
            replaceAttempt(std::move(loaded));
        },
        [this](const QString& failure) { m_loadError = failure; });
    co_await std::move(call);
}

QCoro::Task<void> NativeLexoryPageModel::submit() {
    if (!m_attempt || !m_attempt->isPlaying() || common::characterCount(m_input) != m_attempt->length ||
        busy()) {
        m_notice = QStringLiteral("Enter all %1 letters.").arg(m_attempt ? m_attempt->length : 0);
        emit changed();
        co_return;
    }
    // The guess is copied before the input is cleared, leaving the field empty for the next word.
    const QString guess = m_input;
    m_input.clear();
    // QCoro tasks start at once, so counted() has raised the shared count before exchange() is
    // entered.
    co_await exchange(counted(LexoryAPI::guess(guess)), &NativeLexoryPageModel::m_submitting);
}

QCoro::Task<void> NativeLexoryPageModel::useHint() {
    if (!m_attempt || m_attempt->usedHint || busy()) co_return;
    co_await exchange(counted(LexoryAPI::hint()), &NativeLexoryPageModel::m_hinting);
}

// The shared path of guesses and hints; the member pointer names the busy flag that belongs to the
// caller's request.
QCoro::Task<void> NativeLexoryPageModel::exchange(QCoro::Task<LexoryAttempt> request,
                                                  bool NativeLexoryPageModel::*inFlight) {
    // The flag always clears; the answer shows unless something newer is on the page, a
    // failure always.
    const quint64 ticket = m_writes.begin();
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(this->*inFlight),
        [request = std::move(request)]() mutable { return std::move(request); },
        [this, ticket](LexoryAttempt answered) {
            if (!m_writes.mayWrite(ticket)) return;
            m_writes.wrote(ticket);
            // Cleared before replaceAttempt(), whose changed() then also takes the old notice off
            // the page.
            m_notice.reset();
            replaceAttempt(std::move(answered));
        },
        [this](const QString& failure) { m_notice = failure; });
    co_await std::move(call);
}

QCoro::Task<void> NativeLexoryPageModel::reportFinish() {
    if (m_reported) co_return;
    // Set before the request, so a second call during it returns at once. A failed report leaves
    // it set and is not sent again for this ending.
    m_reported = true;
    // The request goes on even when the page closes meanwhile; only the notice needs the page.
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy(), [] { return ToolsAPI::completeDaily(QStringLiteral("game")); }, [] {},
        [this](const QString&) {
            qCInfo(common::lcStudy) << "the game's daily report failed";
            m_notice = QStringLiteral("Your result is saved, but Today could not sync the completion.");
        });
    co_await std::move(call);
}
