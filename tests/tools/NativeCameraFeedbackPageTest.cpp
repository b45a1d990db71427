/*
 * Drives the camera feedback model and its page from choosing photos to showing the reply, against
 * a scripted HTTP service, a fake file picker and a scripted text recogniser. The fixture puts the
 * fakes into the process-wide platform services and takes them out again, and a page image is told
 * apart by its width alone. Tests that look at a state in the middle of a review hold the
 * recogniser, the picker or a service reply, check, then release it and await the pending task.
 * One test uses the real Tesseract recogniser instead, and a last group saves pictures of the
 * page.
 */
#include "tools/NativeCameraFeedbackPage.h"
#include "tools/NativeCameraFeedbackPageModel.h"

#include "brand/BrandKeyboard.h"
#include "platform/Services.h"
#include "platform/TextRecognizer.h"
#include "tools/NativeCASTools.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "DocumentScreenshot.h"
#include "FakeFilePicker.h"
#include "FocusWhenShown.h"
#include "Screenshot.h"
#include "ServiceTest.h"
#include "TestImages.h"

#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

using namespace servicetest;
using testsupport::await;
using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

const char* feedbackPath = "/api/native/camera-feedback";
const char* dailyPath = "/api/native/daily/complete";

// The default answer to a review. Its pagesRead stays 2 however many pages a test sends, so a test
// can tell a count taken from the reply from one taken from the page list.
const QByteArray feedbackReply =
    R"({"pagesRead": 2, "summary": "A clear argument that needs sharper evidence.",
  "strengths": [{"title": "Clear thesis", "note": "The claim is stated in the first paragraph."}],
  "fixes": [{"title": "Cite the data", "note": "Name the survey behind the figure."},
            {"title": "Shorter sentences", "note": "Split the long second sentence."}],
  "nextStep": "Add one source to the second paragraph.",
  "annotations": [{"id": "a1", "page": 2, "quote": "most students agree", "kind": "evidence",
                   "severity": null, "comment": "Which students? Say who was asked."}],
  "model": "ignored"})";

// Paragraphs the prose extractor keeps whole.
const QStringList essayOne{QStringLiteral("Photosynthesis turns light into chemical energy."),
                           QStringLiteral("Plants store that energy as glucose in their leaves.")};
const QStringList essayTwo{QStringLiteral("Most students agree that homework helps them revise."),
                           QStringLiteral("The survey asked two classes in the spring term.")};

// Answers scripted lines by the width of the image it is given (so a test knows which page is
// being read), and can hold every recognition until released, as a slow page would.
class ScriptedRecognizer final : public platform::TextRecognizer {
public:
    // Blocks the calling thread while held, so a held recognition has to run off the test's own
    // thread, which must go on to reach release().
    std::vector<platform::RecognizedLine> recognize(const QImage& image) override {
        std::unique_lock lock(m_mutex);
        // Counted before the wait and before any failure, so calls() includes recognitions that
        // are still held and those that end in an exception.
        ++m_calls;
        ++m_waiting;
        // The wait gives up the mutex while it sleeps, which lets the test call isWaiting() and
        // release(); the predicate keeps a spurious wake-up from ending the hold.
        m_released.wait(lock, [&] { return !m_held; });
        --m_waiting;
        // The failures are looked at after the hold, so what counts is how they are set when the
        // call gets going again. With both set, the recogniser's own error wins.
        if (m_error) throw platform::TextRecognitionError(*m_error);
        if (m_outOfMemory) throw std::bad_alloc();
        std::vector<platform::RecognizedLine> lines;
        // A width nobody scripted gives no lines, just like a page scripted as blank.
        const QStringList texts = m_texts.count(image.width()) ? m_texts.at(image.width()) : QStringList{};
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // Boxes are fractions of the page, with y falling from line to line: the first line
            // spans 0.84 to 0.89, the second 0.78 to 0.83. From the sixteenth line on y would be
            // negative, so scripts must stay short.
            lines.push_back({texts[i], QRectF(0.1, 0.9 - 0.06 * double(i + 1), 0.8, 0.05)});
        }
        return lines;
    }

    // Scripting a width again replaces its lines, so two pages with different texts need different
    // widths within one test.
    void script(int width, QStringList lines) {
        std::lock_guard lock(m_mutex);
        m_texts[width] = std::move(lines);
    }
    // Applies to each recognition from here on, until nullopt clears it.
    void fail(std::optional<std::string> description) {
        std::lock_guard lock(m_mutex);
        m_error = std::move(description);
    }
    // A failure that is not the recogniser's own.
    void runOutOfMemory(bool on) {
        std::lock_guard lock(m_mutex);
        m_outOfMemory = on;
    }
    // Stops recognitions that reach the wait after this; one already past it runs to its end.
    void hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        // Notified after the lock is gone, so a woken recognition does not run straight into a
        // mutex this thread still holds.
        m_released.notify_all();
    }
    [[nodiscard]] bool isWaiting() const {
        std::lock_guard lock(m_mutex);
        // Just after release() the count can still be above zero, because the woken thread has not
        // yet lowered it; checking the hold as well keeps that moment from passing as waiting.
        return m_waiting > 0 && m_held;
    }
    [[nodiscard]] int calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    // Guards the fields below that the test's thread and a recognising thread both use; mutable so
    // the const queries can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<int, QStringList> m_texts;
    std::optional<std::string> m_error;
    bool m_outOfMemory = false;
    bool m_held = false;
    int m_waiting = 0;
    int m_calls = 0;
};

