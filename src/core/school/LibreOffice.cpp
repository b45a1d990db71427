#include "school/LibreOffice.h"

#include "common/FileRemoval.h"
#include "common/HtmlReaderProcess.h"
#include "common/HtmlSanitizer.h"
#include "common/LogCategories.h"
#include "common/OfflineHtml.h"
#include "common/StateFile.h"
#include "common/TemporaryFolder.h"
#include "platform/ChildProcess.h"
#include "school/BlockingWork.h"
#include "school/OffThread.h"
#include "school/SchoolDocError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QStringDecoder>

#include <qcorosignal.h>

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <stdexcept>

namespace {

LibreOffice::Settings& current() {
    static LibreOffice::Settings settings;
    return settings;
}

QString targetExtension(const QString& target) {
    for (const QString& piece : target.split(u':')) {
        if (!piece.isEmpty()) return piece;
    }
    return {};
}

// A document's bytes, at most `limit` of them: what is no plain file (a FIFO, a device, also
// through a link) or is larger fails the conversion unopened, and the reader logs why once.
QByteArray readBytes(const QString& path, qint64 limit) {
    BlockingWork::begins("reading the document");
    common::StateFile::Result read = common::StateFile::read(path, limit, common::lcSchool());
    if (read.outcome == common::StateFile::Outcome::missing)
        throw std::runtime_error(
            QStringLiteral("%1 does not exist.").arg(QFileInfo(path).fileName()).toStdString());
    if (!read.isRead()) throw SchoolDocError::conversionFailed();
    return std::move(read.bytes);
}

[[noreturn]] void throwNotUtf8(const QString& path) {
    throw std::runtime_error(QStringLiteral("%1 is not UTF-8 text.").arg(QFileInfo(path).fileName()).toStdString());
}

QString readUtf8(const QString& path) {
    const QByteArray bytes = readBytes(path, LibreOffice::maximumInputBytes);
    // Stateless: a sequence cut off at the end is an error too, not a wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throwNotUtf8(path);
    return text;
}

// A text file as paragraphs; past the sanitiser's output limit (a file of line breaks grows
// sevenfold) the conversion fails.
QString textToHTML(QString text) {
    // Every line-break convention splits, so a file written on Windows or a classic Mac is not
    // one long paragraph.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    QString html;
    for (QString piece : text.split(u'\n')) {
        piece.replace(u'&', QLatin1String("&amp;"));
        piece.replace(u'<', QLatin1String("&lt;"));
        html += QLatin1String("<p>") + piece + QLatin1String("</p>");
        if (html.size() > common::HtmlSanitizer::maximumOutputCharacters)
            throw SchoolDocError::conversionFailed();
    }
    return html;
}

// The suite's HTML, rebuilt by the sanitiser; a document past its limits fails the conversion.
QString sanitizedFile(const QString& path, const common::HtmlReaderProcess::Limits& limits) {
    BlockingWork::begins("sanitising");
    // Checked and parsed as it is: a decoded copy would triple the memory of a large document.
    const QByteArray bytes = readBytes(path, common::HtmlSanitizer::maximumInputBytes);
    if (!bytes.isValidUtf8()) throwNotUtf8(path);
    std::optional<QString> html = common::HtmlReaderProcess::sanitize(bytes, limits);
    if (!html) {
        qCInfo(common::lcSchool) << "the office suite's HTML is not shown: the HTML reader gave no answer";
        throw SchoolDocError::conversionFailed();
    }
    return std::move(*html);
}

// The settings every run's fresh profile starts with, in case the run has the network after all
// (a system without namespaces): every request of the suite goes through a proxy at a closed
// privileged port of this computer, which ends http, https, ftp and WebDAV fetches at once, and
// linked images and objects are not even asked for.
const QByteArray profileSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetProxyType" oor:op="fuse"><value>1</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetNoProxy" oor:op="fuse"><value></value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPProxyName" oor:op="fuse"><value>127.0.0.1</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPProxyPort" oor:op="fuse"><value>9</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPSProxyName" oor:op="fuse"><value>127.0.0.1</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPSProxyPort" oor:op="fuse"><value>9</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetFTPProxyName" oor:op="fuse"><value>127.0.0.1</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetFTPProxyPort" oor:op="fuse"><value>9</value></prop></item>
</oor:items>
)";

