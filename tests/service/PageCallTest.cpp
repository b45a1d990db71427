/*
 * Drives page calls against replies that the test releases by hand, and checks what reaches the
 * model, when the busy flag changes and what the call returns. Each test starts a call whose
 * request is suspended on a gate, then answers or fails that gate, destroys the model or starts a
 * newer call, and finally reads the result. The model samples its busy flag at every change
 * signal, so a test can compare the exact sequence of announcements. Replies are signals with no
 * memory, so a gate has to be released after something awaits it. Single calls come first, then
 * pairs of requests, then follow-ups that run after a success.
 */
#include "common/JsonReader.h"
#include "service/NativeAPIClientError.h"
#include "service/PageCall.h"

#include "Wait.h"

#include <QObject>

#include <qcorosignal.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// A reply the test hands out when it chooses: a value, or the failure it holds.
class ReplyGate : public QObject {
    Q_OBJECT
public:
    // Null means the reply is a plain answer; a waiting coroutine looks at this only after the
    // signal wakes it.
    std::exception_ptr failure;
    void answer() { emit released(); }
    void fail(std::exception_ptr error) {
        // Stored before the signal goes out, because the coroutine that the signal wakes reads it
        // to choose between throwing and returning.
        failure = std::move(error);
        emit released();
    }
signals:
    void released();
};

// The page model under test, reduced to a flag, a value, an error text and the order that tickets
// are taken from. Its handlers write fields without emitting anything, so every recorded change
// comes from the page call itself.
class CallModel : public QObject {
    Q_OBJECT
public:
    CallModel() {
        // Samples the flag during the emission, so the flag must already hold its new value when
        // changed goes out. A call that announced first and set the flag second would record the
        // old value.
        connect(this, &CallModel::changed, this, [this] { busyAtEachChange.push_back(busy); });
    }
    bool busy = false;
    std::vector<bool> busyAtEachChange;
    // Empty until a success handler runs, which lets tests wait for has_value to learn that the
    // reply has been applied.
    std::optional<int> shown;
    std::optional<QString> error;
    NativeWriteOrder order;
signals:
    void changed();
};

// Builds a callable and starts nothing; the wait begins when the page call invokes it. The gate is
// held by reference and must outlive the call. The coroutine reads its captures through the
// closure, so the closure also has to stay alive until the task ends.
auto request(ReplyGate& gate, int value) {
    return [&gate, value]() -> QCoro::Task<int> {
        co_await qCoro(&gate, &ReplyGate::released);
        if (gate.failure) std::rethrow_exception(gate.failure);
        co_return value;
    };
}

// Waits for the gate but ignores its failure, so a follow-up that should be able to fail must
// check the gate itself after this returns.
QCoro::Task<void> released(ReplyGate& gate) {
    co_await qCoro(&gate, &ReplyGate::released);
}

// Records what reached the page, through handlers that need no model.
struct Applied {
    // Held through a shared pointer by both handlers and the test, so the record can still be read
    // after the model has been destroyed.
    std::vector<int> values;
    std::vector<QString> failures;
};

// Starts a call with an announced busy flag and the usual two handlers. Both handlers write
// through the raw model pointer, so they must not run once the model is gone. The result is true
// only when a success was applied, and false for a failure, a stale reply or a destroyed model.
testsupport::Running<bool> start(CallModel* model, PageTicket ticket, ReplyGate& gate, int value,
                                 std::shared_ptr<Applied> applied) {
    return testsupport::Running<bool>(runPageCall(
        model, ticket, PageBusy::shown(model->busy), request(gate, value),
        [model, applied](int answer) {
            applied->values.push_back(answer);
            model->shown = answer;
        },
        [model, applied](const QString& failure) {
            applied->failures.push_back(failure);
            model->error = failure;
        }));
}