// A photographed page as a renderer makes it: dark serif text on white paper.
QImage paperPage(const QStringList& lines, int width = 1400) {
    // Each line adds 70 pixels and the first baseline is at 140, which leaves 190 below the last
    // one: two lines give a height of 400 with baselines at 140 and 210.
    QImage image(width, 260 + int(lines.size()) * 70, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 246));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(34);
    painter.setFont(font);
    painter.setPen(QColor(25, 25, 30));
    for (qsizetype i = 0; i < lines.size(); ++i) painter.drawText(90, 140 + int(i) * 70, lines[i]);
    return image;
}

// Base for the model tests and, through CameraFeedbackPageTest, for those of the page; both work
// with the same fakes and the same default replies.
class CameraFeedbackTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        auto picker = std::make_unique<testsupport::FakeFilePicker>();
        // Services takes ownership of the fake, so the plain pointer kept for scripting it is good
        // only until another picker is set. The recogniser below is handled the same way.
        m_picker = picker.get();
        platform::Services::instance().setFilePicker(std::move(picker));
        auto recognizer = std::make_unique<ScriptedRecognizer>();
        m_recognizer = recognizer.get();
        platform::Services::instance().setTextRecognizer(std::move(recognizer));
        // Standing answers: a reply a test enqueues is used up first, and later requests fall back
        // to these.
        service().on("POST", feedbackPath, ScriptedReply::json(200, feedbackReply));
        service().on("POST", dailyPath, ScriptedReply::json(200, "{}"));
    }
    void TearDown() override {
        // A test that stopped at a failed assertion may have left a recognition blocked, so the
        // hold is lifted before the recogniser is dropped. The pointer is null when a test has
        // replaced the fake.
        if (m_recognizer) m_recognizer->release();
        platform::Services::instance().setTextRecognizer(nullptr);
        platform::Services::instance().setFilePicker(nullptr);
        ServiceTest::TearDown();
    }

    // The file is flushed and closed as `file` goes out of scope, so its bytes are on disk by the
    // time the caller uses the path. EXPECT is used because ASSERT needs a function that returns
    // void.
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(m_folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // A PNG page whose width tells the scripted recogniser which lines it shows.
    QString page(int width, const QStringList& lines) {
        // The file name is made from the width too, so asking for the same width twice writes the
        // same file again.
        m_recognizer->script(width, lines);
        QImage image(width, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        return write(QStringLiteral("page-%1.png").arg(width), testsupport::encoded(image, "PNG"));
    }
    void choose(NativeCameraFeedbackPageModel& model, const QStringList& files) {
        // The answer has to be in place before the picker opens, since the await returns only once
        // the choice is over.
        m_picker->answerFiles(files);
        await(model.chooseImages(nullptr));
    }
    [[nodiscard]] std::vector<testsupport::RecordedRequest> feedbackRequests() {
        return service().requests("POST", feedbackPath);
    }
    [[nodiscard]] static QStringList sentPages(const testsupport::RecordedRequest& request) {
        QStringList pages;
        // Reads what really went over the wire rather than the model's own texts; a body without a
        // pages array gives an empty list.
        for (const QJsonValue& value : jsonObject(request.body).value("pages").toArray()) {
            pages.append(value.toString());
        }
        return pages;
    }
    [[nodiscard]] static QStringList errors(const NativeCameraFeedbackPageModel& model) {
        QStringList result;
        // A page without an error still takes a place in the list, as a dash, so that positions
        // match the page order.
        for (const CameraPage& p : model.pages()) result.append(p.error.value_or(QStringLiteral("-")));
        return result;
    }

    testsupport::FakeFilePicker* m_picker = nullptr;
    // Null once a test has installed another recogniser; page() cannot be used from then on,
    // because it scripts this one.
    ScriptedRecognizer* m_recognizer = nullptr;
    QTemporaryDir m_folder;
};

// Made-up paths will do in this test: choosing lists a file without needing its contents, and no
// review is run.
TEST_F(CameraFeedbackTest, ChoosingKeepsTheFirstFilesThatFitAndRemovingKeepsTheOthers) {
    NativeCameraFeedbackPageModel model;
    EXPECT_TRUE(model.pages().empty());
    EXPECT_FALSE(model.canReview());

    // Five files are picked and three fit, so the last two are dropped while the order of the
    // first three is kept.
    choose(model, {"/a.png", "/b.jpg", "/c.heic", "/d.png", "/e.png"});
    ASSERT_EQ(model.pages().size(), 3u);
    EXPECT_EQ(model.pages()[2].path, "/c.heic");
    EXPECT_EQ(m_picker->lastRequest().title, "Choose photographed pages");
    const QString filter = m_picker->lastRequest().nameFilters.join(' ');
    for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.heic"}) {
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern;
    }
    // Listed once: the dialog matches "IMG_0001.JPG" under "*.jpg".
    EXPECT_FALSE(filter.contains(QLatin1String("*.JPG")));
    EXPECT_FALSE(model.canAddPages());
    await(model.chooseImages(nullptr));  // full: the picker does not open
    EXPECT_EQ(m_picker->requests(), 1);

    // The id is taken before the removal because the indexes shift: what was second becomes first,
    // and only its id shows that it is the same page.
    const QUuid second = model.pages()[1].id;
    model.removePage(model.pages()[0].id);
    ASSERT_EQ(model.pages().size(), 2u);
    EXPECT_EQ(model.pages()[0].id, second);
    // With two pages left there is room for 3 - 2 = 1, so the second file of this pick is dropped.
    choose(model, {"/f.png", "/g.png"});  // one more fits
    ASSERT_EQ(model.pages().size(), 3u);
    EXPECT_EQ(model.pages()[2].path, "/f.png");

    model.removePage(model.pages()[2].id);
    choose(model, {});  // cancelled
    EXPECT_EQ(model.pages().size(), 2u);
    choose(model, {"/b.jpg"});  // the same file twice is two pages
    EXPECT_EQ(model.pages().size(), 3u);
    // The list is now b.jpg, c.heic, b.jpg: the first and third share a path, and only their ids
    // tell them apart for removal.
    EXPECT_NE(model.pages()[0].id, model.pages()[2].id);
}

