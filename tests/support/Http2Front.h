#pragma once

#include <QByteArrayList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class FakeOrvantaService;

// The fake service behind a front that offers HTTP/2 (and HTTP/1.1 beside it) with the service's
// own certificate, as the real service's web host does: a node program of tests/support.
class Http2Front {
public:
    explicit Http2Front(const FakeOrvantaService& service);
    ~Http2Front();
    Http2Front(const Http2Front&) = delete;
    Http2Front& operator=(const Http2Front&) = delete;

    // "https://127.0.0.1:<port>"
    [[nodiscard]] QString baseUrl() const;
    // From now on, each answer ends its connection: a graceful GOAWAY over HTTP/2,
    // "Connection: close" over HTTP/1.1.
    void endEachConnection();
    // The HTTP version ("2.0", "1.1") of each request answered so far, in order.
    [[nodiscard]] QByteArrayList versions();

private:
    void readLines();

    QTemporaryDir m_folder;
    QProcess m_node;
    quint16 m_port = 0;
    QByteArray m_pending;
    QByteArrayList m_versions;
};

}  // namespace testsupport