TEST(PageCall, ASuccessIsAppliedAndTheBusyFlagFramesIt) {
    CallModel model;
    ReplyGate gate;
    auto applied = std::make_shared<Applied>();
    auto call = start(&model, PageTicket::any(), gate, 7, applied);
    EXPECT_TRUE(model.busy);
    // One change with the flag already true, before any reply: the call sets the flag and
    // announces it before start returns.
    EXPECT_EQ(model.busyAtEachChange, std::vector<bool>{true});
    gate.answer();
    EXPECT_TRUE(call.result());
    EXPECT_EQ(model.shown, 7);
    EXPECT_FALSE(model.busy);
    // The end adds exactly one more change. The handler emits nothing itself, so this second
    // announcement is also the one that tells the page about the new value.
    EXPECT_EQ(model.busyAtEachChange, (std::vector<bool>{true, false}));
    EXPECT_TRUE(applied->failures.empty());
}

TEST(PageCall, AFailureReachesThePageAsTheConversionsTextAndClearsBusy) {
    struct Row {
        std::exception_ptr error;
        QString text;
    };
    // Each row pairs an error with the text the page should get. A server error keeps its own
    // description, a decode error becomes a fixed text, and both a standard exception and a thrown
    // int fall back to the general sentence, so "internal detail" never shows.
    const std::vector<Row> rows{
        {std::make_exception_ptr(NativeAPIClientError::server(QStringLiteral("That mission is gone."))),
         NativeAPIClientError::server(QStringLiteral("That mission is gone.")).description()},
        {std::make_exception_ptr(common::JsonDecodeError(QStringLiteral("day"), QStringLiteral("missing"))),
         QString::fromUtf16(undecodableAnswerText)},
        {std::make_exception_ptr(std::runtime_error("internal detail")), QStringLiteral("Something went wrong.")},
        {std::make_exception_ptr(42), QStringLiteral("Something went wrong.")},
    };
    for (const Row& row : rows) {
        CallModel model;
        // A value other than the 7 the request would return, so that both an overwrite and a reset
        // would be noticed.
        model.shown = 1;
        ReplyGate gate;
        auto applied = std::make_shared<Applied>();
        auto call = start(&model, PageTicket::any(), gate, 7, applied);
        gate.fail(row.error);
        EXPECT_FALSE(call.result());
        EXPECT_EQ(model.error, row.text);
        EXPECT_EQ(model.shown, 1) << "a failure leaves what the page showed";
        EXPECT_FALSE(model.busy);
        EXPECT_EQ(model.busyAtEachChange, (std::vector<bool>{true, false}));
    }
}

TEST(PageCall, AModelThatIsGoneGetsNothing) {
    for (const bool fails : {false, true}) {
        auto model = std::make_unique<CallModel>();
        ReplyGate gate;
        auto applied = std::make_shared<Applied>();
        // The ticket comes from an order that is a member of the model, so this also covers a
        // ticket whose order is destroyed before the reply.
        auto call = start(model.get(), PageTicket::latest(model->order), gate, 7, applied);
        // Destroys the model while the request is suspended; the gate and the record live on in
        // the test, so the reply can still be delivered.
        model.reset();
        if (fails) {
            gate.fail(std::make_exception_ptr(std::runtime_error("late")));
        } else {
            gate.answer();
        }
        EXPECT_FALSE(call.result());
        EXPECT_TRUE(applied->values.empty());
        EXPECT_TRUE(applied->failures.empty());
    }
}

TEST(PageCall, OnlyTheLatestCallAppliesAndItOwnsTheBusyFlag) {
    // The older reply comes last, then first.
    for (const bool olderFirst : {false, true}) {
        CallModel model;
        ReplyGate older, newer;
        auto applied = std::make_shared<Applied>();
        auto first = start(&model, PageTicket::latest(model.order), older, 1, applied);
        // Taking this ticket makes the first one stale at once, before either reply has come. The
        // older call can then neither apply its value nor report its failure, whichever reply is
        // first.
        auto second = start(&model, PageTicket::latest(model.order), newer, 2, applied);
        if (olderFirst) {
            older.fail(std::make_exception_ptr(std::runtime_error("stale")));
            EXPECT_FALSE(first.result());
            EXPECT_TRUE(model.busy) << "the newer call still runs";
            newer.answer();
            EXPECT_TRUE(second.result());
        } else {
            newer.answer();
            EXPECT_TRUE(second.result());
            older.answer();
            EXPECT_FALSE(first.result());
        }
        EXPECT_EQ(applied->values, std::vector<int>{2});
        EXPECT_TRUE(applied->failures.empty());
        EXPECT_FALSE(model.busy);
        // Two starts and one end. Each call announces its own start, but the stale one ends
        // silently, so the single false belongs to the newer call.
        EXPECT_EQ(model.busyAtEachChange, (std::vector<bool>{true, true, false}));
    }
}

