// The school-document requests the page sends, one JSON array of request bodies per input, run
// through the checks and the store's file work (as the bridge runs them, without the office
// suite): no request touches a file outside the store, and none leaves a work folder behind.
#include "FuzzInput.h"
#include "common/RunOwner.h"
#include "common/TemporaryFolder.h"
#include "school/SchoolDocError.h"
#include "school/SchoolDocRequest.h"
#include "school/SchoolDocStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>

namespace {

QTemporaryDir& home() {
    static QTemporaryDir folder;
    return folder;
}

// Every file and folder in the home folder outside the store, with its content.
std::map<QString, QByteArray> outsideTheStore() {
    std::map<QString, QByteArray> entries;
    const QString store = SchoolDocStore::root();
    QDirIterator it(home().path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == store || path.startsWith(store + u'/')) continue;
        QFile file(path);
        entries[path] = QFileInfo(path).isDir() ? QByteArray("folder")
                                                : (file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
    }
    return entries;
}

void perform(const QJsonObject& request) {
    const QJsonValue actionValue = request.value(QStringLiteral("action"));
    if (!actionValue.isString()) return;
    const QString action = actionValue.toString();
    const SchoolDocRequest::Checked checked = SchoolDocRequest::check(action, request);
    if (action == QLatin1String("open")) {
        (void)SchoolDocStore::planOpen(checked.key, checked.earlierKey);
    } else if (action == QLatin1String("import")) {
        const std::optional<QByteArray> bytes = SchoolDocRequest::decodeStrictly(checked.encoded);
        if (!bytes) return;
        const QString key = SchoolDocRequest::key(request);
        const QString name = SchoolDocStore::storedName(checked.fileName);
        SchoolDocStore::checkImport(name, *bytes);
        SchoolDocStore::writeOriginal(key, name, *bytes);
        (void)SchoolDocStore::planOpen(key, SchoolDocRequest::earlierKey(request));
    } else if (action == QLatin1String("save")) {
        const SchoolDocStore::SaveWork work =
            SchoolDocStore::prepareSave(checked.key, checked.html, checked.meta);
        // No office suite here: the draft is kept as HTML, as when the conversion fails.
        (void)SchoolDocStore::finishSave(checked.key, work, std::nullopt, checked.meta);
    } else if (action == QLatin1String("list")) {
        for (const SchoolDocStore::PruneCandidate& candidate : SchoolDocStore::judgePrune())
            SchoolDocStore::pruneIfStillOld(candidate.path);
        for (const QString& name : SchoolDocStore::draftRecords()) (void)SchoolDocStore::listedRecord(name);
    } else if (action == QLatin1String("reveal")) {
        (void)SchoolDocStore::draftFile(checked.key, checked.earlierKey);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    qputenv("HOME", home().path().toUtf8());
    qputenv("XDG_CACHE_HOME", (home().path() + QStringLiteral("/.cache")).toUtf8());
    QCoreApplication::setApplicationName(QStringLiteral("fuzz"));
    // The folders every run shares exist from the start: the home's ".orvanta", the app's
    // temporary folder, where saves make their work folders, and the run's own lock there.
    QDir().mkpath(home().path() + QStringLiteral("/.orvanta"));
    (void)common::TemporaryFolder::path();
    (void)common::RunOwner::tag();
    QDir().mkpath(home().path() + QStringLiteral("/victim"));
    QFile marker(home().path() + QStringLiteral("/victim/thesis.docx"));
    if (marker.open(QIODevice::WriteOnly)) marker.write("mine");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size));
    QJsonArray requests;
    if (document.isArray()) {
        requests = document.array();
    } else if (document.isObject()) {
        requests.append(document.object());
    } else {
        return 0;
    }
    QDir(SchoolDocStore::root()).removeRecursively();
    const std::map<QString, QByteArray> before = outsideTheStore();
    for (const QJsonValue& request : requests) {
        try {
            perform(request.toObject());
        } catch (const SchoolDocError&) {
        } catch (const SchoolDocStore::FileError&) {
        }
    }
    if (outsideTheStore() != before) __builtin_trap();
    return 0;
}
