#include "service/PageError.h"

#include "appcore/KeyStore.h"
#include "common/JsonReader.h"
#include "common/LogCategories.h"
#include "platform/TextRecognizer.h"
#include "service/NativeAPIClientError.h"

QString pageErrorDescription(const std::exception& error) {
    if (const auto* worded = dynamic_cast<const PageWordedFailure*>(&error)) return worded->pageText();
    if (const auto* client = dynamic_cast<const NativeAPIClientError*>(&error)) return client->description();
    if (const auto* transport = dynamic_cast<const service::TransportError*>(&error))
        return transport->description();
    if (const auto* file = dynamic_cast<const service::FileReadError*>(&error)) return file->description();
    if (dynamic_cast<const common::JsonDecodeError*>(&error)) return QString::fromUtf16(undecodableAnswerText);
    if (const auto* keyStore = dynamic_cast<const KeyStoreError*>(&error)) return keyStore->description();
    // The recogniser's messages are written for the student.
    if (dynamic_cast<const platform::TextRecognitionError*>(&error)) return QString::fromUtf8(error.what());
    return QStringLiteral("Something went wrong.");
}

QString pageErrorDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return pageErrorDescription(failure);
    } catch (...) {
        qCWarning(common::lcService) << "a failure of an unknown kind reached a page";
    }
    return QStringLiteral("Something went wrong.");
}