// An unwritten ticket goes stale when a newer call has applied a success, not when a newer call
// merely starts. A newer failure writes nothing, so in the second block the older value 1 still
// reaches the page.
TEST(PageCall, AReplyIsStaleOnceANewerCallHasWrittenButNotForANewerFailure) {
    {
        CallModel model;
        ReplyGate older, newer;
        auto applied = std::make_shared<Applied>();
        auto first = start(&model, PageTicket::unwritten(model.order), older, 1, applied);
        auto second = start(&model, PageTicket::unwritten(model.order), newer, 2, applied);
        newer.answer();
        // Released after the newer answer but before either result is read: the order of the
        // replies decides which call is stale, not the order in which the test collects them.
        older.fail(std::make_exception_ptr(std::runtime_error("late")));
        EXPECT_TRUE(second.result());
        EXPECT_FALSE(first.result());
        EXPECT_EQ(applied->values, std::vector<int>{2});
        EXPECT_TRUE(applied->failures.empty()) << "a late failure never hides the newer success";
    }
    {
        CallModel model;
        ReplyGate older, newer;
        auto applied = std::make_shared<Applied>();
        auto first = start(&model, PageTicket::unwritten(model.order), older, 1, applied);
        auto second = start(&model, PageTicket::unwritten(model.order), newer, 2, applied);
        newer.fail(std::make_exception_ptr(std::runtime_error("failed")));
        older.answer();
        EXPECT_FALSE(second.result());
        EXPECT_TRUE(first.result());
        EXPECT_EQ(model.shown, 1);
        EXPECT_FALSE(model.busy);
    }
}

TEST(PageCall, ASuccessWithAFollowUpStaysBusyUntilItEndsAndIsGuardedToo) {
    for (const bool goneDuringFollowUp : {false, true}) {
        auto model = std::make_unique<CallModel>();
        // A raw pointer for the handler and the checks. It dangles once the model is reset, so the
        // test reads it afterwards only in the branch where the model was kept.
        CallModel* page = model.get();
        ReplyGate gate, followUp;
        bool tailRan = false;
        testsupport::Running<bool> call(runPageCall(
            page, PageTicket::any(), PageBusy::shown(page->busy), request(gate, 3),
            [page, &followUp, &tailRan](int value) {
                page->shown = value;
                // Returning a task from the success handler makes the page call wait for it before
                // ending. The tail runs after the follow-up only if the page still exists.
                return thenWhileAlive(page, released(followUp),
                                      [&tailRan] { tailRan = true; });
            },
            [](const QString&) {}));
        gate.answer();
        // Makes sure the first reply has been applied before followUp is released; a release that
        // came before the follow-up was waiting would be lost.
        ASSERT_TRUE(call.waitUntil([&] { return page->shown.has_value(); }));
        EXPECT_EQ(page->shown, 3);
        EXPECT_TRUE(page->busy) << "the follow-up still runs";
        if (goneDuringFollowUp) model.reset();
        followUp.answer();
        // The value 3 was applied in both rounds, yet the call reports false if the model
        // disappears during the follow-up.
        EXPECT_EQ(call.result(), !goneDuringFollowUp);
        EXPECT_EQ(tailRan, !goneDuringFollowUp);
        if (!goneDuringFollowUp) {
            EXPECT_FALSE(page->busy);
        }
    }
}

// A quiet flag differs only at the start: it becomes true with no change signal. The end is still
// announced, so the record holds a single false.
TEST(PageCall, AQuietFlagIsSetWithoutAnnouncingTheStart) {
    CallModel model;
    ReplyGate gate;
    testsupport::Running<bool> call(runPageCall(
        &model, PageTicket::any(), PageBusy::quiet(model.busy), request(gate, 5),
        [&model](int value) { model.shown = value; }, [](const QString&) {}));
    EXPECT_TRUE(model.busy);
    EXPECT_TRUE(model.busyAtEachChange.empty());
    gate.answer();
    EXPECT_TRUE(call.result());
    EXPECT_EQ(model.busyAtEachChange, std::vector<bool>{false});
}