TEST_F(CameraFeedbackTest, ReadsEachPageAndSendsOnlyTheTextsInListOrder) {
    NativeCameraFeedbackPageModel model;
    choose(model, {page(101, essayOne), page(102, essayTwo)});
    await(model.review());

    ASSERT_TRUE(model.result());
    EXPECT_EQ(model.result()->fixes.size(), 2u);
    EXPECT_FALSE(model.isReading());
    EXPECT_FALSE(model.isSubmitting());
    EXPECT_FALSE(model.error());
    // The recognised lines become one text joined by newlines, which is also the form in which the
    // page is sent.
    EXPECT_EQ(model.pages()[0].text, essayOne.join('\n'));

    const auto requests = feedbackRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + sessionToken.toUtf8());
    const QJsonObject body = jsonObject(requests[0].body);
    // QJsonObject returns its keys sorted, so this compares the whole set of fields whatever order
    // they were written in.
    EXPECT_EQ(body.keys(), (QStringList{"locale", "pages"}));  // no context, no images, no numbers
    EXPECT_EQ(sentPages(requests[0]), (QStringList{essayOne.join('\n'), essayTwo.join('\n')}));
    EXPECT_EQ(body.value("locale").toString(), NativeCASTools::localeLanguageCode());

    const auto daily = service().requests("POST", dailyPath);
    ASSERT_EQ(daily.size(), 1u);
    EXPECT_EQ(jsonObject(daily[0].body).value("providerId").toString(), "camera-feedback");

    // Another set on the same visit: reviewed again, but the day's activity is reported once.
    model.reviewAnotherSet();
    // Starting another set clears the pages and the result, but the same model still remembers
    // that it has reported the day's activity, as the last check shows.
    EXPECT_TRUE(model.pages().empty());
    EXPECT_FALSE(model.result());
    choose(model, {page(103, essayTwo)});
    await(model.review());
    EXPECT_TRUE(model.result());
    EXPECT_EQ(feedbackRequests().size(), 2u);
    EXPECT_EQ(service().requests("POST", dailyPath).size(), 1u);
}

// Any failure on the way, not only the recogniser's own, ends that page with its error: the
// review never stays on "Reading pages…".
TEST_F(CameraFeedbackTest, AnyFailureWhileReadingEndsThePageWithItsError) {
    NativeCameraFeedbackPageModel model;
    m_recognizer->runOutOfMemory(true);
    choose(model, {page(107, essayOne)});
    await(model.review());
    // The exception here is std::bad_alloc, not a TextRecognitionError, so the page gets a general
    // message with its number counted from 1.
    EXPECT_EQ(errors(model), QStringList{"Could not read page 1."});
    EXPECT_FALSE(model.isReading());
    EXPECT_TRUE(feedbackRequests().empty());
}

