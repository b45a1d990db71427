#include "school/LibreOffice.h"

#include "school/SchoolDocError.h"

// Until the converter is wired to the system's office suite, every conversion answers as an
// absent suite does.
QCoro::Task<QString> LibreOffice::convert(QString, QString, QString, std::optional<QString>) {
    throw SchoolDocError::converterUnavailable();
    co_return QString();
}

QCoro::Task<QString> LibreOffice::toHTML(QString) {
    throw SchoolDocError::converterUnavailable();
    co_return QString();
}

std::optional<QString> LibreOffice::soffice() { return std::nullopt; }