TEST(PageCall, AStaleTicketAfterTheFollowUpLeavesTheFlagToTheNewerCall) {
    CallModel model;
    ReplyGate olderGate, followUp, newerGate;
    auto applied = std::make_shared<Applied>();
    testsupport::Running<bool> older(runPageCall(
        &model, PageTicket::latest(model.order), PageBusy::shown(model.busy), request(olderGate, 1),
        [&model, &followUp](int value) {
            model.shown = value;
            // Handed back without a liveness guard, as nothing here runs after it and the model
            // outlives the call.
            return released(followUp);
        },
        [](const QString&) {}));
    olderGate.answer();
    ASSERT_TRUE(older.waitUntil([&] { return model.shown.has_value(); }));
    // Started between the older call's success and the end of its follow-up. The older call
    // already applied its value, so it still returns true, but its ticket is no longer the latest
    // and it must not clear the flag.
    auto newer = start(&model, PageTicket::latest(model.order), newerGate, 2, applied);
    followUp.answer();
    EXPECT_TRUE(older.result()) << "its success was applied";
    EXPECT_TRUE(model.busy) << "the newer call still runs";
    newerGate.answer();
    EXPECT_TRUE(newer.result());
    EXPECT_EQ(model.shown, 2);
    EXPECT_FALSE(model.busy);
}

// Runs all four combinations of condition and outcome. While the condition holds, exactly one
// handler runs, once; when it does not, neither runs and the call returns false.
TEST(PageCall, AnOnlyWhileTicketAppliesWhileItsConditionHolds) {
    for (const bool holds : {true, false}) {
        for (const bool fails : {false, true}) {
            CallModel model;
            ReplyGate gate;
            bool condition = true;
            auto applied = std::make_shared<Applied>();
            auto call = start(&model, PageTicket::onlyWhile([&condition] { return condition; }), gate, 4, applied);
            // Changed after the call has started, so a condition read only at the start would
            // wrongly let the reply through.
            condition = holds;
            if (fails) {
                gate.fail(std::make_exception_ptr(std::runtime_error("failed")));
            } else {
                gate.answer();
            }
            EXPECT_EQ(call.result(), holds && !fails);
            EXPECT_EQ(applied->values.size(), holds && !fails ? 1u : 0u);
            EXPECT_EQ(applied->failures.size(), holds && fails ? 1u : 0u);
            EXPECT_EQ(model.busy, !holds) << "a stale reply leaves the flag alone";
        }
    }
}

TEST(PageCall, ASuccessThatEndsItsOwnConditionIsStillAnnounced) {
    CallModel model;
    ReplyGate gate;
    bool waiting = true;
    testsupport::Running<bool> call(runPageCall(
        &model, PageTicket::onlyWhile([&waiting] { return waiting; }), PageBusy::shown(model.busy), request(gate, 6),
        [&model, &waiting](int value) {
            model.shown = value;
            // The handler ends the condition that allowed it to run. The call must still clear the
            // flag and announce it, unlike a reply that arrives when the condition is already
            // false and leaves the flag set.
            waiting = false;
        },
        [](const QString&) {}));
    gate.answer();
    EXPECT_TRUE(call.result());
    EXPECT_FALSE(model.busy);
    EXPECT_EQ(model.busyAtEachChange, (std::vector<bool>{true, false}));
}

// Two gated requests that note when each went out.
struct PairRequests {
    // The requests reach these gates through the captured this pointer, so the object must stay in
    // place until the call that uses it has ended.
    ReplyGate first, second;
    std::vector<QString> sent;
    auto firstRequest() {
        return [this]() -> QCoro::Task<int> {
            // Noted before the first wait, so an entry proves that the request was started,
            // whether or not it has been answered.
            sent.push_back(QStringLiteral("first"));
            co_await qCoro(&first, &ReplyGate::released);
            if (first.failure) std::rethrow_exception(first.failure);
            co_return 1;
        };
    }
    auto secondRequest() {
        return [this]() -> QCoro::Task<QString> {
            sent.push_back(QStringLiteral("second"));
            co_await qCoro(&second, &ReplyGate::released);
            if (second.failure) std::rethrow_exception(second.failure);
            co_return QStringLiteral("two");
        };
    }
};

