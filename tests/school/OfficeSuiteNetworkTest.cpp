// Documents that name web addresses, converted by the system's real office suite while a local
// web server counts every connection made to it: none may arrive, with the run's own network
// namespace and, where a system refuses namespaces, with its profile and the draft's stripped
// copy alone. A suite that may use the network asks this server within the conversion.
#include "school/LibreOffice.h"
#include "school/SchoolDocHandler.h"

#include "CaseName.h"
#include "OfficeTestSupport.h"
#include "SchoolTestSupport.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// Builds four documents and one page draft that point at a loopback server, lets
// LibreOffice::toHTML and SchoolDocHandler work on them at the same time, and then compares the
// server's count with zero. Server, conversions and save share one event loop, so nothing is
// counted or answered unless the test keeps that loop running, which waitUntil and connections()
// do. A count of zero means little by itself, so the test also demands the converted text and a
// finished Word file. The fixture empties the document store around each run and then looks for
// leftover folders and processes.
constexpr int networkConversionWaitMs = 600000;

// Answers every request with a tiny body, and counts the connections, whatever comes on them.
class CountingWebServer {
public:
    // Listening without a port number takes any free one, which url() reads back, so runs side by
    // side do not compete for a fixed port. Bound to the loopback address, the server is out of
    // reach of other machines.
    CountingWebServer() {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal may stand for several waiting connections, so the loop empties the queue.
            // The count rises on acceptance, before any bytes are read: a client that connects and
            // sends nothing still counts.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // Keeps the request line for the failure message: "GET /odt-image.png
                    // HTTP/1.1" followed by headers is cut at its first carriage return. A piece
                    // without one is noted as an empty string, so the length of this list is no
                    // measure of the connections.
                    m_requests.append(QString::fromLatin1(request.left(request.indexOf('\r'))));
                    // The length of 2 matches the body "{}". A complete answer followed by a close
                    // lets a client that does connect go on, so the test ends with a count and not
                    // with a stalled conversion.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: 2\r\n"
                                  "Connection: close\r\n\r\n{}");
                    socket->disconnectFromHost();
                });
            }
        });
    }

    [[nodiscard]] QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path);
    }
    // Connections so far, those still waiting in the queue included.
    [[nodiscard]] int connections() {
        // A connection the kernel has taken but the loop has not yet reported would be missed by
        // reading the counter directly; this turn of the loop delivers its signal first.
        testsupport::runEventLoopFor(0);
        return m_connections;
    }
    [[nodiscard]] QStringList requests() const { return m_requests; }

private:
    QTcpServer m_server;
    int m_connections = 0;
    QStringList m_requests;
};

// Packs the entries by paths relative to the folder (-C), so that "content.xml" lies at the
// archive's root, in the order given. The assertions end this function alone: the callers still
// return the archive's path, with the failure recorded.
void zip(const QString& folder, const QString& archive, const QStringList& entries) {
    QProcess bsdtar;
    bsdtar.start(QStringLiteral("bsdtar"),
                 QStringList{QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"), archive,
                             QStringLiteral("-C"), folder} +
                     entries);
    ASSERT_TRUE(bsdtar.waitForFinished(60000));
    ASSERT_EQ(bsdtar.exitCode(), 0) << bsdtar.readAllStandardError().toStdString();
}

const char* const odtManifest =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>
<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
</manifest:manifest>)";

// An OpenDocument text whose second paragraph holds `frame` (a draw:frame).
QString writeOdt(const QString& dir, const QString& name, const QString& frame) {
    // The parts of "image.odt" go to "image.odt.parts" beside it, so documents of different names
    // can share one directory.
    const QString folder = dir + QStringLiteral("/") + name + QStringLiteral(".parts");
    schooltest::writeFile(folder + QStringLiteral("/mimetype"), "application/vnd.oasis.opendocument.text");
    schooltest::writeFile(folder + QStringLiteral("/META-INF/manifest.xml"), odtManifest);
    schooltest::writeFile(
        folder + QStringLiteral("/content.xml"),
        (QStringLiteral(
             R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2"><office:body><office:text><text:p>Linked content</text:p><text:p>)") +
         frame + QStringLiteral("</text:p></office:text></office:body></office:document-content>"))
            .toUtf8());
    const QString odt = dir + QStringLiteral("/") + name;
    // The mimetype entry comes first, as the OpenDocument package format wants it, so that the
    // type can be told from the start of the file.
    zip(folder, odt, {QStringLiteral("mimetype"), QStringLiteral("META-INF"), QStringLiteral("content.xml")});
    return odt;
}

