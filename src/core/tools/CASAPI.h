#pragma once

#include "tools/CASModels.h"

#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <optional>
#include <vector>

// The CAS calls of the service, one request each through ToolsAPI, always with a session.
// `contextID` is the work context the page was opened for; empty counts as none.
class CASAPI {
public:
    CASAPI() = delete;

    [[nodiscard]] static QCoro::Task<CASSuggestion> suggest(QString title, CASStrand strand,
                                                            QString description);
    [[nodiscard]] static QCoro::Task<CASExperience> createExperience(QString sentence, CASStrand strand,
                                                                     std::vector<qint64> outcomes,
                                                                     std::optional<QString> contextID);
    // The file goes up streamed; a file that cannot be read fails before anything is sent.
    [[nodiscard]] static QCoro::Task<void> uploadEvidence(QString experienceID, QUrl fileURL, QString label,
                                                          std::optional<QString> contextID);
    [[nodiscard]] static QCoro::Task<std::vector<CASProject>> projects();
    [[nodiscard]] static QCoro::Task<void> createProject(QString title, std::vector<CASStrand> strands,
                                                         std::optional<QString> contextID);
    // The id travels as one path segment; an id that is empty, "." or "..", or holds a control
    // character, is refused before anything is sent.
    [[nodiscard]] static QCoro::Task<void> endProject(QString id, std::optional<QString> contextID);

    // By the file name's extension: png, heic/heif, else JPEG.
    [[nodiscard]] static QString mimeType(const QUrl& fileURL);

    // The path of the end-project call, or nothing for an id that cannot be one segment.
    [[nodiscard]] static std::optional<QString> projectPath(const QString& id);

    static constexpr const char* invalidProjectIdText = "This project can't be changed: its id is not valid.";
};