bool isHtmlFilter(const std::optional<QString>& filter) {
    return filter && filter->contains(QLatin1String("HTML"), Qt::CaseInsensitive);
}

// An input's first bytes, for what the suite takes it for; nothing when it is missing, and then
// the suite's run fails. What the suite could wait on or read without end (no plain file, or
// larger than any document the store takes in) fails the conversion before the suite starts.
QByteArray headOf(const QString& input) {
    BlockingWork::begins("reading the document");
    common::StateFile::Result head = common::StateFile::readHead(
        input, common::OfflineHtml::sniffedBytes, LibreOffice::maximumInputBytes, common::lcSchool());
    if (head.outcome == common::StateFile::Outcome::refused) throw SchoolDocError::conversionFailed();
    return std::move(head.bytes);
}

// Whether the suite reads the input as HTML: a draft, or an imported file that holds HTML under
// another name (the suite looks at the content, not the name, where no filter or another type's
// filter fails).
bool readsHtml(const QString& input, const std::optional<QString>& inFilter, const QByteArray& head) {
    if (isHtmlFilter(inFilter)) return true;
    const QString extension = QFileInfo(input).suffix().toLower();
    if (extension == QLatin1String("html") || extension == QLatin1String("htm") ||
        extension == QLatin1String("xhtml"))
        return true;
    return common::OfflineHtml::mayBeReadAsHtml(head);
}

// The filter the suite reads an input with: the one asked for, but for HTML or RTF under another
// type's name (a page or Word's own RTF saved as ".doc"), which the suite detects by itself.
std::optional<QString> inputFilter(const std::optional<QString>& asked, bool html, const QByteArray& head) {
    if (!asked || isHtmlFilter(asked)) return asked;
    if (html || head.startsWith("{\\rtf")) return std::nullopt;
    return asked;
}

void writePrivate(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(content) != content.size() || !file.flush()) {
        throw std::runtime_error(
            QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    }
}

// What one run needs on disk: a fresh profile, and for an HTML input a copy under the same
// name with nothing in it that the suite would fetch. Folders made before a failure are
// handed back for removal.
struct RunFolders {
    std::optional<QString> profile;
    std::optional<QString> input;  // the folder of the HTML input's copy
    // Whether the run gets a network namespace; the first answer forks a probe, which is
    // kept off the UI thread with the rest.
    bool ownNetwork = false;

    // The suite's own temporary folder, inside the profile so that it goes with the run.
    [[nodiscard]] QString suiteTemporary() const { return *profile + QStringLiteral("/tmp"); }
};

// The suite's single-instance socket lies outside the profile and stays behind a run that was
// killed; it goes with the profile.
void removeProfile(const QString& profile) {
    for (const QString& socket : LibreOffice::singleInstanceSockets(profile)) common::removeOwnSocket(socket);
    common::removeEntry(profile);
}

void removeRunFolders(const RunFolders& folders) {
    if (folders.profile) removeProfile(*folders.profile);
    if (folders.input) common::removeEntry(*folders.input);
}

void prepareRun(RunFolders& folders, QString& inputPath, bool html,
                const common::HtmlReaderProcess::Limits& limits) {
    folders.profile = common::TemporaryFolder::createOwnedFolder(QStringLiteral("orvanta-lo-profile"));
    if (!folders.profile) throw std::runtime_error("The office suite's profile folder could not be created.");
    if (!QDir(*folders.profile).mkdir(QStringLiteral("user")) || !QDir().mkdir(folders.suiteTemporary()))
        throw std::runtime_error("The office suite's profile folder could not be created.");
    writePrivate(*folders.profile + QStringLiteral("/user/registrymodifications.xcu"), profileSettings);
    if (!html) return;
    const QByteArray original = readBytes(inputPath, common::OfflineHtml::maximumInputBytes);
    const std::optional<QByteArray> offline = common::HtmlReaderProcess::strip(original, limits);
    if (!offline) {
        qCInfo(common::lcSchool) << "the office suite gets no copy of the HTML input: the HTML reader gave no answer";
        throw SchoolDocError::conversionFailed();
    }
    folders.input = common::TemporaryFolder::createOwnedFolder(QStringLiteral("orvanta-lo-input"));
    if (!folders.input) throw std::runtime_error("The office suite's input folder could not be created.");
    inputPath = *folders.input + QLatin1Char('/') + QFileInfo(inputPath).fileName();
    writePrivate(inputPath, *offline);
}