// A Word document showing one picture that its relationships take from `target`, outside the file.
QString writeDocxWithExternalImage(const QString& dir, const QString& target) {
    // The folder and the file name are fixed, so a second call with the same directory would
    // overwrite the first document.
    const QString folder = dir + QStringLiteral("/docx.parts");
    schooltest::writeFile(
        folder + QStringLiteral("/[Content_Types].xml"),
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)");
    schooltest::writeFile(
        folder + QStringLiteral("/_rels/.rels"),
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)");
    // The picture in document.xml has r:link="rId5", and this relationship of the same id gives
    // its address; the two ids must stay equal. The target is put into the attribute unescaped, so
    // it must not hold quotes, ampersands or angle brackets.
    schooltest::writeFile(
        folder + QStringLiteral("/word/_rels/document.xml.rels"),
        (QStringLiteral(
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")") +
         target + QStringLiteral(R"(" TargetMode="External"/></Relationships>)"))
            .toUtf8());
    schooltest::writeFile(
        folder + QStringLiteral("/word/document.xml"),
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body><w:p><w:r><w:t>Linked content</w:t></w:r></w:p><w:p><w:r><w:drawing><wp:inline><wp:extent cx="914400" cy="914400"/><wp:docPr id="1" name="Picture 1"/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic><pic:nvPicPr><pic:cNvPr id="1" name="p.png"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:link="rId5"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p></w:body></w:document>)");
    const QString docx = dir + QStringLiteral("/external.docx");
    zip(folder, docx, {QStringLiteral("[Content_Types].xml"), QStringLiteral("_rels"), QStringLiteral("word")});
    return docx;
}

// Encodes a small picture in memory as a data: address. It carries its own bytes, so it can be
// shown without fetching anything and should survive in the saved draft.
QString pngDataAddress() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

struct NetworkMode {
    const char* name;
    bool ownNetwork;
};

class OfficeSuiteNetwork : public ::testing::TestWithParam<NetworkMode> {
protected:
    void SetUp() override {
        ASSERT_TRUE(LibreOffice::soffice().has_value()) << "the office suite is installed by scripts/setup";
        // Clearing the store before the test as well as after it keeps a draft left by an
        // interrupted run from being taken for this run's result.
        QDir(SchoolDocHandler::root()).removeRecursively();
    }
    void TearDown() override {
        QDir(SchoolDocHandler::root()).removeRecursively();
        // Runs after the test's local objects are gone, so conversions, handler and document
        // directory have had their chance to clean up. Whatever is found here has outlived them.
        EXPECT_EQ(officetest::leftoverFolders(), QStringList());
        EXPECT_EQ(officetest::processesMentioning(QDir::homePath()), QList<qint64>());
    }

    // As a member of the fixture it is destroyed after TearDown, so a failure found there prints
    // the log too.
    officetest::LogOnFailure m_log;
};

TEST_P(OfficeSuiteNetwork, NoDocumentMakesTheSuiteReachTheNetwork) {
    LibreOffice::Settings settings;
    settings.ownNetwork = GetParam().ownNetwork;
    // Declared ahead of everything that converts, so it is destroyed last and the chosen mode
    // holds for the whole test.
    const LibreOffice::ScopedSettings scoped(settings);
    CountingWebServer server;
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/imports-XXXXXX"));
    ASSERT_TRUE(dir.isValid());

    const QString linkedImage = writeOdt(
        dir.path(), QStringLiteral("image.odt"),
        QStringLiteral(R"(<draw:frame draw:name="i1" svg:width="2cm" svg:height="2cm"><draw:image xlink:href="%1" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame>)")
            .arg(server.url(QStringLiteral("odt-image.png"))));
    // An object frame names two addresses, the object and the picture shown in its place.
    // Different paths let the request list tell which one was fetched.
    const QString linkedObject = writeOdt(
        dir.path(), QStringLiteral("object.odt"),
        QStringLiteral(R"(<draw:frame draw:name="o1" svg:width="2cm" svg:height="2cm"><draw:object xlink:href="%1" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/><draw:image xlink:href="%2" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame>)")
            .arg(server.url(QStringLiteral("odt-object")), server.url(QStringLiteral("odt-replacement.png"))));
    const QString externalImage = writeDocxWithExternalImage(dir.path(), server.url(QStringLiteral("docx-image.png")));
    // HTML under a Word file name: the extension and the content disagree, and the page names a
    // stylesheet and a picture.
    const QString htmlAsDoc = dir.filePath(QStringLiteral("page.doc"));
    schooltest::writeFile(htmlAsDoc,
                          QStringLiteral(R"(<html><head><link rel="stylesheet" href="%1"></head><body><p>Linked content</p><img src="%2"></body></html>)")
                              .arg(server.url(QStringLiteral("doc-style.css")), server.url(QStringLiteral("doc-image.png")))
                              .toUtf8());

    // All four are started before anything is waited for, so they overlap with each other and with
    // the save below. The objects are kept so that their results can be read after the wait.
    std::vector<std::unique_ptr<testsupport::Running<QString>>> opens;
    for (const QString& document : {linkedImage, linkedObject, externalImage, htmlAsDoc})
        opens.push_back(std::make_unique<testsupport::Running<QString>>(LibreOffice::toHTML(document)));

    // A draft from the page, through the bridge's own save.
    const QString draftHtml =
        QStringLiteral(R"x(<p>Draft text</p><img src="%1"><link rel="stylesheet" href="%2">)x"
                       R"x(<p style="background: url('%3')">Styled</p><style>@import "%4";</style>)x"
                       R"x(<table background="%5"><tr><td>cell</td></tr></table>)x"
                       R"x(<a href="https://example.org/sources">Sources</a><img src="%6">)x")
            .arg(server.url(QStringLiteral("draft-image.png")), server.url(QStringLiteral("draft-style.css")),
                 server.url(QStringLiteral("draft-background.png")), server.url(QStringLiteral("draft-import.css")),
                 server.url(QStringLiteral("draft-table.png")), pngDataAddress());
    SchoolDocHandler handler;
    QJsonValue saved;
    // An empty error means success, so the starting value must be something else.
    QString saveError = QStringLiteral("no answer");
    bool answered = false;
    handler.handle(QJsonObject{{"action", "save"}, {"key", "essay"}, {"title", "Essay"}, {"html", draftHtml}},
                   [&](const QJsonValue& result, const QString& error) {
                       saved = result;
                       saveError = error;
                       answered = true;
                   });

    // Waits for the save and all four conversions together, ten minutes at most. Waiting through
    // the event loop also lets the server accept and answer meanwhile.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return answered && std::all_of(opens.begin(), opens.end(), [](const auto& o) { return o->isFinished(); });
        },
        networkConversionWaitMs));
    for (const auto& open : opens) {
        const QString html = open->result();
        // Shows that the document was really converted: one that failed early would make no
        // connection either.
        EXPECT_TRUE(html.contains(QStringLiteral("Linked content"))) << html.toStdString();
    }
    EXPECT_EQ(saveError, QString());
    // When no Word file can be made the handler keeps the page as "essay.doc", which would also
    // leave the count at zero. The name tells the two apart.
    EXPECT_EQ(saved.toObject().value("fileName"), QStringLiteral("essay.docx"));

    EXPECT_EQ(server.connections(), 0) << server.requests().join(u'\n').toStdString();

    // The draft lost only what would be fetched: its hyperlink and its embedded picture are in
    // the Word document.
    const QString docx = SchoolDocHandler::root() + QStringLiteral("/drafts/essay.docx");
    // A Word document keeps the address of a hyperlink in the relationships part, not in
    // document.xml.
    EXPECT_TRUE(officetest::unzipped(docx, QStringLiteral("word/_rels/document.xml.rels"))
                    .contains("https://example.org/sources"));
    EXPECT_TRUE(officetest::unzipped(docx, QStringLiteral("word/document.xml")).contains("Draft text"));
    QProcess list;
    // Embedded pictures are stored under word/media/, while a picture that is merely linked leaves
    // just an address, so a listing of entry names is enough.
    list.start(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), docx});
    list.waitForFinished(60000);
    EXPECT_TRUE(list.readAllStandardOutput().contains("word/media/")) << "the data: picture is embedded";
}

// The second mode turns the namespace off explicitly, so that path is tested even on a system that
// would grant one.
INSTANTIATE_TEST_SUITE_P(Modes, OfficeSuiteNetwork,
                         ::testing::Values(NetworkMode{"OwnNamespace", true}, NetworkMode{"ProfileAlone", false}),
                         testsupport::CaseName{});

}  // namespace
