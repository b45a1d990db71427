/*
 * Tests the native account page's model and its avatar helpers against scripted service replies
 * and a scripted file picker. The fixture gives each page test a service that answers every call
 * with success, and a test then overrides the replies it cares about. Username tests follow typed
 * text through normalising, the availability check and the claim; photo tests follow a picked file
 * through cropping, upload and account refresh. Held replies freeze a request midway, so the busy
 * state can be checked before the reply is released.
 */
#include "ProfileTestSupport.h"

#include "profile/NativeAccountPageModel.h"
#include "profile/ProfileAvatar.h"

#include <QBuffer>
#include <QImageWriter>

namespace {

using namespace profiletest;

using Availability = NativeAccountPageModel::UsernameAvailability;

// Runs each typed text through fieldText, then checks the rule on normalizedName of the result.
// The field may therefore hold text the rule rejects, such as "ab", which stays as typed but
// fails.
TEST(UsernameField, NormalisesCaseSpaceAndLengthInUserPerceivedCharacters) {
    struct Row {
        QString typed;
        QString field;
        bool followsRule;
    };
    // Whitespace goes before the length is cut. The alphabet row shows it: with the space removed,
    // 20 letters remain, "a" to "t"; cutting first would leave 19. Case folding reaches beyond
    // ASCII, as "ÉLODIE" becomes "élodie", which the rule then rejects.
    const Row rows[] = {
        {QStringLiteral("Ab C"), QStringLiteral("abc"), true},
        {QStringLiteral("  MAI_linh\n"), QStringLiteral("mai_linh"), true},
        {QStringLiteral("ab"), QStringLiteral("ab"), false},
        {QStringLiteral("a-b_c"), QStringLiteral("a-b_c"), false},
        {QStringLiteral("abcdefghij klmnopqrstuvwxyz"), QStringLiteral("abcdefghijklmnopqrst"), true},
        // e + combining acute is one character; it stays for the rule to reject.
        {QStringLiteral("re\u0301sume\u0301"), QStringLiteral("re\u0301sume\u0301"), false},
        // 21 emoji: twenty kept, none cut in half.
        {QStringLiteral(
             "🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊"),
         QStringLiteral("🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊"),
         false},
        {QStringLiteral("ÉLODIE"), QStringLiteral("élodie"), false},
        {QStringLiteral("tab\there\u00A0nbsp"), QStringLiteral("tabherenbsp"), true},
    };
    for (const auto& row : rows) {
        const QString field = NativeAccountPageModel::fieldText(row.typed);
        EXPECT_EQ(field, row.field) << row.typed.toStdString();
        // The field's own text can be fed back through fieldText, so a second pass must leave it
        // as it is.
        EXPECT_EQ(NativeAccountPageModel::fieldText(field), field) << "normalising twice changes nothing";
        EXPECT_EQ(NativeAccountPageModel::followsRule(NativeAccountPageModel::normalizedName(field)),
                  row.followsRule)
            << row.typed.toStdString();
    }
}

class AccountPage : public PageTest {
protected:
    // The base class sets up first, since the replies are registered on its service. These are
    // defaults: a later on() for the same method and path replaces the reply, while enqueue() puts
    // one ahead of it for a single request.
    void SetUp() override {
        PageTest::SetUp();
        service().on("GET", "/api/native/me", ScriptedReply::json(200, accountJson));
        service().on("GET", "/api/native/username/availability",
                     ScriptedReply::json(200, R"({"available": true})"));
        service().on("POST", "/api/native/username", ScriptedReply::json(200, "{}"));
        service().on("POST", "/api/native/onboarding/avatar", ScriptedReply::json(200, "{}"));
    }
    // GoogleTest builds a new fixture for each test, so no state carries over. As a member, the
    // model is constructed before SetUp has scripted any reply; requests belong after that,
    // starting with load().
    NativeAccountPageModel model{onOpenWeb(), navigation(), NativeAccountPageModel::Timings{40, 150}};

