/*
 * Turns a caught exception into display text by rethrowing it and letting the first matching
 * handler choose the wording. The pointer must hold an exception; types outside std::exception
 * fall through to the general sentence at the end.
 */
#include "study/PageError.h"

#include "common/JsonReader.h"
#include "service/NativeAPIClientError.h"

QString pageErrorDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const NativeAPIClientError& clientError) {
        return clientError.description();
    } catch (const service::TransportError& transport) {
        return transport.description();
    } catch (const common::JsonDecodeError& decoding) {
        return QStringLiteral("The data couldn’t be read because it isn’t in the correct format (%1: %2).")
            .arg(decoding.path(), decoding.problem());
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return QStringLiteral("Something went wrong.");
}