// The last lines of what the suite said, on one line for the log.
QString lastLines(const QByteArray& output) {
    QList<QByteArray> lines = output.trimmed().split('\n');
    constexpr qsizetype kept = 8;
    if (lines.size() > kept) lines = lines.mid(lines.size() - kept);
    return QString::fromUtf8(lines.join(" | "));
}

// Whether the environment's character type names a UTF-8 locale this system has: the suite
// takes its file names and its profile's path in that encoding, and without it never converts a
// path outside ASCII (it waits until the time limit).
bool hasUtf8Locale(const QProcessEnvironment& environment) {
    QString name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = environment.value(QString::fromLatin1(variable));
        if (!name.isEmpty()) break;
    }
    if (name.isEmpty()) return false;
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, name.toLocal8Bit().constData(), locale_t(nullptr));
    if (locale == locale_t(nullptr)) return false;
    const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    ::freelocale(locale);
    return utf8;
}

// The suite's file URL of a folder: its path percent-encoded but for letters, digits and
// "-._~/". The suite expands "$" in a bootstrap value as the start of a macro and reads ";" as a
// separator, so neither may stand as it is.
QString suiteFolderUrl(const QString& folder) {
    return QStringLiteral("file://") + QString::fromLatin1(QFile::encodeName(folder).toPercentEncoding("/"));
}

// One run of the suite in a process group of its own. Debian's `soffice` is a script that
// starts `oosplash`, which starts `soffice.bin`: at the time-out the whole group is stopped, and
// the call ends only when none of it runs any more. What the suite said, for the log.
QCoro::Task<QByteArray> run(QString program, QStringList arguments, QString temporaryFolder,
                            LibreOffice::Settings settings, bool ownNetwork) {
    platform::ChildProcess::Setup setup;
    setup.program = std::move(program);
    setup.arguments = std::move(arguments);
    // The suite spools a large document into its temporary folder and leaves it there when it is
    // stopped (hundreds of megabytes a time): that folder goes with the run's own folders.
    setup.environment.insert(QStringLiteral("TMPDIR"), temporaryFolder);
    if (!hasUtf8Locale(setup.environment)) {
        static std::once_flag told;
        std::call_once(told, [] {
            qCInfo(common::lcSchool) << "no UTF-8 locale is set (LC_ALL, LC_CTYPE, LANG): the office suite runs with "
                                        "LC_ALL=C.UTF-8";
        });
        setup.environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    }
    // Its last words tell why a conversion failed.
    setup.output = platform::ChildProcess::Output::captureAll;
    setup.captureLimit = 8192;
    setup.killGrace = settings.killGrace;
    setup.ownProcessGroup = true;
    // Nothing of the run stays behind a crash of the app: soffice.bin is the launcher's child.
    setup.boundToOwner = true;
    setup.isolateNetwork = ownNetwork;
    setup.residentLimit = settings.memoryLimit;
    // Watched beside the memory on the run's own thread, which no busy pool or event loop holds up.
    setup.timeLimit = settings.timeout;
    auto process = std::make_unique<platform::ChildProcess>(std::move(setup));
    if (const std::optional<QString> failure = process->start()) {
        qCInfo(common::lcSchool).noquote() << "the office suite could not start:" << *failure;
        throw std::runtime_error(failure->toStdString());
    }
    if (process->isRunning()) co_await qCoro(process.get(), &platform::ChildProcess::finished);
    // A suite that answers the terminate request with status 0 has still not converted.
    QString failure;
    if (process->exceededResidentLimit()) {
        failure = QStringLiteral("was killed at its memory limit of %1 MiB").arg(settings.memoryLimit >> 20);
    } else if (process->exceededTimeLimit()) {
        failure = QStringLiteral("was stopped at its time limit of %1 ms").arg(settings.timeout.count());
    } else if (!process->exitedWithSuccess()) {
        failure = QStringLiteral("ended with ") + process->ending();
    }
    if (!failure.isEmpty()) {
        qCInfo(common::lcSchool).noquote() << QStringLiteral("the office suite's run %1; it said: %2")
                                                  .arg(failure, lastLines(process->capturedOutput()));
        throw SchoolDocError::conversionFailed();
    }
    co_return process->capturedOutput();
}

}  // namespace

