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

TEST_F(Pairing, WrongCodesSlowDownTheirOwnAddressOnly) {
    enum class Code { right, wrong, none };
    const QByteArray a = "4:a";
    const QByteArray b = "4:b";
    const struct {
        const char* step;
        qint64 advanceMs;
        DispatchPairing::PeerId peer;
        QByteArray source;
        Code code;
        std::optional<DispatchPairing::PeerId> pairedPeer;
        Verdict verdict;
        int wrongCodes;  // in a row, from every address
        std::optional<qint64> waitMs;  // until the address of the latest wrong code may try again
    } steps[] = {
        {"first wrong code", 0, 1, a, Code::wrong, {}, Verdict::wrongCode, 1, 1000},
        {"same address, right code a moment too soon", 999, 2, a, Code::right, {}, Verdict::tooSoon, 1, 1},
        {"second wrong code, from a new connection", 1, 2, a, Code::wrong, {}, Verdict::wrongCode, 2, 2000},
        {"another address is not held back", 0, 3, b, Code::wrong, {}, Verdict::wrongCode, 3, 1000},
        {"third from the first address", 2000, 1, a, Code::none, {}, Verdict::wrongCode, 4, 4000},
        {"fourth", 4000, 1, a, Code::wrong, {}, Verdict::wrongCode, 5, 8000},
        {"fifth", 8000, 1, a, Code::wrong, {}, Verdict::wrongCode, 6, 16'000},
        {"sixth", 16'000, 1, a, Code::wrong, {}, Verdict::wrongCode, 7, 32'000},
        {"seventh reaches the cap", 32'000, 1, a, Code::wrong, {}, Verdict::wrongCode, 8, 60'000},
        {"eighth stays there", 60'000, 1, a, Code::wrong, {}, Verdict::wrongCode, 9, 60'000},
        {"another phone holds the link", 0, 3, b, Code::right, 1, Verdict::alreadyPaired, 9, 60'000},
        {"the other address's right code pairs", 0, 3, b, Code::right, {}, Verdict::paired, 0, {}},
        {"the first address still waits", 59'999, 1, a, Code::right, {}, Verdict::tooSoon, 0, {}},
        {"and its run goes on", 1, 1, a, Code::wrong, {}, Verdict::wrongCode, 1, 60'000},
    };
    DispatchPairing pairing;
    const QString code = pairing.code();
    const QString wrong = code == QLatin1String("111111") ? QStringLiteral("222222") : QStringLiteral("111111");
    qint64 elapsed = 0;
    for (const auto& s : steps) {
        m_now += s.advanceMs;
        elapsed += s.advanceMs;
        const std::optional<QString> sent = s.code == Code::right   ? std::optional(code)
                                            : s.code == Code::wrong ? std::optional(wrong)
                                                                    : std::nullopt;
        const DispatchPairing::Judgement judgement = pairing.judge(s.peer, s.source, sent, s.pairedPeer);
        EXPECT_EQ(judgement.verdict, s.verdict) << s.step;
        EXPECT_FALSE(judgement.newCodeDue) << s.step;
        EXPECT_EQ(pairing.wrongCodeCount(), s.wrongCodes) << s.step;
        EXPECT_EQ(pairing.code(), code) << s.step;  // a new code is the caller's to draw
        const std::optional<qint64> wait =
            pairing.nextAttempt() ? std::optional(m_wall.addMSecs(m_now).msecsTo(*pairing.nextAttempt()))
                                  : std::nullopt;
        EXPECT_EQ(wait, s.waitMs) << s.step;
        // Fewer checks than the computer-wide bound allows: nobody else is held back.
        EXPECT_FALSE(pairing.checksResumeAt().has_value()) << s.step;
    }
    EXPECT_LT(elapsed, 3'600'000);
}

TEST_F(Pairing, ManyAddressesTogetherMeetTheComputerWideBoundAndOnlyEveryHundredthWrongCodeCallsForANewCode) {
    DispatchPairing pairing;
    const QString wrong =
        pairing.code() == QLatin1String("111111") ? QStringLiteral("222222") : QStringLiteral("111111");
    const auto source = [](int i) { return QByteArray("4:") + QByteArray::number(i); };
    // A burst from as many addresses as the bound lets through at once.
    for (int i = 1; i <= DispatchPairing::checkBurst; ++i) {
        const auto judgement = pairing.judge(i, source(i), wrong, std::nullopt);
        ASSERT_EQ(judgement.verdict, Verdict::wrongCode) << i;
        EXPECT_FALSE(judgement.newCodeDue) << i;
    }
    // Then every check waits, the right code too, until the bound's next check is due.
    ASSERT_TRUE(pairing.checksResumeAt().has_value());
    EXPECT_EQ(m_wall.addMSecs(m_now).msecsTo(*pairing.checksResumeAt()), DispatchPairing::checkIntervalMs);
    EXPECT_EQ(pairing.judge(1, "6:phone", pairing.code(), std::nullopt).verdict, Verdict::checksWait);
    m_now += DispatchPairing::checkIntervalMs - 1;
    EXPECT_EQ(pairing.judge(1, "6:phone", pairing.code(), std::nullopt).verdict, Verdict::checksWait);
    m_now += 1;

    // One check per interval from then on, whatever the number of addresses: an hour holds
    // checksPerHour of them.
    int checks = DispatchPairing::checkBurst;
    int refused = 0;
    for (int i = DispatchPairing::checkBurst + 1; checks < DispatchPairing::wrongCodesBeforeNewCode; ++i) {
        for (int j = 0; j < 3; ++j) {  // three addresses try at the same moment; one is checked
            const auto judgement = pairing.judge(i * 10 + j, source(i * 10 + j), wrong, std::nullopt);
            if (judgement.verdict == Verdict::checksWait) {
                ++refused;
                continue;
            }
            ASSERT_EQ(judgement.verdict, Verdict::wrongCode);
            ++checks;
            EXPECT_EQ(judgement.newCodeDue, checks == DispatchPairing::wrongCodesBeforeNewCode) << checks;
        }
        m_now += DispatchPairing::checkIntervalMs;
    }
    EXPECT_EQ(pairing.wrongCodeCount(), DispatchPairing::wrongCodesBeforeNewCode);
    EXPECT_EQ(refused, 2 * (DispatchPairing::wrongCodesBeforeNewCode - DispatchPairing::checkBurst));
    EXPECT_EQ(DispatchPairing::checksPerHour * DispatchPairing::checkIntervalMs, 3'600'000);

    // A right code, once checked, ends the run.
    EXPECT_EQ(pairing.judge(1, "6:phone", pairing.code(), std::nullopt).verdict, Verdict::paired);
    EXPECT_EQ(pairing.wrongCodeCount(), 0);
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

    (void)pairing.judge(1, "4:a", QStringLiteral("not a code"), std::nullopt);
    pairing.drawNewCode();
    EXPECT_EQ(pairing.wrongCodeCount(), 1);  // drawn after a run of wrong codes: the run goes on
    EXPECT_EQ(common::UserDefaults::string(QString::fromLatin1(DispatchPairing::codeKey)), pairing.code());
    pairing.startOver();
    EXPECT_EQ(pairing.wrongCodeCount(), 0);
    EXPECT_EQ(common::UserDefaults::string(QString::fromLatin1(DispatchPairing::codeKey)), pairing.code());
}

}  // namespace
