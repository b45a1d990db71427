/*
 * Wraps a source device as a sequential body that cannot be rewound, and marks the reply once the
 * source is used up. send() creates the body before the reply exists, then hands it over and links
 * the two with recordOn(); from there readData() reports the end through markAllRead().
 */
#include "platform/UnrepeatableBody.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace platform {

UnrepeatableBody::UnrepeatableBody(QIODevice* source, QObject* parent) : QIODevice(parent), m_source(source) {
    open(QIODevice::ReadOnly);
}

QNetworkReply* UnrepeatableBody::send(QNetworkAccessManager& manager, QNetworkRequest request,
                                      const QByteArray& method, QIODevice* source) {
    request.setHeader(QNetworkRequest::ContentLengthHeader, source->size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* once = new UnrepeatableBody(source, nullptr);
    QNetworkReply* reply = manager.sendCustomRequest(request, method, once);
    once->setParent(reply);
    // Reading may already have reached the end inside sendCustomRequest(), when no reply was
    // known; recordOn() then sets the property late.
    once->recordOn(reply);
    return reply;
}

QNetworkReply* UnrepeatableBody::send(QNetworkAccessManager& manager, QNetworkRequest request,
                                      const QByteArray& method, const QByteArray& bytes) {
    auto* source = new QBuffer;
    source->setData(bytes);
    source->open(QIODevice::ReadOnly);
    QNetworkReply* reply = send(manager, std::move(request), method, source);
    // The buffer must outlive the reads, so it lives as long as the reply.
    source->setParent(reply);
    return reply;
}

qint64 UnrepeatableBody::bytesAvailable() const {
    return QIODevice::bytesAvailable() + (m_source ? m_source->bytesAvailable() : 0);
}

qint64 UnrepeatableBody::readData(char* data, qint64 maxSize) {
    if (!m_source) return -1;
    const qint64 read = m_source->read(data, maxSize);
    // The end is noted with the last bytes, not one call later: 10 bytes read with room for 16
    // return 10 and mark the body, and the next call returns -1.
    if (m_source->atEnd()) markAllRead();
    if (read == 0 && m_source->atEnd()) return -1;
    return read;
}

void UnrepeatableBody::recordOn(QObject* reply) {
    m_reply = reply;
    if (!m_source || m_source->atEnd()) m_allRead = true;  // nothing to read: an empty body
    if (m_allRead) m_reply->setProperty(bodyReadProperty, true);
}

void UnrepeatableBody::markAllRead() {
    m_allRead = true;
    if (m_reply) m_reply->setProperty(bodyReadProperty, true);
}

}  // namespace platform