void LibreOffice::removeLeftovers() {
    BlockingWork::begins("removing leftovers");
    const QString profiles = QStringLiteral("orvanta-lo-profile");
    for (const QString& profile : common::TemporaryFolder::leftovers({profiles})) removeProfile(profile);
    common::TemporaryFolder::removeLeftovers(
        {profiles, QStringLiteral("orvanta-lo-input"), QStringLiteral("orvanta-open")});
}

QStringList LibreOffice::singleInstanceSockets(const QString& profile) {
    // The suite's own file URL of the profile: its real path (links resolved; the profile's own
    // name is never one), percent-encoded but for letters, digits and !$&'()*+,-./:;=@_~, with
    // no final slash, whatever form the command line gave.
    const QFileInfo folder(profile);
    const QString parent = QFileInfo(folder.absolutePath()).canonicalFilePath();
    if (parent.isEmpty()) return {};
    const QByteArray path = (parent + u'/' + folder.fileName()).toUtf8();
    const QString url = QStringLiteral("file://") + QString::fromLatin1(path.toPercentEncoding("/!$&'()*+,;=:@"));
    // Named for the MD5 of the URL's UTF-16 units as they lie in memory, each byte in hexadecimal
    // without a leading zero, in /tmp, or in /var/tmp where /tmp cannot be written, whatever
    // TMPDIR says.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(url.utf16()), url.size() * qsizetype(sizeof(char16_t))),
        QCryptographicHash::Md5);
    QString hash;
    for (const char byte : digest) hash += QString::number(static_cast<unsigned char>(byte), 16);
    const QString name = QStringLiteral("OSL_PIPE_%1_SingleOfficeIPC_%2").arg(::getuid()).arg(hash);
    return {QStringLiteral("/tmp/") + name, QStringLiteral("/var/tmp/") + name};
}

LibreOffice::Settings LibreOffice::settings() {
    return current();
}

LibreOffice::ScopedSettings::ScopedSettings(Settings settings) : m_previous(current()) {
    current() = std::move(settings);
}

LibreOffice::ScopedSettings::~ScopedSettings() {
    current() = std::move(m_previous);
}

std::optional<QString> LibreOffice::soffice() {
    QStringList candidates;
    if (current().executables) {
        candidates = *current().executables;
    } else {
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (!onPath.isEmpty()) candidates.append(onPath);
        candidates << QStringLiteral("/usr/bin/soffice")
                   << QStringLiteral("/usr/lib/libreoffice/program/soffice");
    }
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) return info.absoluteFilePath();
    }
    return std::nullopt;
}