// Each page of the first set fails at a different stage: bytes that are no image, a header that
// claims 60000 by 60000 pixels (3.6 billion), and an image that decodes but yields no lines. One
// failure does not stop the others from being tried.
TEST_F(CameraFeedbackTest, PagesThatCannotBeReadStopTheReviewBeforeAnythingIsSent) {
    NativeCameraFeedbackPageModel model;
    choose(model, {write("notes.png", "just some text, not a picture"),
                   write("huge.png", testsupport::pngClaimingSize(60000, 60000)), page(104, {})});
    await(model.review());
    // A photo past the pixel limit says so, instead of reading as undecodable.
    EXPECT_EQ(errors(model), (QStringList{"Could not read page 1.",
                                          "Page 2 is too large to read. Use a smaller photo.",
                                          "No readable text was found on page 3."}));
    // The model's own error is separate from the errors of the pages: it explains why nothing was
    // sent, while each page says what was wrong with it.
    EXPECT_EQ(model.error(), "Fix or remove any page that could not be read before requesting feedback.");
    EXPECT_TRUE(feedbackRequests().empty());
    EXPECT_FALSE(model.isReading());

    // A page whose only marks the prose extractor drops reads as blank too; a recogniser's own
    // failure is shown as it says it.
    model.removePage(model.pages()[0].id);
    // Index 0 again, because the first removal moved the second page there. Only the blank page
    // 104 is left, and the next choice adds 105 and 106 behind it.
    model.removePage(model.pages()[0].id);
    choose(model, {page(105, {"x", "|"}), page(106, essayOne)});
    m_recognizer->fail("Tesseract could not start.");
    await(model.review());
    // The blank page was tried again as well: its earlier message about missing text has given way
    // to the recogniser's failure.
    EXPECT_EQ(errors(model), (QStringList{"Tesseract could not start.", "Tesseract could not start.",
                                          "Tesseract could not start."}));

    // Removing the pages that failed sends the others without reading them again.
    m_recognizer->fail(std::nullopt);
    // Only page 106 is left after these two removals. It has no text yet, since the recogniser
    // failed on it too, so this review reads it and then sends it.
    model.removePage(model.pages()[0].id);
    model.removePage(model.pages()[0].id);
    await(model.review());
    ASSERT_EQ(feedbackRequests().size(), 1u);
    EXPECT_EQ(sentPages(feedbackRequests()[0]), QStringList{essayOne.join('\n')});
    // Taken before the new set, so that the last check counts exactly one recognition for its
    // single page.
    const int calls = m_recognizer->calls();
    model.reviewAnotherSet();
    choose(model, {page(105, {"x", "|"})});
    await(model.review());
    // The recogniser did return two lines here; the page counts as blank because nothing of them
    // is left after the prose extraction.
    EXPECT_EQ(errors(model), QStringList{"No readable text was found on page 1."});
    EXPECT_EQ(m_recognizer->calls(), calls + 1);
}

TEST_F(CameraFeedbackTest, AFailedRequestKeepsTheTextsAndTheNextReviewSendsAtOnce) {
    NativeCameraFeedbackPageModel model;
    choose(model, {page(107, essayOne), page(108, essayTwo)});
    // The message comes from the reply when it has one, then from the status: a 401 asks for a
    // sign-in, and a 502 whose body is not JSON shows its number. An empty `shown` means some
    // message must appear, whatever its wording.
    const struct {
        ScriptedReply reply;
        QString shown;
    } failures[] = {
        {ScriptedReply::json(500, R"({"message": "Feedback is busy right now."})"),
         "Feedback is busy right now."},
        {ScriptedReply::empty(401), "Sign in to use this feature."},
        {ScriptedReply::json(502, "<html>"), "Request failed (502)."},
        // An annotation without its kind fails the whole reply.
        {ScriptedReply::json(200, R"({"pagesRead": 1, "summary": "S", "strengths": [], "fixes": [],
           "nextStep": "N", "annotations": [{"id": "a", "page": 1, "quote": "q", "comment": "c"}]})"),
         {}},
    };
    for (const auto& failure : failures) {
        // Enqueued for one request only, so after the loop the standing good reply answers again.
        service().enqueue("POST", feedbackPath, failure.reply);
        await(model.review());
        ASSERT_TRUE(model.error());
        if (!failure.shown.isEmpty()) {
            EXPECT_EQ(*model.error(), failure.shown);
        }
        EXPECT_FALSE(model.result());
        EXPECT_FALSE(model.isSubmitting());
        EXPECT_TRUE(model.pages()[0].text && model.pages()[1].text);
    }
    // Two pages and four reviews, yet two recognitions: a page that has its text is not read
    // again.
    EXPECT_EQ(m_recognizer->calls(), 2);
    // The day's activity is reported only after a review that brought a result, so none of the
    // failures may lead to a report.
    EXPECT_TRUE(service().requests("POST", dailyPath).empty());

    // A failed daily report leaves the result, with no message.
    service().enqueue("POST", dailyPath, ScriptedReply::json(500, R"({"message": "down"})"));
    await(model.review());
    EXPECT_TRUE(model.result());
    EXPECT_FALSE(model.error());
    EXPECT_EQ(m_recognizer->calls(), 2);
    // The four failed attempts and the good one: five requests, so nothing was retried behind the
    // test's back.
    EXPECT_EQ(feedbackRequests().size(), std::size(failures) + 1);
}

