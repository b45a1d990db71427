/*
 * Shared ground for the workspace page tests: request paths, builders that turn sample records
 * into service answers, and a fixture with a scripted service and a fresh navigation object.
 * Builders work on QJsonObject copies; a test passes a function that edits the sample, and the
 * result is turned into bytes for a reply or decoded into the app's own type. The fixture gives
 * the basic requests standing answers, so a test scripts just what differs. Its counters then read
 * back what the pages sent.
 */
#pragma once

#include "service/RestNetwork.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "ServiceTestSupport.h"
#include "Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <functional>
#include <memory>

namespace workspacetest {

using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

inline const QString todayPath = QStringLiteral("/api/native/bootstrap/today");
inline const QString workContextPath = QStringLiteral("/api/native/work-context");
inline const QString completePath = QStringLiteral("/api/native/mission/complete");
inline const QString latestPath = QStringLiteral("/api/retention/completion/latest");
inline const QString selectPath = QStringLiteral("/api/retention/mission/select");
inline const QString swapPath = QStringLiteral("/api/retention/mission/swap");
inline const QString correctPath = QStringLiteral("/api/retention/mission/correct");
inline const QString executionPath = QStringLiteral("/api/retention/mission/execution");
inline const QString uploadPath = QStringLiteral("/api/native/mission/homework-upload");

inline QJsonObject object(const QByteArray& json) {
    // Text that is not valid JSON, or whose top level is not an object, gives an empty object
    // instead of an error, so a typo in a sample shows up later as missing fields.
    return QJsonDocument::fromJson(json).object();
}
inline QByteArray bytes(const QJsonObject& value) {
    return QJsonDocument(value).toJson(QJsonDocument::Compact);
}

// The sample day, shaped by `edit`.
inline QJsonObject day(const std::function<void(QJsonObject&)>& edit = {}) {
    QJsonObject result = object(servicetest::todayModelJson());
    // Calling an empty std::function throws, so the default of no edit has to be checked for.
    if (edit) edit(result);
    return result;
}
inline QByteArray todayAnswer(const QJsonObject& model) {
    // The bootstrap answer carries the day under "today"; answers that send the day bare use
    // bytes() directly.
    return bytes(QJsonObject{{QStringLiteral("today"), model}});
}
// Edits the mission of a day in place.
inline void editMission(QJsonObject& model, const std::function<void(QJsonObject&)>& edit) {
    // value() returns a copy, so the edited mission has to be inserted again. On a day without a
    // mission the edit starts from an empty object, and the day gains a mission.
    QJsonObject mission = model.value(QStringLiteral("mission")).toObject();
    edit(mission);
    model.insert(QStringLiteral("mission"), mission);
}
// Sets one value two levels down and keeps its neighbours: with "launch" and "kind" it changes
// launch.kind alone. If the outer key is missing or is not an object, a new object takes its
// place.
inline void setPath(QJsonObject& object, const QString& first, const QString& second,
                    const QJsonValue& value) {
    QJsonObject inner = object.value(first).toObject();
    inner.insert(second, value);
    object.insert(first, inner);
}
inline QJsonObject workContext(const std::function<void(QJsonObject&)>& edit = {}) {
    QJsonObject result = object(servicetest::workContextJson);
    if (edit) edit(result);
    return result;
}
inline NativeWorkContext decodedContext(const QJsonObject& value) {
    // Goes through bytes and the app's own decoder, so a test compares against the same kind of
    // value that a page gets from the service.
    return NativeWorkContext::decode(common::JsonReader::fromDocument(bytes(value)));
}
// The completion record is in both forms. The ceremony decides what a page does next: show the
// sheet, or return at once.
inline QByteArray completionAnswer(bool withCeremony) {
    QJsonObject answer{{QStringLiteral("completion"), object(servicetest::completionRecordJson)}};
    if (withCeremony) answer.insert(QStringLiteral("ceremony"), object(servicetest::ceremonyJson()));
    return bytes(answer);
}

class WorkspaceTest : public servicetest::ServiceTest {
protected:
    void SetUp() override {
        // The base set-up comes first, since the answers below are registered on the service it
        // provides.
        ServiceTest::SetUp();
        service().on("GET", todayPath, ScriptedReply::json(200, todayAnswer(day())));
        service().on("GET", QStringLiteral("/api/native/me"),
                     ScriptedReply::json(200, R"({"user": {"id": "u-1", "email": "ada@example.org"}})"));
    }

    // Counts requests the service has received, whether or not an answer has reached the page yet.
    // Tests that need the page's reaction must wait for that as well.
    [[nodiscard]] size_t count(const QByteArray& method, const QString& path) {
        return service().requests(method, path).size();
    }
    [[nodiscard]] QJsonObject lastBody(const QByteArray& method, const QString& path) {
        const auto requests = service().requests(method, path);
        // With no matching request the body is an empty object, so a comparison fails instead of
        // reading past the end.
        return requests.empty() ? QJsonObject() : object(requests.back().body);
    }
    // Shared, because the scripted reply and the test both hold on to the gate: one waits at it,
    // the other releases it.
    static std::shared_ptr<ReplyGate> gate() { return std::make_shared<ReplyGate>(); }

    // A page of an earlier test may still have a request on its way to the shared service;
    // arriving late, it would take the answers a test queues for its own requests.
    [[nodiscard]] static bool earlierRequestsEnded() {
        return waitUntil([] {
            // Replies are children of the manager that created them, so this finds those still
            // around. With none left, all_of is true and the wait ends at once.
            const auto replies = service::RestNetwork::manager().findChildren<QNetworkReply*>();
            return std::all_of(replies.begin(), replies.end(),
                               [](const QNetworkReply* reply) { return reply->isFinished(); });
        });
    }

    // GoogleTest builds a new fixture object for each test, so tabs, history and tasks do not
    // carry over.
    NativeWorkspaceNavigation m_navigation;
};

}  // namespace workspacetest

namespace workspacetest {

// A queue led by the current mission (task-1) with `alternatives` more tasks after it.
inline void setQueue(QJsonObject& model, int alternatives) {
    QJsonArray queue;
    queue.append(QJsonObject{{QStringLiteral("taskId"), QStringLiteral("task-1")},
                             {QStringLiteral("subject"), QStringLiteral("biology")},
                             {QStringLiteral("subjectLabel"), QStringLiteral("Biology")},
                             {QStringLiteral("title"), QStringLiteral("Lab report")},
                             {QStringLiteral("action"), QStringLiteral("Write the method")},
                             {QStringLiteral("estMinutes"), 25},
                             {QStringLiteral("whyThis"), QStringLiteral("Due soon")}});
    for (int i = 0; i < alternatives; ++i) {
        // Numbering starts at 2 because task-1 is the current mission. For i = 1 this gives
        // task-3, "Essay 3", "Plan the essay 3" and 21 minutes, so each entry can be told apart on
        // screen.
        const QString n = QString::number(i + 2);
        queue.append(QJsonObject{{QStringLiteral("taskId"), QStringLiteral("task-") + n},
                                 {QStringLiteral("subject"), QStringLiteral("history")},
                                 {QStringLiteral("subjectLabel"), QStringLiteral("History")},
                                 {QStringLiteral("title"), QStringLiteral("Essay ") + n},
                                 {QStringLiteral("action"), QStringLiteral("Plan the essay ") + n},
                                 {QStringLiteral("estMinutes"), 20 + i},
                                 {QStringLiteral("whyThis"), QStringLiteral("Next up ") + n}});
    }
    model.insert(QStringLiteral("missionQueue"), queue);
}

}  // namespace workspacetest