QCoro::Task<QString> LibreOffice::convert(QString input, QString target, QString outDir,
                                          std::optional<QString> inFilter) {
    const Settings settings = current();
    const std::optional<QString> executable = soffice();
    if (!executable) {
        qCInfo(common::lcSchool) << "no office suite is installed";
        throw SchoolDocError::converterUnavailable();
    }
    const QString extension = targetExtension(target);
    if (extension.isEmpty()) throw SchoolDocError::conversionFailed();

    // Absolute paths, so no file name can pass for an option.
    QString inputPath = QFileInfo(input).absoluteFilePath();
    const QString outputFolder = QFileInfo(outDir).absoluteFilePath();
    const QString outputName = QFileInfo(inputPath).completeBaseName() + QLatin1Char('.') + extension;

    // A profile of its own per run: the suite locks its profile, and runs that share one wait
    // for each other or fail. Made and removed (hundreds of files) off the UI thread.
    auto folders = std::make_shared<RunFolders>();
    std::exception_ptr failure;
    try {
        using Prepared = std::pair<QString, std::optional<QString>>;
        QCoro::Task<Prepared> preparing = offThread([folders, inputPath, inFilter, ownNetwork = settings.ownNetwork,
                                                     readers = settings.htmlReaders] {
            QString path = inputPath;
            folders->ownNetwork = ownNetwork && platform::ChildProcess::networkIsolationAvailable();
            const QByteArray head = headOf(path);
            const bool html = readsHtml(path, inFilter, head);
            prepareRun(*folders, path, html, readers);
            return Prepared(path, inputFilter(inFilter, html, head));
        });
        std::tie(inputPath, inFilter) = co_await std::move(preparing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const SchoolDocError&) {
            // Said where it happened.
        } catch (const std::exception& error) {
            qCInfo(common::lcSchool) << "the office suite's run could not be prepared:" << error.what();
        }
        QCoro::Task<void> removing = offThread([folders] { removeRunFolders(*folders); });
        co_await std::move(removing);
        std::rethrow_exception(failure);
    }

    QStringList arguments{
        QStringLiteral("-env:UserInstallation=") + suiteFolderUrl(*folders->profile + QLatin1Char('/')),
        QStringLiteral("--headless"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nolockcheck"),
    };
    if (inFilter) arguments.append(QStringLiteral("--infilter=") + *inFilter);
    arguments << QStringLiteral("--convert-to") << target << QStringLiteral("--outdir") << outputFolder
              << inputPath;
    QByteArray said;
    try {
        said = co_await run(*executable, arguments, folders->suiteTemporary(), settings, folders->ownNetwork);
    } catch (...) {
        failure = std::current_exception();
    }
    // Status 0 alone is no proof: the suite also exits with 0 when it cannot read the input, and
    // an empty result would open as a blank document without a word.
    const QString output = QDir(outputFolder).filePath(outputName);
    QCoro::Task<bool> finishing = offThread([folders, output] {
        removeRunFolders(*folders);
        const QFileInfo result(output);
        return result.isFile() && result.size() > 0;
    });
    const bool written = co_await std::move(finishing);
    if (failure) std::rethrow_exception(failure);
    if (!written) {
        qCInfo(common::lcSchool).noquote()
            << QStringLiteral("the office suite ended with status 0 but wrote no %1; it said: %2")
                   .arg(outputName, lastLines(said));
        throw SchoolDocError::conversionFailed();
    }
    co_return output;
}

QCoro::Task<QString> LibreOffice::toHTML(QString input) {
    const common::HtmlReaderProcess::Limits readers = current().htmlReaders;
    // Reading, sanitising and every folder's making and removal run off the UI thread: a
    // document may be tens of megabytes.
    QCoro::Task<std::optional<QString>> making =
        offThread([] { return common::TemporaryFolder::createOwnedFolder(QStringLiteral("orvanta-open")); });
    const std::optional<QString> work = co_await std::move(making);
    if (!work) throw std::runtime_error("The work folder could not be created.");

    QString html;
    std::exception_ptr failure;
    try {
        const QString extension = QFileInfo(input).suffix().toLower();
        if (extension == QLatin1String("txt")) {
            QCoro::Task<QString> reading = offThread([input] { return textToHTML(readUtf8(input)); });
            html = co_await std::move(reading);
        } else {
            // The import filter of the file's type: without one, the suite reads a file that is
            // not of its type as text, and shows its bytes as a paragraph of garbage.
            static const QHash<QString, QString> filters{
                {QStringLiteral("pdf"), QStringLiteral("writer_pdf_import")},
                {QStringLiteral("docx"), QStringLiteral("MS Word 2007 XML")},
                {QStringLiteral("odt"), QStringLiteral("writer8")},
                {QStringLiteral("doc"), QStringLiteral("MS Word 97")},
            };
            std::optional<QString> filter;
            if (filters.contains(extension)) filter = filters.value(extension);
            const QString converted =
                co_await convert(input, QStringLiteral("html:XHTML Writer File:UTF8"), *work, filter);
            QCoro::Task<QString> sanitizing =
                offThread([converted, readers] { return sanitizedFile(converted, readers); });
            html = co_await std::move(sanitizing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<void> removing = offThread([folder = *work] { common::removeEntry(folder); });
    co_await std::move(removing);
    if (failure) std::rethrow_exception(failure);
    co_return html;
}