struct PairApplied {
    std::vector<std::pair<int, QString>> values;
    std::vector<QString> failures;
};

// The pair form of start: one success handler receives both values together, and one failure
// handler receives a single text. Only the first value is copied to the model; the complete pair
// goes into the shared record.
testsupport::Running<bool> startPair(CallModel* model, PageTicket ticket, PairRequests& requests,
                                     std::shared_ptr<PairApplied> applied) {
    return testsupport::Running<bool>(runPageCallPair(
        model, std::move(ticket), PageBusy::shown(model->busy), requests.firstRequest(),
        requests.secondRequest(),
        [model, applied](int first, QString second) {
            applied->values.emplace_back(first, second);
            model->shown = first;
        },
        [model, applied](const QString& failure) {
            applied->failures.push_back(failure);
            model->error = failure;
        }));
}

std::exception_ptr serverError(const char* text) {
    return std::make_exception_ptr(NativeAPIClientError::server(QString::fromLatin1(text)));
}

// Builds the expected text through the same conversion as serverError, so the rows compare against
// the described form and not the raw words.
QString serverText(const char* text) {
    return NativeAPIClientError::server(QString::fromLatin1(text)).description();
}

TEST(PageCallPair, BothStartAtOnceAndTheirValuesArriveTogether) {
    // Either reply may come first.
    for (const bool secondFirst : {false, true}) {
        CallModel model;
        PairRequests requests;
        auto applied = std::make_shared<PairApplied>();
        auto call = startPair(&model, PageTicket::any(), requests, applied);
        // Checked before any gate is released: a second request that waited for the first reply
        // would leave only one entry here.
        EXPECT_EQ(requests.sent, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}))
            << "neither waits for the other";
        EXPECT_TRUE(model.busy);
        if (secondFirst) {
            requests.second.answer();
            requests.first.answer();
        } else {
            requests.first.answer();
            ASSERT_TRUE(call.waitUntil([] { return true; }));
            EXPECT_TRUE(applied->values.empty()) << "one value alone is not shown";
            EXPECT_TRUE(model.busy);
            requests.second.answer();
        }
        EXPECT_TRUE(call.result());
        EXPECT_EQ(applied->values, (std::vector<std::pair<int, QString>>{{1, QStringLiteral("two")}}));
        EXPECT_TRUE(applied->failures.empty());
        EXPECT_FALSE(model.busy);
        EXPECT_EQ(model.busyAtEachChange, (std::vector<bool>{true, false}));
    }
}

TEST(PageCallPair, TheTextOfTheFirstFailureInTheOrderGivenReachesThePage) {
    struct Row {
        bool firstFails;
        bool secondFails;
        bool secondAnswersFirst;
        QString text;
    };
    // Covers each failing combination in both orders of arrival. Position decides, not time: in
    // the last row "second broke" arrives first, yet the page gets "first broke".
    const std::vector<Row> rows{
        {true, false, false, serverText("first broke")},
        {true, false, true, serverText("first broke")},
        {false, true, false, serverText("second broke")},
        {false, true, true, serverText("second broke")},
        {true, true, false, serverText("first broke")},
        {true, true, true, serverText("first broke")},
    };
    for (const Row& row : rows) {
        CallModel model;
        model.shown = 9;
        PairRequests requests;
        auto applied = std::make_shared<PairApplied>();
        auto call = startPair(&model, PageTicket::any(), requests, applied);
        const auto answerFirst = [&] {
            if (row.firstFails) {
                requests.first.fail(serverError("first broke"));
            } else {
                requests.first.answer();
            }
        };
        const auto answerSecond = [&] {
            if (row.secondFails) {
                requests.second.fail(serverError("second broke"));
            } else {
                requests.second.answer();
            }
        };
        if (row.secondAnswersFirst) {
            answerSecond();
            answerFirst();
        } else {
            answerFirst();
            answerSecond();
        }
        EXPECT_FALSE(call.result());
        // Exactly one entry, also when both requests fail, so the second failure is dropped and
        // not reported after the first.
        EXPECT_EQ(applied->failures, std::vector<QString>{row.text});
        EXPECT_TRUE(applied->values.empty());
        EXPECT_EQ(model.shown, 9) << "a failure leaves what the page showed";
        EXPECT_FALSE(model.busy);
        EXPECT_EQ(model.busyAtEachChange, (std::vector<bool>{true, false}));
    }
}