// Checks the lock on the page list in three states: while a page is read, while the request is
// out, and while the picker is open.
TEST_F(CameraFeedbackTest, PagesStayPutWhileTheyAreReadOrSent) {
    NativeCameraFeedbackPageModel model;
    choose(model, {page(109, essayOne), page(110, essayTwo)});
    m_recognizer->hold();
    // The task is kept rather than awaited, since awaiting it here would wait on a recognition
    // that only this test can release.
    auto review = model.review();
    ASSERT_TRUE(waitUntil([&] { return m_recognizer->isWaiting(); }));
    EXPECT_TRUE(model.isReading());
    EXPECT_FALSE(model.canChangePages());
    EXPECT_FALSE(model.canReview());
    model.removePage(model.pages()[0].id);
    await(model.chooseImages(nullptr));
    // The one request is from the first choice above.
    EXPECT_EQ(m_picker->requests(), 1);  // the picker did not open
    await(model.review());               // a second review is refused
    EXPECT_EQ(model.pages().size(), 2u);

    auto gate = std::make_shared<ReplyGate>();
    // Enqueued before the recogniser is let go; otherwise the request could be sent first and take
    // the default reply, and the sending state would pass unseen.
    service().enqueue("POST", feedbackPath, ScriptedReply::json(200, feedbackReply).heldBy(gate));
    m_recognizer->release();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    EXPECT_FALSE(model.isReading());
    EXPECT_TRUE(model.isSubmitting());
    // Ignored without an error, just like the removal during reading: both pages are still listed
    // below, and both were sent.
    model.removePage(model.pages()[1].id);
    EXPECT_FALSE(model.canAddPages());
    EXPECT_EQ(model.pages().size(), 2u);
    gate->release();
    await(std::move(review));
    EXPECT_TRUE(model.result());
    EXPECT_EQ(sentPages(feedbackRequests().back()).size(), 2);

    // While the picker is open nothing is read, so the pages it adds join the next review.
    model.reviewAnotherSet();
    choose(model, {page(111, essayOne)});
    // The order matters: the picker is held before it is opened, so the choice stays pending until
    // release() and the model can be checked in between.
    m_picker->hold();
    m_picker->answerFiles({page(112, essayTwo)});
    auto adding = model.chooseImages(nullptr);
    ASSERT_TRUE(waitUntil([&] { return m_picker->isWaiting(); }));
    EXPECT_FALSE(model.canReview());
    await(model.review());
    // Still only the request from the first set, so the review asked for while the picker was open
    // sent nothing.
    EXPECT_EQ(feedbackRequests().size(), 1u);
    m_picker->release();
    await(std::move(adding));
    await(model.review());
    EXPECT_EQ(sentPages(feedbackRequests().back()), (QStringList{essayOne.join('\n'), essayTwo.join('\n')}));
}

TEST_F(CameraFeedbackTest, APageLeftWhileItsPagesAreReadIsNotTouchedAfterwards) {
    // On the heap so that the test can destroy it in the middle of a review, as happens when the
    // user leaves the page.
    auto* model = new NativeCameraFeedbackPageModel;
    choose(*model, {page(113, essayOne)});
    m_recognizer->hold();
    auto review = model->review();
    ASSERT_TRUE(waitUntil([&] { return m_recognizer->isWaiting(); }));
    // The recognition is still blocked at this point. When it ends, its review has to finish
    // without using the model, so the task below can still be awaited and no request goes out.
    delete model;
    m_recognizer->release();
    await(std::move(review));
    EXPECT_TRUE(feedbackRequests().empty());
}

