/*
 * Carries one of four failure kinds as an exception and turns it into the fixed code string that
 * the page receives. The kind is the only real state: the text is derived from it at construction,
 * and equality compares the kind alone.
 */
#pragma once

#include <QString>

#include <exception>
#include <string>

// A failure of a school-document request that the page can tell apart; the page receives
// `code()`. Any other failure reaches the page as "failed".
class SchoolDocError : public std::exception {
public:
    enum class Kind { badRequest, notFound, converterUnavailable, conversionFailed };

    explicit SchoolDocError(Kind kind) : m_kind(kind), m_what(code().toStdString()) {}

    static SchoolDocError badRequest() { return SchoolDocError(Kind::badRequest); }
    static SchoolDocError notFound() { return SchoolDocError(Kind::notFound); }
    static SchoolDocError converterUnavailable() { return SchoolDocError(Kind::converterUnavailable); }
    static SchoolDocError conversionFailed() { return SchoolDocError(Kind::conversionFailed); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QString code() const {
        switch (m_kind) {
        case Kind::badRequest: return QStringLiteral("bad_request");
        case Kind::notFound: return QStringLiteral("not_found");
        case Kind::converterUnavailable: return QStringLiteral("converter_unavailable");
        case Kind::conversionFailed: return QStringLiteral("conversion_failed");
        }
        // Reached only if the kind holds a value outside the enumerators. With no default case,
        // compilers can warn when a new kind lacks its code.
        return QStringLiteral("failed");
    }
    // The pointer stays valid as long as this object, because the text is a member and not a
    // temporary.
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const SchoolDocError& a, const SchoolDocError& b) { return a.m_kind == b.m_kind; }

private:
    // Must stay declared before m_what: members are initialized in this order, and m_what is made
    // by code(), which reads m_kind.
    Kind m_kind;
    std::string m_what;
};
