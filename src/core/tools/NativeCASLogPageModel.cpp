/*
 * Holds the form state behind the CAS log page and runs its calls to CASAPI through runPageCall.
 * Edits go straight into the fields and emit changed(), while suggest(), save() and
 * retryEvidence() copy what they send into the request, so later edits don't alter a call under
 * way. A save ends in one of three states: m_saved, m_error, or m_evidenceFailed with
 * m_savedExperienceID kept for a retry. From that last state, retryEvidence() or
 * continueWithoutEvidence() leads to m_saved, and reset() clears the form for the next entry.
 */
#include "tools/NativeCASLogPageModel.h"

#include "common/Characters.h"
#include "common/LogCategories.h"
#include "common/Text.h"
#include "platform/FilePicker.h"
#include "platform/Services.h"
#include "service/PageCall.h"
#include "tools/CASAPI.h"
#include "tools/NativeCASTools.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QPointer>
#include <QUrl>

#include <vector>

NativeCASLogPageModel::NativeCASLogPageModel(NativeWorkspaceNavigation& navigation, QObject* parent)
    : QObject(parent), m_navigation(navigation) {}

bool NativeCASLogPageModel::isReady() const {
    // Spaces at the ends don't count: "  ab " trims to two characters and is not ready, "run" is.
    // suggest() and save() rely on this check before they dereference m_strand.
    return m_strand && common::characterCount(common::trimmed(m_sentence)) >= 3;
}

QString NativeCASLogPageModel::outcomeText(qint64 number) {
    // A number outside 1 to 7 gives a null string. The cases have to stay in step with
    // outcomeCount.
    switch (number) {
        case 1:
            return QStringLiteral("Identify own strengths and develop areas for growth");
        case 2:
            return QStringLiteral("Demonstrate that challenges were undertaken");
        case 3:
            return QStringLiteral("Demonstrate how to initiate and plan a CAS experience");
        case 4:
            return QStringLiteral("Show commitment to and perseverance in CAS experiences");
        case 5:
            return QStringLiteral("Demonstrate collaborative skills");
        case 6:
            return QStringLiteral("Engage with issues of global significance");
        case 7:
            return QStringLiteral("Recognize and consider the ethics of choices and actions");
        default:
            return {};
    }
}

std::optional<QString> NativeCASLogPageModel::contextID() const {
    return NativeCASTools::routeContextID(m_navigation);
}

void NativeCASLogPageModel::setSentence(const QString& sentence) {
    // An unchanged sentence emits nothing, so a view that writes the text back on changed()
    // doesn't start a loop.
    if (sentence == m_sentence) return;
    m_sentence = sentence;
    emit changed();
}

void NativeCASLogPageModel::setStrand(CASStrand strand) {
    m_strand = strand;
    // The rationale was written for the strand sent with the suggestion, so it goes when a strand
    // is set. The ticked outcomes stay.
    m_rationale.reset();
    emit changed();
}

void NativeCASLogPageModel::toggleOutcome(qint64 number) {
    if (!m_outcomes.erase(number)) m_outcomes.insert(number);
    emit changed();
}

QCoro::Task<void> NativeCASLogPageModel::chooseEvidence(QWidget* parent) {
    if (m_choosing) co_return;
    m_choosing = true;
    // The picker can stay open longer than the page. After the wait, no member may be touched
    // until this pointer shows that the model still exists.
    QPointer<NativeCASLogPageModel> self(this);
    auto choice = platform::Services::instance().filePicker().chooseFile(
        parent,
        {QStringLiteral("Choose CAS evidence"),
         {platform::FilePicker::nameFilter(QStringLiteral("Images"),
                                           {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                            QStringLiteral("heic"), QStringLiteral("heif")})},
         platform::FilePicker::Folder::pictures});
    const std::optional<QString> path = co_await std::move(choice);
    if (!self) co_return;
    m_choosing = false;
    // Cancelling the picker keeps the photo chosen earlier.
    if (!path || path->isEmpty()) co_return;
    m_evidencePath = path;
    emit changed();
}