// The pages a student photographs, read by the real recogniser: every format ends up as the
// text of its page in the request.
TEST_F(CameraFeedbackTest, RealRecognitionOfPngJpegAndHeicPagesSendsTheirText) {
    platform::Services::instance().setTextRecognizer(platform::makeTesseractRecognizer());
    // Setting the real recogniser destroyed the scripted one, so the pointer is cleared to keep
    // TearDown from calling release() on it.
    m_recognizer = nullptr;
    const QStringList first{QStringLiteral("The water cycle moves heat around the planet."),
                            QStringLiteral("Evaporation over the oceans carries energy upward.")};
    const QStringList second{QStringLiteral("Rivers return the water to the sea each season."),
                             QStringLiteral("Farmers depend on that rhythm for their harvests.")};
    const QStringList third{QStringLiteral("Clouds form when the rising air cools down."),
                            QStringLiteral("Rain falls once the droplets grow heavy enough.")};
    const QByteArray heic = testsupport::heicOf(paperPage(third));
    // An empty result means the picture could not be encoded, so the test stops here rather than
    // blame the recogniser for a missing page.
    ASSERT_FALSE(heic.isEmpty()) << "libheif has an HEVC encoder on Debian";

    NativeCameraFeedbackPageModel model;
    choose(model, {write("one.png", testsupport::encoded(paperPage(first), "PNG")),
                   write("two.jpg", testsupport::encoded(paperPage(second), "JPEG", 85)),
                   write("three.heic", heic)});
    await(model.review());
    // The streamed parts are evaluated only when the assertion fails, which is when there is an
    // error to dereference.
    ASSERT_FALSE(model.error()) << model.error()->toStdString() << " / "
                                << errors(model).join(" | ").toStdString();
    ASSERT_EQ(feedbackRequests().size(), 1u);
    const QStringList sent = sentPages(feedbackRequests()[0]);
    ASSERT_EQ(sent.size(), 3);
    const QStringList expected{first.join('\n'), second.join('\n'), third.join('\n')};
    for (int i = 0; i < 3; ++i) {
        // Real recognition may slip a little. The first page has 96 characters with its newline,
        // so two wrong ones pass (0.021) and three do not (0.031).
        EXPECT_LT(testsupport::characterErrorRate(sent[i], expected[i]), 0.03)
            << "page " << i + 1 << ": " << sent[i].toStdString();
    }
}

class CameraFeedbackPageTest : public CameraFeedbackTest {
protected:
    template <class T = QWidget>
    static T* find(QWidget& root, const char* name) {
        return root.findChild<T*>(QString::fromLatin1(name));
    }
    // The part of that name the page shows; null when it shows none.
    static QWidget* shown(QWidget& root, const char* name) {
        // Several parts can share a name with some of them hidden, so the first match is not
        // enough. isVisibleTo() asks whether the part would show if the root did, which makes this
        // work on a page that was never shown.
        for (QWidget* part : root.findChildren<QWidget*>(QString::fromLatin1(name))) {
            if (part->isVisibleTo(&root)) return part;
        }
        return nullptr;
    }
    // Takes hidden labels as well, unlike shown(), so the lists compared with it must cover every
    // label of that name.
    static QStringList texts(QWidget& root, const char* name) {
        QStringList result;
        for (QLabel* label : root.findChildren<QLabel*>(QString::fromLatin1(name)))
            result.append(label->text());
        return result;
    }
};

TEST_F(CameraFeedbackPageTest, PagesReadLineCountsThePlural) {
    EXPECT_EQ(NativeCameraFeedbackPage::pagesReadText(0), "0 PAGES READ");
    EXPECT_EQ(NativeCameraFeedbackPage::pagesReadText(1), "1 PAGE READ");
    EXPECT_EQ(NativeCameraFeedbackPage::pagesReadText(3), "3 PAGES READ");
}