TEST(PageCallPair, AModelThatIsGoneGetsNothing) {
    for (const bool fails : {false, true}) {
        auto model = std::make_unique<CallModel>();
        PairRequests requests;
        auto applied = std::make_shared<PairApplied>();
        auto call = startPair(model.get(), PageTicket::latest(model->order), requests, applied);
        requests.first.answer();
        // The model disappears between the two replies, so a first half that already succeeded
        // must not be applied either.
        model.reset();
        if (fails) {
            requests.second.fail(serverError("late"));
        } else {
            requests.second.answer();
        }
        EXPECT_FALSE(call.result());
        EXPECT_TRUE(applied->values.empty());
        EXPECT_TRUE(applied->failures.empty());
    }
}

TEST(PageCallPair, ANewerCallSupersedesAndOwnsTheBusyFlag) {
    // The older pair answers after the newer one, then before it (and then fails).
    for (const bool olderFirst : {false, true}) {
        CallModel model;
        PairRequests older, newer;
        auto applied = std::make_shared<PairApplied>();
        auto first = startPair(&model, PageTicket::latest(model.order), older, applied);
        auto second = startPair(&model, PageTicket::latest(model.order), newer, applied);
        if (olderFirst) {
            // The stale pair gets one good value and one failure, and neither may reach the page;
            // with the newer pair still waiting, the flag stays set.
            older.first.answer();
            older.second.fail(serverError("stale"));
            EXPECT_FALSE(first.result());
            EXPECT_TRUE(model.busy) << "the newer call still runs";
            newer.first.answer();
            newer.second.answer();
            EXPECT_TRUE(second.result());
        } else {
            newer.first.answer();
            newer.second.answer();
            EXPECT_TRUE(second.result());
            older.first.answer();
            older.second.answer();
            EXPECT_FALSE(first.result());
        }
        EXPECT_EQ(applied->values.size(), 1u);
        EXPECT_TRUE(applied->failures.empty());
        EXPECT_FALSE(model.error);
        EXPECT_FALSE(model.busy);
        EXPECT_EQ(model.busyAtEachChange, (std::vector<bool>{true, true, false}));
    }
}

// A best-effort follow-up, a reply that applies under an older ticket, and failures that word
// their own text.

// A failure whose type the conversion cannot name.
class WordedFailure : public common::PageFacingError {
public:
    // Differs from pageText on purpose, so a conversion that used what() would fail the
    // comparison.
    [[nodiscard]] const char* what() const noexcept override { return "internal detail"; }
    [[nodiscard]] QString pageText() const override { return QStringLiteral("The goal could not be saved."); }
};

// A best-effort follow-up turns every failure, even a thrown int, into an empty optional plus one
// call of the note handler. A success gives its value, here 4, with no note.
TEST(PageCallFollowUp, ABestEffortFollowUpAnswersItsValueOrNothingAndOnlyNotesAFailure) {
    struct Row {
        std::exception_ptr failure;  // none: the call succeeds
        std::optional<int> value;
        int notes;
    };
    const std::vector<Row> rows{
        {nullptr, 4, 0},
        {std::make_exception_ptr(NativeAPIClientError::server(QStringLiteral("down"))), std::nullopt, 1},
        {std::make_exception_ptr(42), std::nullopt, 1},
    };
    for (const Row& row : rows) {
        ReplyGate gate;
        int notes = 0;
        testsupport::Running<std::optional<int>> call(
            runBestEffortFollowUp(request(gate, 4), [&notes] { ++notes; }));
        EXPECT_FALSE(call.isFinished()) << "it waits for its reply";
        if (row.failure) {
            gate.fail(row.failure);
        } else {
            gate.answer();
        }
        EXPECT_EQ(call.result(), row.value);
        EXPECT_EQ(notes, row.notes);
    }
}