QCoro::Task<void> NativeCASLogPageModel::suggest() {
    if (!isReady() || m_suggesting) co_return;
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_suggesting),
        [title = NativeCASTools::titleFrom(m_sentence), strand = *m_strand, text = common::trimmed(m_sentence)] {
            return CASAPI::suggest(title, strand, text);
        },
        [this](const CASSuggestion& suggestion) {
            // Only outcomes the student can see, and untick, are kept.
            m_outcomes.clear();
            // The suggestion replaces the student's own ticks. Numbers out of range are dropped
            // and repeats merge in the set: 0, 3, 9, 3 leaves only 3.
            for (qint64 number : suggestion.suggested) {
                if (number >= 1 && number <= outcomeCount) m_outcomes.insert(number);
            }
            m_rationale = suggestion.rationale.isEmpty() ? std::nullopt : std::optional(suggestion.rationale);
            m_error.reset();
        },
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
}

QCoro::Task<void> NativeCASLogPageModel::save() {
    if (!isReady() || m_saving) co_return;
    // Taken from a set, so the outcomes are sent without repeats and in ascending order.
    std::vector<qint64> outcomes(m_outcomes.begin(), m_outcomes.end());
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_saving),
        [sentence = m_sentence, strand = *m_strand, outcomes = std::move(outcomes), context = contextID()] {
            return CASAPI::createExperience(sentence, strand, outcomes, context);
        },
        [this](const CASExperience& experience) -> QCoro::Task<void> {
            // Stored before the photo is sent, because retryEvidence() needs the ID if the upload
            // fails. With a photo, m_saved waits for that upload.
            m_savedExperienceID = experience.id;
            m_error.reset();
            if (!m_evidencePath) {
                m_saved = true;
                co_return;
            }
            co_await sendEvidence(experience.id);
        },
        [this](const PageFailure& failure) {
            // Nothing on this page can show whether the service made it; the student's record can.
            m_error = failure.mayHaveWritten ? QString::fromLatin1(answerLostText) : failure.text;
        });
    co_await std::move(call);
}

// Takes the ID by value so that the coroutine frame owns it across the wait. save() has already
// checked that m_evidencePath is set.
QCoro::Task<void> NativeCASLogPageModel::sendEvidence(QString experienceID) {
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy(),
        [experienceID, file = QUrl::fromLocalFile(*m_evidencePath), title = NativeCASTools::titleFrom(m_sentence),
         context = contextID()] { return CASAPI::uploadEvidence(experienceID, file, title, context); },
        [this] { m_saved = true; },
        // The record is safe; the page offers to send the photo alone.
        [this](const QString&) {
            qCInfo(common::lcTools) << "the CAS evidence photo could not be uploaded";
            m_evidenceFailed = true;
        });
    co_await std::move(call);
}

QCoro::Task<void> NativeCASLogPageModel::retryEvidence() {
    // Needs the ID from an earlier save. It only uploads, so no second experience is created, and
    // a failure leaves m_evidenceFailed set.
    if (!m_savedExperienceID || !m_evidencePath || m_saving) co_return;
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_saving),
        [id = *m_savedExperienceID, file = QUrl::fromLocalFile(*m_evidencePath),
         title = NativeCASTools::titleFrom(m_sentence),
         context = contextID()] { return CASAPI::uploadEvidence(id, file, title, context); },
        [this] {
            m_evidenceFailed = false;
            m_saved = true;
            m_error.reset();
        },
        // The page stays where it is; the student may try again.
        [](const QString&) { qCInfo(common::lcTools) << "the CAS evidence photo could not be uploaded again"; });
    co_await std::move(call);
}

void NativeCASLogPageModel::continueWithoutEvidence() {
    // Ends the save without an upload; the ID and the photo's path stay until reset().
    m_saved = true;
    m_evidenceFailed = false;
    emit changed();
}

void NativeCASLogPageModel::reset() {
    // The busy flags are left alone, since they belong to calls that may still be running.
    m_sentence.clear();
    m_strand.reset();
    m_outcomes.clear();
    m_rationale.reset();
    m_evidencePath.reset();
    m_savedExperienceID.reset();
    m_saved = false;
    m_evidenceFailed = false;
    m_error.reset();
    emit changed();
}