TEST_F(CameraFeedbackPageTest, FromChoosingPagesToTheFeedback) {
    NativeWorkspaceNavigation navigation;
    NativeCameraFeedbackPage view(navigation);
    view.resize(1000, 900);
    view.show();
    const auto labels = view.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->text() ==
               "Choose up to three photographed pages. Text is read locally on your computer before feedback "
               "is requested.";
    }));
    ASSERT_NE(shown(view, "emptyPanel"), nullptr);

    // Scripted before the click, because the click opens the picker at once and nothing here
    // awaits the choice.
    m_picker->answerFiles({page(121, essayOne), page(122, {})});
    QPushButton* choose = nullptr;
    for (QPushButton* button : find(view, "emptyPanel")->findChildren<QPushButton*>()) {
        if (button->text() == "Choose photos") choose = button;
    }
    ASSERT_NE(choose, nullptr);
    QTest::mouseClick(choose, Qt::LeftButton);
    // The click only starts the choice, so the test keeps polling until the page has followed the
    // model.
    ASSERT_TRUE(waitUntil([&] { return shown(view, "pagesPanel") != nullptr; }));
    EXPECT_EQ(texts(view, "pageCountLabel"), QStringList{"2 / 3"});
    EXPECT_EQ(texts(view, "pageTitleLabel"), (QStringList{"Page 1", "Page 2"}));
    EXPECT_EQ(texts(view, "pageStatusLabel"), (QStringList{"Waiting to read", "Waiting to read"}));
    EXPECT_EQ(find(view, "pageSymbolLabel")->property("symbol").toString(), "hourglass");
    ASSERT_NE(shown(view, "addPageButton"), nullptr);

    // While the pages are read nothing can be added, removed or started again.
    m_recognizer->hold();
    QTest::mouseClick(find<QPushButton>(view, "getFeedbackButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_recognizer->isWaiting(); }));
    EXPECT_EQ(find<QPushButton>(view, "getFeedbackButton")->text(), "Reading pages…");
    // The button keeps its place but counts as busy, while the add and remove buttons are disabled
    // outright.
    EXPECT_TRUE(BrandKeyboard::isBusy(find<QPushButton>(view, "getFeedbackButton")));
    EXPECT_FALSE(find<QPushButton>(view, "addPageButton")->isEnabled());
    for (QPushButton* remove : view.findChildren<QPushButton*>("removePageButton")) {
        EXPECT_FALSE(remove->isEnabled());
    }
    m_recognizer->release();
    // Page 2 is blank, so this review ends in an error rather than a request, and that error is
    // the sign that reading is over.
    ASSERT_TRUE(waitUntil([&] { return view.model().error().has_value(); }));
    // The count is the length of the joined text, newline included: 48 + 1 + 52 = 101 for
    // essayOne.
    EXPECT_EQ(texts(view, "pageStatusLabel"),
              (QStringList{QStringLiteral("%1 characters read").arg(essayOne.join('\n').size()),
                           "No readable text was found on page 2."}));
    EXPECT_EQ(view.findChildren<QLabel*>("pageSymbolLabel")[1]->property("symbol").toString(),
              "exclamationmark.triangle");
    EXPECT_TRUE(shown(view, "errorPanel") != nullptr);
    testsupport::saveScreenshot(view, QStringLiteral("camera-feedback-pages"));

    // Remove the blank page: the rows renumber and the other page is sent as it was read.
    const auto removes = view.findChildren<QPushButton*>("removePageButton");
    ASSERT_EQ(removes.size(), 2);
    EXPECT_TRUE(removes[1]->isEnabled());
    EXPECT_EQ(removes[1]->accessibleName(), "Remove page 2");
    QTest::mouseClick(removes[1], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return texts(view, "pageTitleLabel") == QStringList{"Page 1"}; }));
    EXPECT_TRUE(shown(view, "errorPanel") != nullptr);  // stays until the next review
    QTest::mouseClick(find<QPushButton>(view, "getFeedbackButton"), Qt::LeftButton);
    // Both conditions are needed: the result has to be on the page and the model has to be done
    // with the request before the labels are compared.
    ASSERT_TRUE(
        waitUntil([&] { return find(view, "feedbackResult") != nullptr && !view.model().isSubmitting(); }));
    EXPECT_EQ(shown(view, "errorPanel"), nullptr);
    // One page was sent, but the label says 2 because it repeats the count in the reply.
    EXPECT_EQ(texts(view, "pagesReadLabel"), QStringList{"2 PAGES READ"});
    // Strengths and fixes share this label name, and the strengths come first.
    EXPECT_EQ(texts(view, "itemTitleLabel"),
              (QStringList{"Clear thesis", "Cite the data", "Shorter sentences"}));
    // Put together from the annotation's page and kind, in capitals; its null severity adds
    // nothing.
    EXPECT_EQ(texts(view, "annotationHeadLabel"), QStringList{"PAGE 2 · EVIDENCE"});
    EXPECT_EQ(texts(view, "quoteLabel"), QStringList{"\u201Cmost students agree\u201D"});
    EXPECT_EQ(texts(view, "nextStepLabel"), QStringList{"Add one source to the second paragraph."});

    QTest::mouseClick(find<QPushButton>(view, "reviewAnotherButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown(view, "emptyPanel") != nullptr; }));
    EXPECT_EQ(shown(view, "errorPanel"), nullptr);
}

TEST_F(CameraFeedbackPageTest, RowsStayPutAndARemovedRowHandsItsFocusToTheRowInItsPlace) {
    NativeWorkspaceNavigation navigation;
    NativeCameraFeedbackPage view(navigation);
    view.resize(1000, 900);
    view.show();
    // Focus is given only in an active window, so without this wait the focus checks below would
    // mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    choose(view.model(), {page(141, essayOne), page(142, essayTwo), page(143, essayOne)});
    // The widgets are remembered before any removal, so the later checks can tell a row that was
    // kept and renumbered from one that was built anew.
    const QList<QWidget*> rows = view.findChildren<QWidget*>("pageRow");
    ASSERT_EQ(rows.size(), 3);
    const QList<QPushButton*> removes = view.findChildren<QPushButton*>("removePageButton");
    ASSERT_TRUE(testsupport::focusWhenShown(removes[1]));
    // Pressed with the keyboard, as this is the case where losing the focus would leave the user
    // nowhere.
    QTest::keyClick(removes[1], Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return view.model().pages().size() == 2; }));
    // The other rows are the same widgets, renumbered; the focus is on the row now second.
    EXPECT_EQ(shown(view, "pageRow"), rows[0]);
    EXPECT_TRUE(rows[2]->isVisible());
    EXPECT_EQ(rows[2]->findChild<QLabel*>("pageTitleLabel")->text(), "Page 2");
    EXPECT_EQ(view.focusWidget(), removes[2]);
    EXPECT_EQ(removes[2]->accessibleName(), "Remove page 2");
    // The last row's removal hands the focus to the row above.
    QTest::keyClick(removes[2], Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return view.model().pages().size() == 1; }));
    EXPECT_EQ(view.focusWidget(), removes[0]);
    // The last page's removal hands it to the opener.
    QTest::keyClick(removes[0], Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return view.model().pages().empty(); }));
    EXPECT_EQ(view.focusWidget(), shown(view, "choosePhotosButton"));
    // Needed beside the comparison above, which would also hold if both sides were null.
    EXPECT_NE(view.focusWidget(), nullptr);
}

