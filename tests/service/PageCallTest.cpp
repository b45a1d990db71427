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
    std::exception_ptr failure;
    void answer() { emit released(); }
    void fail(std::exception_ptr error) {
        failure = std::move(error);
        emit released();
    }
signals:
    void released();
};

class CallModel : public QObject {
    Q_OBJECT
public:
    CallModel() {
        connect(this, &CallModel::changed, this, [this] { busyAtEachChange.push_back(busy); });
    }
    bool busy = false;
    std::vector<bool> busyAtEachChange;
    std::optional<int> shown;
    std::optional<QString> error;
    NativeWriteOrder order;
signals:
    void changed();
};

auto request(ReplyGate& gate, int value) {
    return [&gate, value]() -> QCoro::Task<int> {
        co_await qCoro(&gate, &ReplyGate::released);
        if (gate.failure) std::rethrow_exception(gate.failure);
        co_return value;
    };
}

QCoro::Task<void> released(ReplyGate& gate) {
    co_await qCoro(&gate, &ReplyGate::released);
}

// Records what reached the page, through handlers that need no model.
struct Applied {
    std::vector<int> values;
    std::vector<QString> failures;
};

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
    EXPECT_EQ(model.busyAtEachChange, std::vector<bool>{true});
    gate.answer();
    EXPECT_TRUE(call.result());
    EXPECT_EQ(model.shown, 7);
    EXPECT_FALSE(model.busy);
    EXPECT_EQ(model.busyAtEachChange, (std::vector<bool>{true, false}));
    EXPECT_TRUE(applied->failures.empty());
}

TEST(PageCall, AFailureReachesThePageAsTheConversionsTextAndClearsBusy) {
    struct Row {
        std::exception_ptr error;
        QString text;
    };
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
        auto call = start(model.get(), PageTicket::latest(model->order), gate, 7, applied);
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
        EXPECT_EQ(model.busyAtEachChange, (std::vector<bool>{true, true, false}));
    }
}

TEST(PageCall, AReplyIsStaleOnceANewerCallHasWrittenButNotForANewerFailure) {
    {
        CallModel model;
        ReplyGate older, newer;
        auto applied = std::make_shared<Applied>();
        auto first = start(&model, PageTicket::unwritten(model.order), older, 1, applied);
        auto second = start(&model, PageTicket::unwritten(model.order), newer, 2, applied);
        newer.answer();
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
        CallModel* page = model.get();
        ReplyGate gate, followUp;
        bool tailRan = false;
        testsupport::Running<bool> call(runPageCall(
            page, PageTicket::any(), PageBusy::shown(page->busy), request(gate, 3),
            [page, &followUp, &tailRan](int value) {
                page->shown = value;
                return thenWhileAlive(page, released(followUp),
                                      [&tailRan] { tailRan = true; });
            },
            [](const QString&) {}));
        gate.answer();
        ASSERT_TRUE(call.waitUntil([&] { return page->shown.has_value(); }));
        EXPECT_EQ(page->shown, 3);
        EXPECT_TRUE(page->busy) << "the follow-up still runs";
        if (goneDuringFollowUp) model.reset();
        followUp.answer();
        EXPECT_EQ(call.result(), !goneDuringFollowUp);
        EXPECT_EQ(tailRan, !goneDuringFollowUp);
        if (!goneDuringFollowUp) {
            EXPECT_FALSE(page->busy);
        }
    }
}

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

// A best-effort follow-up, a reply that applies under an older ticket, and failures that word
// their own text.

// A failure whose type the conversion cannot name.
class WordedFailure : public std::exception, public PageWordedFailure {
public:
    [[nodiscard]] const char* what() const noexcept override { return "internal detail"; }
    [[nodiscard]] QString pageText() const override { return QStringLiteral("The goal could not be saved."); }
};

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
                auto sending = runBestEffortFollowUp(
                    [&report, &reported]() -> QCoro::Task<void> {
                        co_await released(report);
                        if (report.failure) std::rethrow_exception(report.failure);
                        reported = true;
                    },
                    [&noted] { noted = true; });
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
    EXPECT_EQ(pageErrorDescription(WordedFailure()), QStringLiteral("The goal could not be saved."));
}

}  // namespace

#include "PageCallTest.moc"