    // Brings the model to the common starting point: account present, no check pending. The ASSERT
    // macros need a function returning void, and a failure here ends only this helper, not the
    // test that called it.
    void loaded() {
        await(model.load());
        ASSERT_TRUE(model.account());
        ASSERT_EQ(model.availability(), Availability::idle);
    }
    size_t availabilityRequests() const { return count("GET", "/api/native/username/availability"); }
};

TEST_F(AccountPage, LoadFillsTheFieldAndSignedOutShowsTheClientsText) {
    await(model.load());
    EXPECT_EQ(model.username(), QStringLiteral("mai_linh"));
    EXPECT_FALSE(model.usernameChanged());
    EXPECT_FALSE(model.canSaveUsername());

    // A second model is used so that it has no account from the earlier load; signing out comes
    // before its load().
    NativeAccountPageModel signedOut{onOpenWeb(), navigation()};
    signOutLocally();
    await(signedOut.load());
    EXPECT_FALSE(signedOut.account());
    EXPECT_EQ(signedOut.error(), QStringLiteral("Sign in to use this feature."));
}

TEST_F(AccountPage, AvailabilityIsAskedOnceAfterTypingPausesAndRuleBreakersNeverReachTheService) {
    loaded();
    // The names are set without returning to the event loop, so no pause occurs between them and
    // only the last, "new_name", is asked about.
    for (const char* typed : {"n", "ne", "new", "new_", "new_n", "new_name"})
        model.setUsername(QString::fromLatin1(typed));
    // Two characters broke the rule on the way without a request.
    EXPECT_EQ(model.availability(), Availability::checking);
    ASSERT_TRUE(waitUntil([&] { return model.availability() == Availability::available; }));
    ASSERT_EQ(availabilityRequests(), 1u);
    EXPECT_EQ(service().requests("GET", "/api/native/username/availability")[0].query().queryItemValue("u"),
              QStringLiteral("new_name"));
    EXPECT_TRUE(model.canSaveUsername());

    // Rule breakers become unavailable within setUsername itself, with no wait. The request count
    // at the end stays at 1, which shows that neither these names nor the two idle cases below
    // asked the service.
    for (const char* name : {"ab", "a-b_c"}) {
        model.setUsername(QString::fromLatin1(name));
        EXPECT_EQ(model.availability(), Availability::unavailable);
    }
    model.setUsername(QStringLiteral("MAI_LINH"));  // the account's own name
    EXPECT_EQ(model.availability(), Availability::idle);
    model.setUsername(QString());
    EXPECT_EQ(model.availability(), Availability::idle);
    EXPECT_EQ(availabilityRequests(), 1u);
}

TEST_F(AccountPage, AStaleAnswerNeverOverwritesANewerNameAndAFailedCheckIsSilent) {
    loaded();
    // The first check takes the queued, held "available" reply and the second takes the standing
    // "not available" one. The opposite answers make it visible which one the model kept.
    const auto held = gate();
    service().enqueue("GET", "/api/native/username/availability",
                      ScriptedReply::json(200, R"({"available": true})").heldBy(held));
    service().on("GET", "/api/native/username/availability",
                 ScriptedReply::json(200, R"({"available": false})"));
    model.setUsername(QStringLiteral("first_name"));
    // The first request must have reached the service before the name changes; otherwise the
    // typing pause would swallow it and no stale answer would exist.
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    model.setUsername(QStringLiteral("second_name"));
    ASSERT_TRUE(waitUntil([&] { return model.availability() == Availability::unavailable; }));
    held->release();
    ASSERT_TRUE(waitUntil([&] { return availabilityRequests() == 2u; }));
    // A dropped answer gives no signal to wait for, so the event loop gets 50 ms in which a
    // wrongly accepted one would turn the state to available.
    QTest::qWait(50);
    EXPECT_EQ(model.availability(), Availability::unavailable);

    service().on("GET", "/api/native/username/availability", ScriptedReply::json(500, "{}"));
    model.setUsername(QStringLiteral("third_name"));
    ASSERT_TRUE(waitUntil([&] { return model.availability() == Availability::idle; }));
    EXPECT_FALSE(model.error());
}

TEST_F(AccountPage, AClaimShowsSavedWhileTheButtonStaysBusyThenSettles) {
    loaded();
    // Replaced only after loaded(), so the page starts with the old name and the account read
    // after the claim carries the new one.
    service().on("GET", "/api/native/me",
                 ScriptedReply::json(200, R"({"user": {"email": "a@b.c", "username": "new_name"}})"));
    model.setUsername(QStringLiteral("new_name"));
    ASSERT_TRUE(waitUntil([&] { return model.canSaveUsername(); }));
    // The claim is kept rather than awaited at once, because saved() is true only while it is
    // still running; once it finishes, both flags are false again.
    auto claim = model.saveUsername();
    ASSERT_TRUE(waitUntil([&] { return model.saved(); }));
    EXPECT_TRUE(model.saving());
    EXPECT_FALSE(model.canSaveUsername());
    EXPECT_EQ(jsonObject(service().requests("POST", "/api/native/username")[0].body),
              (QJsonObject{{"username", "new_name"}}));
    await(std::move(claim));
    EXPECT_FALSE(model.saved());
    EXPECT_FALSE(model.saving());
    EXPECT_EQ(model.availability(), Availability::idle);
    EXPECT_FALSE(model.canSaveUsername());  // the name is the account's now
}

// The service's own "error" text is what the model shows. The name stays available after the
// refusal, so the button is enabled for another try.
TEST_F(AccountPage, AFailedClaimKeepsTheFieldAndShowsTheReason) {
    loaded();
    service().on("POST", "/api/native/username", ScriptedReply::json(409, R"({"error": "Username taken"})"));
    model.setUsername(QStringLiteral("taken_name"));
    ASSERT_TRUE(waitUntil([&] { return model.canSaveUsername(); }));
    await(model.saveUsername());
    EXPECT_EQ(model.error(), QStringLiteral("Username taken"));
    EXPECT_FALSE(model.saving());
    EXPECT_FALSE(model.saved());
    EXPECT_EQ(model.username(), QStringLiteral("taken_name"));
    EXPECT_TRUE(model.canSaveUsername());
}

// Returns the path so that calls can be nested. The function has a return value, so it can use
// only EXPECT: a failed write is reported and the path still comes back.
QString writeImage(const QString& path, const QImage& image, const char* format,
                   QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone) {
    QImageWriter writer(path, format);
    writer.setTransformation(transformation);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return path;
}

// Left and right quarters red and blue around a green middle: only green survives the crop.
QImage bands(int width, int height, bool horizontal) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    // The width of each coloured edge equals what a centred square crop removes. For 300 by 200 it
    // is 50: red covers x 0 to 49, blue 250 to 299, and green the 200 columns between.
    const int edge = (horizontal ? width - height : height - width) / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int along = horizontal ? x : y;
            const int length = horizontal ? width : height;
            if (along < edge) image.setPixel(x, y, qRgb(255, 0, 0));
            if (along >= length - edge) image.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    return image;
}

