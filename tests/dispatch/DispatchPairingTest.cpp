// Who may pair and how fast codes may be tried, without a phone link: a run of attempts on a
// clock the test moves, and the code kept in the settings file.
#include "CaseName.h"
#include "TestHome.h"
#include "common/Clock.h"
#include "common/UserDefaults.h"
#include "dispatch/DispatchPairing.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using Verdict = DispatchPairing::Verdict;

struct BackoffCase {
    const char* name;
    int wrongCodes;
    qint64 waitMs;
};

class PairingBackoff : public ::testing::TestWithParam<BackoffCase> {};

TEST_P(PairingBackoff, DoublesFromASecondUpToAMinute) {
    EXPECT_EQ(DispatchPairing::backoffAfter(GetParam().wrongCodes), GetParam().waitMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, PairingBackoff,
                         ::testing::Values(BackoffCase{"first", 1, 1000}, BackoffCase{"second", 2, 2000},
                                           BackoffCase{"fourth", 4, 8000}, BackoffCase{"sixth", 6, 32'000},
                                           BackoffCase{"seventh", 7, 60'000}, BackoffCase{"eighth", 8, 60'000},
                                           BackoffCase{"hundredth", 100, 60'000}),
                         testsupport::CaseName());

class Pairing : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::resetUserDefaults();
        common::Clock::setMonotonicForTesting([this] { return m_now; });
        common::Clock::setNowForTesting([this] { return m_wall.addMSecs(m_now); });
    }
    void TearDown() override { common::Clock::resetForTesting(); }

    qint64 m_now = 5'000'000;
    const QDateTime m_wall = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
};

TEST_F(Pairing, WrongCodesSlowEveryoneDownUntilTheRightOne) {
    enum class Code { right, wrong, none };
    const struct {
        const char* step;
        qint64 advanceMs;
        DispatchPairing::PeerId peer;
        Code code;
        std::optional<DispatchPairing::PeerId> pairedPeer;
        Verdict verdict;
        int wrongCodes;
        std::optional<qint64> waitMs;  // until the next attempt is looked at
        bool newCodeDue;
    } steps[] = {
        {"first wrong code", 0, 1, Code::wrong, {}, Verdict::wrongCode, 1, 1000, false},
        {"right code a moment too soon", 999, 2, Code::right, {}, Verdict::tooSoon, 1, 1, false},
        {"second wrong code, other phone", 1, 2, Code::wrong, {}, Verdict::wrongCode, 2, 2000, false},
        {"third", 2000, 1, Code::wrong, {}, Verdict::wrongCode, 3, 4000, false},
        {"fourth", 4000, 1, Code::wrong, {}, Verdict::wrongCode, 4, 8000, false},
        {"fifth calls for a new code", 8000, 1, Code::none, {}, Verdict::wrongCode, 5, 16'000, true},
        {"sixth", 16'000, 1, Code::wrong, {}, Verdict::wrongCode, 6, 32'000, false},
        {"seventh reaches the cap", 32'000, 1, Code::wrong, {}, Verdict::wrongCode, 7, 60'000, false},
        {"another phone holds the link", 60'000, 3, Code::right, 1, Verdict::alreadyPaired, 7, {}, false},
        {"the right code ends the run", 0, 1, Code::right, 1, Verdict::paired, 0, {}, false},
        {"a new run starts at a second", 0, 1, Code::wrong, {}, Verdict::wrongCode, 1, 1000, false},
    };
    DispatchPairing pairing;
    for (const auto& s : steps) {
        m_now += s.advanceMs;
        const QString wrong = pairing.code() == QLatin1String("111111") ? QStringLiteral("222222")
                                                                        : QStringLiteral("111111");
        const std::optional<QString> code = s.code == Code::right   ? std::optional(pairing.code())
                                            : s.code == Code::wrong ? std::optional(wrong)
                                                                    : std::nullopt;
        const QString before = pairing.code();
        const DispatchPairing::Judgement judgement = pairing.judge(s.peer, code, s.pairedPeer);
        EXPECT_EQ(judgement.verdict, s.verdict) << s.step;
        EXPECT_EQ(judgement.newCodeDue, s.newCodeDue) << s.step;
        EXPECT_EQ(pairing.wrongCodeCount(), s.wrongCodes) << s.step;
        EXPECT_EQ(pairing.code(), before) << s.step;  // a new code is the caller's to draw
        const std::optional<qint64> wait =
            pairing.nextAttempt() ? std::optional(m_wall.addMSecs(m_now).msecsTo(*pairing.nextAttempt()))
                                  : std::nullopt;
        if (s.verdict != Verdict::alreadyPaired) {
            EXPECT_EQ(wait, s.waitMs) << s.step;
        }
    }
}

TEST_F(Pairing, TheCodeIsKeptPrivateAndANewOneOnRequestStartsANewRun) {
    QString first;
    {
        DispatchPairing pairing;
        first = pairing.code();
        EXPECT_EQ(first.size(), 6);
        EXPECT_EQ(common::UserDefaults::string(QString::fromLatin1(DispatchPairing::codeKey)), first);
        EXPECT_EQ(QFile::permissions(common::UserDefaults::filePath()),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                      QFileDevice::WriteUser);
    }
    DispatchPairing pairing;
    EXPECT_EQ(pairing.code(), first);

    (void)pairing.judge(1, QStringLiteral("not a code"), std::nullopt);
    pairing.drawNewCode();
    EXPECT_EQ(pairing.wrongCodeCount(), 1);  // drawn after a run of wrong codes: the run goes on
    EXPECT_EQ(common::UserDefaults::string(QString::fromLatin1(DispatchPairing::codeKey)), pairing.code());
    pairing.startOver();
    EXPECT_EQ(pairing.wrongCodeCount(), 0);
    EXPECT_EQ(common::UserDefaults::string(QString::fromLatin1(DispatchPairing::codeKey)), pairing.code());
}

}  // namespace
