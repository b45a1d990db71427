#pragma once

#include "common/PageFacingError.h"

#include <QNetworkReply>
#include <QString>

#include <string>

// The error of the workspace's REST clients; `description()` is what pages show.
class NativeAPIClientError : public common::PageFacingError {
public:
    enum class Kind { server, missingSession, invalidURL };

    [[nodiscard]] static NativeAPIClientError server(QString message);
    [[nodiscard]] static NativeAPIClientError missingSession();
    [[nodiscard]] static NativeAPIClientError invalidURL();

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The payload of `server`; empty for the other kinds.
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] QString description() const;
    [[nodiscard]] QString pageText() const override { return description(); }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const NativeAPIClientError& other) const {
        return m_kind == other.m_kind && m_message == other.m_message;
    }

    // Fixed texts of the request functions.
    static constexpr const char* unreadableResponseText = "Orvanta returned an unreadable response.";
    static constexpr const char* signInText = "Sign in to use this feature.";

private:
    NativeAPIClientError(Kind kind, QString message);

    Kind m_kind;
    QString m_message;
    std::string m_what;
};

namespace service {

// The request never got a whole HTTP answer: no connection, a dropped connection, a
// certificate problem, a time-out or a cancellation. Every page that shows a failure's
// description shows the student's sentence, never Qt's words (kept for logs).
class TransportError : public common::PageFacingError {
public:
    // `writeSent`: the request changes something and went out before the failure.
    TransportError(QNetworkReply::NetworkError code, QString systemText, bool writeSent = false);
    [[nodiscard]] QNetworkReply::NetworkError code() const { return m_code; }
    // A write whose answer was lost: the service may have made the change.
    [[nodiscard]] bool mayHaveWritten() const { return m_writeSent; }
    // Qt's own description of the failure.
    [[nodiscard]] const QString& systemText() const { return m_systemText; }
    // What went wrong in a student's words, and what to do about it.
    [[nodiscard]] QString description() const;
    [[nodiscard]] QString pageText() const override { return description(); }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    [[nodiscard]] static QString studentText(QNetworkReply::NetworkError code);

private:
    QNetworkReply::NetworkError m_code;
    QString m_systemText;
    bool m_writeSent;
    std::string m_what;
};

// A file to upload could not be read; nothing was sent.
class FileReadError : public common::PageFacingError {
public:
    FileReadError(QString path, QString description);
    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] const QString& description() const { return m_description; }
    [[nodiscard]] QString pageText() const override { return m_description; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_path;
    QString m_description;
    std::string m_what;
};

}  // namespace service