// Samples the centre and points 3 or 4 pixels in from the corners of a 256-pixel square, where a
// misplaced crop would show red or blue. The thresholds leave room for JPEG loss. A null image
// fails too, as its pixels read as an invalid colour with no green.
bool mostlyGreen(const QImage& image) {
    for (const QPoint p :
         {QPoint(3, 3), QPoint(252, 3), QPoint(128, 128), QPoint(3, 252), QPoint(252, 252)}) {
        const QColor c = image.pixelColor(p);
        if (c.green() < 200 || c.red() > 60 || c.blue() > 60) return false;
    }
    return true;
}

TEST_F(AccountPage, ThePhotoIsTheCentreSquareAt256AsAJpegDataUrl) {
    EXPECT_EQ(profileAvatarSourceSquare(QSize(300, 200)), QRect(50, 0, 200, 200));
    EXPECT_EQ(profileAvatarSourceSquare(QSize(200, 300)), QRect(0, 50, 200, 200));
    for (const bool horizontal : {true, false}) {
        const QString path =
            writeImage(filePath(QStringLiteral("wide.png")),
                       bands(horizontal ? 300 : 200, horizontal ? 200 : 300, horizontal), "png");
        const auto url = profileAvatarDataURL(path);
        ASSERT_TRUE(url);
        ASSERT_TRUE(url->startsWith(QStringLiteral("data:image/jpeg;base64,")));
        EXPECT_FALSE(url->contains(u'\n'));
        const QImage decoded = profileAvatarImage(url);
        EXPECT_EQ(decoded.size(), QSize(256, 256));
        EXPECT_TRUE(mostlyGreen(decoded)) << horizontal;
    }
}