TEST_F(CameraFeedbackPageTest, EmptySectionsKeepTheirTitleAndNoAnnotationsShowNoPanel) {
    service().enqueue("POST", feedbackPath, ScriptedReply::json(200, R"({"pagesRead": 1, "summary": "Short.",
        "strengths": [], "fixes": [{"title": "T", "note": "N"}], "nextStep": "Go.", "annotations": []})"));
    NativeWorkspaceNavigation navigation;
    NativeCameraFeedbackPage view(navigation);
    choose(view.model(), {page(123, essayTwo), page(124, essayOne), page(125, essayTwo)});
    // The view is never shown in this test; the check works because shown() asks for visibility
    // relative to the view.
    EXPECT_EQ(shown(view, "addPageButton"), nullptr);  // three pages: no more
    EXPECT_EQ(texts(view, "pageCountLabel"), QStringList{"3 / 3"});
    await(view.model().review());
    ASSERT_NE(find(view, "strengthsPanel"), nullptr);
    // An empty list of strengths still gets its panel and heading, while an empty list of
    // annotations leaves its panel out altogether.
    EXPECT_EQ(find(view, "strengthsPanel")->findChildren<QLabel*>().size(), 1);  // the title alone
    EXPECT_EQ(find(view, "annotationsPanel"), nullptr);
    // Three pages were sent; the reply says 1, and the singular follows that number.
    EXPECT_EQ(texts(view, "pagesReadLabel"), QStringList{"1 PAGE READ"});
}

}  // namespace

namespace {

// Pictures for a person to look at, drawn on a real X server (Xvfb) so the theme's symbols show.
class CameraFeedbackScreenshots : public CameraFeedbackPageTest {};

// Holds the recogniser so that the reading state stands still long enough for its picture, then
// lets the blank page in the middle end the review with an error.
TEST_F(CameraFeedbackScreenshots, PagesBeingReadAndTheFeedback) {
    NativeWorkspaceNavigation navigation;
    NativeCameraFeedbackPage view(navigation);
    view.resize(1100, 1000);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    testsupport::saveScreenshot(view, QStringLiteral("camera-feedback-empty"));
    choose(view.model(), {page(131, essayOne), page(132, {}), page(133, essayTwo)});
    m_recognizer->hold();
    auto review = view.model().review();
    ASSERT_TRUE(waitUntil([&] { return m_recognizer->isWaiting(); }));
    testsupport::saveScreenshot(view, QStringLiteral("camera-feedback-reading"));
    m_recognizer->release();
    await(std::move(review));
    ASSERT_TRUE(view.model().error());
    testsupport::saveScreenshot(view, QStringLiteral("camera-feedback-unreadable-page"));

    // Removes the blank page, so the second review can go on to a result for the last picture.
    view.model().removePage(view.model().pages()[1].id);
    await(view.model().review());
    ASSERT_TRUE(waitUntil([&] { return find(view, "feedbackResult") != nullptr; }));
    testsupport::saveScreenshot(view, QStringLiteral("camera-feedback-result"));
}

}  // namespace
