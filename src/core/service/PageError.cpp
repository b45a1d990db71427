/*
 * Turns a failure into page text according to its type: an exception_ptr is rethrown so that the
 * catch clauses can sort it, and a plain reference is sorted with dynamic_cast.
 */
#include "service/PageError.h"

#include "common/LogCategories.h"
#include "service/NativeAPIClientError.h"

namespace {

QString genericText() {
    return QStringLiteral("Something went wrong.");
}

}  // namespace

QString pageErrorDescription(const std::exception& error) {
    if (const auto* facing = dynamic_cast<const common::PageFacingError*>(&error)) return facing->pageText();
    return genericText();
}

QString pageErrorDescription(std::exception_ptr error) {
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const common::PageFacingError& failure) {
        return failure.pageText();
    } catch (const std::exception&) {
        return genericText();
    } catch (...) {
        qCWarning(common::lcService) << "a failure of an unknown kind reached a page";
    }
    return genericText();
}

bool pageErrorMayHaveWritten(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const service::TransportError& failure) {
        return failure.mayHaveWritten();
    } catch (...) {
    }
    return false;
}