TEST_F(AccountPage, ThePhotoUploadsOnceAndTheButtonWaitsForIt) {
    loaded();
    picker().answer(writeImage(filePath(QStringLiteral("me.jpg")), bands(300, 200, true), "jpeg"));
    const auto held = gate();
    service().enqueue("POST", "/api/native/onboarding/avatar", ScriptedReply::json(200, "{}").heldBy(held));
    // This avatar differs from the uploaded one, so the last check proves that the account was
    // read again after the upload.
    service().on("GET", "/api/native/me",
                 ScriptedReply::json(
                     200, R"({"user": {"email": "a@b.c", "avatarB64": "data:image/jpeg;base64,AAAA"}})"));
    auto first = model.choosePhoto(nullptr);
    EXPECT_FALSE(model.canChoosePhoto());
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    EXPECT_TRUE(model.saving());
    // Awaiting this finishes although the first upload is still held, so the second call returns
    // without queueing behind it.
    await(model.choosePhoto(nullptr));  // ignored: no second picker, no second upload
    EXPECT_EQ(picker().requests(), 1);
    // Each type once (the dialog matches "IMG_0001.JPG" too), from Pictures.
    EXPECT_EQ(picker().lastRequest().nameFilters,
              QStringList{QStringLiteral("Images (*.jpg *.jpeg *.png *.heic *.heif)")});
    EXPECT_EQ(picker().lastRequest().startIn, platform::FilePicker::Folder::pictures);
    held->release();
    await(std::move(first));
    EXPECT_TRUE(model.canChoosePhoto());
    EXPECT_FALSE(model.saving());
    const auto uploads = service().requests("POST", "/api/native/onboarding/avatar");
    ASSERT_EQ(uploads.size(), 1u);
    const QString sent = jsonObject(uploads[0].body).value("avatarB64").toString();
    EXPECT_EQ(profileAvatarImage(sent).size(), QSize(256, 256));
    EXPECT_EQ(model.account()->avatarB64, QStringLiteral("data:image/jpeg;base64,AAAA"));
}

TEST_F(AccountPage, ACancelledPanelChangesNothingAndANonImageIsRefusedBeforeSending) {
    loaded();
    picker().answer(std::nullopt);
    await(model.choosePhoto(nullptr));
    EXPECT_FALSE(model.error());

    // The name ends in .png but the content is text, so the refusal has to come from decoding and
    // not from the extension. Closing the file flushes the text before the model reads it.
    QFile text(filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    picker().answer(text.fileName());
    await(model.choosePhoto(nullptr));
    EXPECT_EQ(model.error(),
              QStringLiteral("That image could not be prepared. Choose a JPEG, PNG or HEIC image."));
    EXPECT_EQ(count("POST", "/api/native/onboarding/avatar"), 0u);
    EXPECT_FALSE(model.saving());
}

TEST(ProfileAvatar, OnlyTheTextAfterTheFirstCommaIsDecoded) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The pixels are left unset, since only whether a picture decodes is checked.
    QImage(4, 4, QImage::Format_RGB32).save(&buffer, "PNG");
    // Valid Base64 of a picture, but without the data URL's comma.
    EXPECT_TRUE(profileAvatarImage(QString::fromLatin1(png.toBase64())).isNull());
    EXPECT_FALSE(profileAvatarImage("data:image/png;base64," + QString::fromLatin1(png.toBase64())).isNull());
    EXPECT_TRUE(profileAvatarImage(QStringLiteral("data:image/png;base64,@@@")).isNull());
    EXPECT_TRUE(profileAvatarImage(std::nullopt).isNull());
}

}  // namespace