TEST(PageCallFollowUp, AFailedFollowUpLeavesThePageCallsSuccessAndItsBusyFrame) {
    for (const bool followUpFails : {false, true}) {
        CallModel model;
        ReplyGate gate, report;
        bool noted = false;
        bool reported = false;
        testsupport::Running<bool> call(runPageCall(
            &model, PageTicket::any(), PageBusy::shown(model.busy), request(gate, 6),
            [&model, &report, &noted, &reported](int value) {
                model.shown = value;
                // Here the follow-up returns nothing, so its outcome shows only through the two
                // flags: reported is set when the coroutine gets to its end, noted when it throws.
                auto sending = runBestEffortFollowUp(
                    [&report, &reported]() -> QCoro::Task<void> {
                        co_await released(report);
                        // The plain wait does not look at the gate's failure, so it is rethrown
                        // here to make the follow-up really fail.
                        if (report.failure) std::rethrow_exception(report.failure);
                        reported = true;
                    },
                    [&noted] { noted = true; });
                // Giving the task back keeps the page call open, and its flag set, until the
                // report has been answered or refused.
                return sending;
            },
            [&model](const QString& failure) { model.error = failure; }));
        gate.answer();
        ASSERT_TRUE(call.waitUntil([&] { return model.shown.has_value(); }));
        EXPECT_TRUE(model.busy) << "the follow-up still runs";
        if (followUpFails) {
            report.fail(std::make_exception_ptr(std::runtime_error("report refused")));
        } else {
            report.answer();
        }
        EXPECT_TRUE(call.result()) << "the page's own call succeeded either way";
        EXPECT_EQ(model.shown, 6);
        EXPECT_FALSE(model.error) << "a failed follow-up never reaches the page";
        EXPECT_EQ(noted, followUpFails);
        EXPECT_EQ(reported, !followUpFails);
        EXPECT_FALSE(model.busy);
        EXPECT_EQ(model.busyAtEachChange, (std::vector<bool>{true, false}));
    }
}

// An unwritten ticket lets the older reply apply while the newer call is still running, whether it
// is a success or a failure. Applying and owning the flag are separate: the older call writes its
// result, but only the newer one clears busy.
TEST(PageCallFollowUp, AnOlderReplyThatStillAppliesLeavesTheBusyFlagToTheNewerCall) {
    for (const bool olderFails : {false, true}) {
        CallModel model;
        ReplyGate older, newer;
        auto applied = std::make_shared<Applied>();
        auto first = start(&model, PageTicket::unwritten(model.order), older, 1, applied);
        auto second = start(&model, PageTicket::unwritten(model.order), newer, 2, applied);
        if (olderFails) {
            older.fail(std::make_exception_ptr(std::runtime_error("failed")));
            EXPECT_FALSE(first.result());
            EXPECT_EQ(applied->failures.size(), 1u);
        } else {
            older.answer();
            EXPECT_TRUE(first.result());
            EXPECT_EQ(model.shown, 1);
        }
        EXPECT_TRUE(model.busy) << "the newer call still runs";
        newer.answer();
        EXPECT_TRUE(second.result());
        // The newer success replaces the 1 that the older reply may have written, because a write
        // by an older call does not make a newer ticket stale.
        EXPECT_EQ(model.shown, 2);
        EXPECT_FALSE(model.busy);
    }
}

TEST(PageCallFollowUp, AFailureThatWordsItsOwnTextReachesThePageWithIt) {
    CallModel model;
    ReplyGate gate;
    auto applied = std::make_shared<Applied>();
    auto call = start(&model, PageTicket::any(), gate, 1, applied);
    gate.fail(std::make_exception_ptr(WordedFailure()));
    EXPECT_FALSE(call.result());
    EXPECT_EQ(model.error, QStringLiteral("The goal could not be saved."));
    // Asks the conversion directly as well, to show that the text comes from the error's own
    // wording and not from anything the page call adds.
    EXPECT_EQ(pageErrorDescription(WordedFailure()), QStringLiteral("The goal could not be saved."));
}

}  // namespace

#include "PageCallTest.moc"
