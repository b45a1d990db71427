// Who may pair and how fast codes may be tried, without a phone link: a run of attempts on a
// clock the test moves, and the code kept in the settings file.
#include "CaseName.h"
#include "TestHome.h"
#include "common/Clock.h"
#include "common/UserDefaults.h"
#include "dispatch/DispatchPairing.h"

#include <gtest/gtest.h>

#include <QFile>

#include <vector>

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

    // The decision `decisions` hold for `peer`, if any.
    static std::optional<DispatchPairing::Judgement> decisionFor(const QList<DispatchPairing::Decision>& decisions,
                                                                 DispatchPairing::PeerId peer) {
        std::optional<DispatchPairing::Judgement> found;
        for (const auto& decision : decisions) {
            if (decision.peer != peer) continue;
            EXPECT_FALSE(found.has_value()) << "two decisions for peer " << peer;
            found = decision.judgement;
        }
        return found;
    }

    static DispatchPairing::Request request(DispatchPairing::PeerId peer, const QByteArray& source,
                                            std::optional<QString> code) {
        return {peer, source, std::move(code)};
    }

    // As many wrong codes as may come at once, from addresses of one /64: later codes wait.
    static void spendTheBoundFromOneSlash64(DispatchPairing& pairing, const QString& wrong) {
        for (int i = 0; i < DispatchPairing::checkBurst; ++i) {
            (void)pairing.judge(
                {DispatchPairing::PeerId(100 + i), "6:fd00::" + QByteArray::number(i), wrong, "6:fd00::/64"},
                std::nullopt);
        }
    }

    static QString wrongFor(const DispatchPairing& pairing) {
        return pairing.code() == QLatin1String("111111") ? QStringLiteral("222222") : QStringLiteral("111111");
    }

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
        const auto decisions = pairing.judge(request(s.peer, s.source, sent), s.pairedPeer);
        ASSERT_EQ(decisions.size(), 1) << s.step;
        const auto judgement = decisionFor(decisions, s.peer);
        ASSERT_TRUE(judgement.has_value()) << s.step;
        EXPECT_EQ(judgement->verdict, s.verdict) << s.step;
        EXPECT_FALSE(judgement->newCode) << s.step;
        EXPECT_EQ(pairing.wrongCodeCount(), s.wrongCodes) << s.step;
        EXPECT_EQ(pairing.code(), code) << s.step;
        const std::optional<qint64> wait =
            pairing.nextAttempt() ? std::optional(m_wall.addMSecs(m_now).msecsTo(*pairing.nextAttempt()))
                                  : std::nullopt;
        EXPECT_EQ(wait, s.waitMs) << s.step;
        // Fewer checks than the computer-wide bound allows: nobody else is held back.
        EXPECT_FALSE(pairing.checksResumeAt().has_value()) << s.step;
    }
    EXPECT_LT(elapsed, 3'600'000);
}

TEST_F(Pairing, ManyAddressesTogetherMeetTheComputerWideBoundAndOnlyEveryHundredthWrongCodeDrawsANewCode) {
    DispatchPairing pairing;
    const QString first = pairing.code();
    const QString wrong = wrongFor(pairing);
    const auto source = [](int i) { return QByteArray("4:") + QByteArray::number(i); };
    // A burst from as many addresses as the bound lets through at once.
    for (int i = 1; i <= DispatchPairing::checkBurst; ++i) {
        const auto judgement = decisionFor(pairing.judge(request(i, source(i), wrong), std::nullopt), i);
        ASSERT_TRUE(judgement.has_value()) << i;
        ASSERT_EQ(judgement->verdict, Verdict::wrongCode) << i;
        EXPECT_FALSE(judgement->newCode) << i;
    }
    // Then every code waits, the right one too, until the bound's next check is due.
    ASSERT_TRUE(pairing.checksResumeAt().has_value());
    EXPECT_EQ(m_wall.addMSecs(m_now).msecsTo(*pairing.checksResumeAt()), DispatchPairing::checkIntervalMs);
    EXPECT_TRUE(pairing.judge(request(1000, "6:phone", pairing.code()), std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.isWaiting(1000));
    m_now += DispatchPairing::checkIntervalMs - 1;
    EXPECT_TRUE(pairing.checkWaiting(std::nullopt).isEmpty());
    // Its connection went: the code goes with it.
    pairing.forget(1000);
    EXPECT_EQ(pairing.waitingCount(), 0);
    m_now += 1;

    // One check per interval from then on, whatever the number of addresses: an hour holds
    // checksPerHour of them. Of two codes at the same moment, one is checked, the other waits.
    int checks = DispatchPairing::checkBurst;
    for (int i = DispatchPairing::checkBurst + 1; checks < DispatchPairing::wrongCodesBeforeNewCode; ++i) {
        const DispatchPairing::PeerId checked = 10 * i;
        const DispatchPairing::PeerId waits = 10 * i + 1;
        auto decisions = pairing.judge(request(checked, source(int(checked)), wrong), std::nullopt);
        decisions += pairing.judge(request(waits, source(int(waits)), wrong), std::nullopt);
        ASSERT_EQ(decisions.size(), 1) << i;
        ASSERT_EQ(decisions[0].peer, checked);
        ASSERT_EQ(decisions[0].judgement.verdict, Verdict::wrongCode);
        ++checks;
        EXPECT_EQ(decisions[0].judgement.newCode, checks == DispatchPairing::wrongCodesBeforeNewCode) << checks;
        EXPECT_TRUE(pairing.isWaiting(waits));
        pairing.forget(waits);
        m_now += DispatchPairing::checkIntervalMs;
    }
    EXPECT_EQ(pairing.wrongCodeCount(), DispatchPairing::wrongCodesBeforeNewCode);
    EXPECT_NE(pairing.code(), first);
    EXPECT_EQ(common::UserDefaults::string(QString::fromLatin1(DispatchPairing::codeKey)), pairing.code());
    EXPECT_EQ(DispatchPairing::checksPerHour * DispatchPairing::checkIntervalMs, 3'600'000);

    // A right code, once checked, ends the run.
    const auto judgement = decisionFor(pairing.judge(request(1, "6:phone", pairing.code()), std::nullopt), 1);
    ASSERT_TRUE(judgement.has_value());
    EXPECT_EQ(judgement->verdict, Verdict::paired);
    EXPECT_EQ(pairing.wrongCodeCount(), 0);
}

TEST_F(Pairing, APhonesCodeWaitsForNoMoreChecksThanCodesCameBeforeItWhileThirtyAddressesKeepTheBoundSpent) {
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    // Thirty addresses, each sending a wrong code the moment its own wait ends (when its last one
    // was answered); a code that waits is not sent again.
    struct Stranger {
        QByteArray source;
        qint64 mayTryAt = 0;
        int tries = 0;
    };
    std::vector<Stranger> strangers;
    for (int i = 0; i < 30; ++i) strangers.push_back({QByteArray("4:s") + QByteArray::number(i)});
    const DispatchPairing::PeerId phone = 1000;
    const qint64 start = m_now;
    const qint64 phoneComes = start + 10 * 60'000 + 7000;  // long after the bound was spent
    std::optional<qint64> pairedAt;
    std::optional<qint64> lastCheckBeforePhone;
    int wrongCodes = 0;
    int before = 0;
    const auto take = [&](const QList<DispatchPairing::Decision>& decisions) {
        for (const auto& d : decisions) {
            if (d.peer == phone) {
                ASSERT_EQ(d.judgement.verdict, Verdict::paired);
                pairedAt = m_now;
                continue;
            }
            Stranger& s = strangers[d.peer];
            if (d.judgement.verdict == Verdict::wrongCode) {
                ++wrongCodes;
                if (m_now < phoneComes) lastCheckBeforePhone = m_now;
            }
            ASSERT_NE(d.judgement.verdict, Verdict::paired);
            s.mayTryAt = m_now + DispatchPairing::backoffAfter(++s.tries);
        }
    };
    for (; m_now <= phoneComes + 40 * DispatchPairing::checkIntervalMs && !pairedAt; m_now += 1000) {
        // The computer's own timer: checks that have come due.
        take(pairing.checkWaiting(std::nullopt));
        for (size_t i = 0; i < strangers.size(); ++i) {
            if (m_now >= strangers[i].mayTryAt && !pairing.isWaiting(i)) {
                take(pairing.judge(request(i, strangers[i].source, wrong), std::nullopt));
            }
        }
        if (m_now == phoneComes) {
            // The bound holds: the phone's code waits for a check instead of being refused.
            ASSERT_TRUE(pairing.checksResumeAt().has_value());
            before = pairing.waitingCount();
            const auto decisions = pairing.judge({phone, "6:fd00:0:0:1::5", pairing.code()}, std::nullopt);
            EXPECT_FALSE(decisionFor(decisions, phone).has_value());
            take(decisions);
        }
    }
    ASSERT_TRUE(pairedAt.has_value()) << "the phone never paired";
    // The strangers kept the bound spent: never more wrong codes than it allows.
    EXPECT_LE(wrongCodes, DispatchPairing::checkBurst + (*pairedAt - start) / DispatchPairing::checkIntervalMs);
    EXPECT_GT(wrongCodes, DispatchPairing::checkBurst);
    ASSERT_TRUE(lastCheckBeforePhone.has_value());
    // One check for each code that waited before it, then its own: the strangers' later codes,
    // however many, never went first.
    EXPECT_GT(before, 0);
    EXPECT_LE(*pairedAt - phoneComes, (before + 1) * DispatchPairing::checkIntervalMs);
}

// The order of codes that wait. While wrong codes since the draw came from at most fewAddresses
// groups (the few addresses one computer holds): the fewest wrong codes of a group first, then
// the order they came; an IPv6 /64 is one group. From more: the order they came, long runs last.
struct LineEntry {
    const char* group;     // "4:..." an IPv4 address (a group of its own), "6:.../64" a /64
    int address;           // which address of a /64 (ignored for IPv4)
    int wrongBefore;       // wrong codes of this address checked since the draw, before the line formed
    bool right = false;    // the phone's right code, else a wrong one
};

struct FewLineCase {
    const char* name;
    std::vector<LineEntry> line;    // the codes that wait, in the order they came
    std::vector<size_t> checked;    // the order their checks come in, up to the right code's
    bool fewAddresses = true;       // else more than fewAddresses groups sent wrong codes
};

class PairingLine : public Pairing, public ::testing::WithParamInterface<FewLineCase> {
protected:
    static DispatchPairing::Request entryRequest(DispatchPairing::PeerId peer, const LineEntry& e,
                                                 std::optional<QString> code) {
        const QByteArray group(e.group);
        const bool slash64 = group.endsWith("/64");
        const QByteArray source = slash64 ? group.chopped(3) + QByteArray::number(e.address) : group;
        return {peer, source, std::move(code), group};
    }
};

TEST_P(PairingLine, CodesWaitInTheOrderOfTheirGroupsWrongCodesSinceTheDrawThenInTheOrderTheyCame) {
    const FewLineCase& c = GetParam();
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    // Each address's wrong codes, checked before the bound is spent; its back-off then ends.
    DispatchPairing::PeerId earlier = 9000;
    for (const LineEntry& e : c.line) {
        for (int n = 1; n <= e.wrongBefore; ++n) {
            ++earlier;
            const auto judgement = decisionFor(pairing.judge(entryRequest(earlier, e, wrong), std::nullopt), earlier);
            ASSERT_TRUE(judgement.has_value());
            ASSERT_EQ(judgement->verdict, Verdict::wrongCode);
            m_now += DispatchPairing::backoffAfter(n);
        }
    }
    m_now += DispatchPairing::maxBackoffMs;
    // The bound is spent: by the addresses of one /64 (one group), or by more addresses than few.
    for (int i = 0; !pairing.checksResumeAt() || pairing.fewAddressesSinceDraw() != c.fewAddresses; ++i) {
        ASSERT_LT(i, 3 * DispatchPairing::checkBurst);
        const QByteArray n = QByteArray::number(i);
        const auto spender = c.fewAddresses ? DispatchPairing::Request{8000u + i, "6:5bed::" + n, wrong, "6:5bed::/64"}
                                            : DispatchPairing::Request{8000u + i, "4:spent" + n, wrong};
        if (pairing.judge(spender, std::nullopt).isEmpty()) {
            // It waits: the next check is its.
            m_now += DispatchPairing::checkIntervalMs;
            ASSERT_EQ(pairing.checkWaiting(std::nullopt).size(), 1);
        }
    }
    for (size_t i = 0; i < c.line.size(); ++i) {
        const LineEntry& e = c.line[i];
        EXPECT_TRUE(pairing.judge(entryRequest(i, e, e.right ? std::optional(pairing.code()) : wrong), std::nullopt)
                        .isEmpty())
            << i;
    }
    EXPECT_EQ(pairing.waitingCount(), int(c.line.size()));
    EXPECT_EQ(pairing.fewAddressesSinceDraw(), c.fewAddresses);
    // One check each time one is due, until the right code's.
    std::vector<size_t> checked;
    for (int check = 0; check < 100 && (checked.empty() || !c.line[checked.back()].right); ++check) {
        m_now += DispatchPairing::checkIntervalMs;
        const auto decisions = pairing.checkWaiting(std::nullopt);
        ASSERT_FALSE(decisions.isEmpty()) << check;
        const size_t which = decisions[0].peer;
        // Once it pairs, the codes still waiting are told another phone is paired.
        for (qsizetype i = 1; i < decisions.size(); ++i) {
            EXPECT_EQ(decisions[0].judgement.verdict, Verdict::paired);
            EXPECT_EQ(decisions[i].judgement.verdict, Verdict::alreadyPaired);
        }
        EXPECT_EQ(decisions[0].judgement.verdict, c.line[which].right ? Verdict::paired : Verdict::wrongCode) << which;
        checked.push_back(which);
    }
    EXPECT_EQ(checked, c.checked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairingLine,
    ::testing::Values(
        // Every stranger address has sent a wrong code: the phone that never mistyped goes first.
        FewLineCase{"aPhoneThatNeverMistypedPassesAddressesThatDid",
                    {{"4:s1", 0, 1}, {"4:s2", 0, 1}, {"4:s3", 0, 2}, {"4:phone", 0, 0, true}},
                    {3}},
        // Fewest first, then the order they came: a fresh address's code after the phone's
        // still passes a phone that mistyped once, codes of one wrong code before it go first.
        FewLineCase{"aPhoneThatMistypedOnceWaitsForFewerAndEarlierEqualCounts",
                    {{"4:s1", 0, 2}, {"4:s2", 0, 1}, {"4:s3", 0, 1}, {"4:phone", 0, 1, true}, {"4:fresh", 0, 0}},
                    {4, 1, 2, 3}},
        // Codes of one count that come after the phone's wait behind it.
        FewLineCase{"equalCountsThatComeLaterWaitBehind",
                    {{"4:phone", 0, 0, true}, {"4:f1", 0, 0}, {"4:f2", 0, 0}},
                    {0}},
        // The addresses of a /64 are one: its second code waits behind the phone's once its first
        // was checked, and wrong codes of its other addresses count against it too.
        FewLineCase{"aSlash64HasAtMostOneCodeAheadOfAPhone",
                    {{"6:fd00:1::/64", 1, 0}, {"6:fd00:1::/64", 2, 0}, {"6:fd00:1::/64", 3, 0}, {"4:phone", 0, 0, true}},
                    {0, 3}},
        FewLineCase{"aSlash64CountsEveryAddressesWrongCodes",
                    {{"6:fd00:2::/64", 1, 1}, {"6:fd00:2::/64", 2, 1}, {"6:fd00:2::/64", 3, 0}, {"4:s1", 0, 1},
                     {"4:phone", 0, 1, true}},
                    {3, 4}},
        // Many addresses: the order they came, only long runs behind, so fresh addresses never
        // pass a phone that mistyped.
        FewLineCase{"manyAddressesGoInTheOrderTheyCame",
                    {{"4:s1", 0, 1}, {"4:phone", 0, 1, true}, {"4:fresh", 0, 0}},
                    {0, 1},
                    false},
        FewLineCase{"manyAddressesLongRunsWaitBehind",
                    {{"4:s1", 0, DispatchPairing::shortRun + 1}, {"4:s2", 0, 1}, {"4:phone", 0, 0, true}},
                    {1, 2},
                    false}),
    testsupport::CaseName());

TEST_F(Pairing, ANewCodeStartsTheCountsSinceTheDrawAfresh) {
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    for (int n = 1; n <= 2; ++n) {
        (void)pairing.judge(request(n, "4:s", wrong), std::nullopt);
        m_now += DispatchPairing::backoffAfter(n);
    }
    EXPECT_EQ(pairing.wrongCodesSinceDraw("4:s"), 2);
    pairing.drawNewCode();
    EXPECT_EQ(pairing.wrongCodesSinceDraw("4:s"), 0);
    EXPECT_EQ(pairing.wrongCodeCount(), 2);  // the run goes on
    (void)pairing.judge(request(3, "4:s", wrong), std::nullopt);
    EXPECT_EQ(pairing.wrongCodesSinceDraw("4:s"), 1);
    pairing.startOver();
    EXPECT_EQ(pairing.wrongCodesSinceDraw("4:s"), 0);
}

TEST_F(Pairing, WrongCodesFromManyAddressesSinceTheDrawEndTheFewestFirstOrder) {
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    // Each code checked at once: the bound has room for one every interval.
    const auto answered = [&](const DispatchPairing::Request& r) {
        m_now += DispatchPairing::checkIntervalMs;
        const auto judgement = decisionFor(pairing.judge(r, std::nullopt), r.peer);
        return judgement.has_value() && judgement->verdict == Verdict::wrongCode;
    };
    // The addresses of one /64 are one; a right code does not count.
    ASSERT_TRUE(answered({100, "6:fd00::1", wrong, "6:fd00::/64"}));
    ASSERT_TRUE(answered({101, "6:fd00::2", wrong, "6:fd00::/64"}));
    m_now += DispatchPairing::checkIntervalMs;
    (void)pairing.judge(request(200, "4:phone", pairing.code()), std::nullopt);
    for (int i = 1; i < DispatchPairing::fewAddresses; ++i) {
        ASSERT_TRUE(answered(request(i, "4:" + QByteArray::number(i), wrong))) << i;
    }
    EXPECT_TRUE(pairing.fewAddressesSinceDraw());
    ASSERT_TRUE(answered(request(300, "4:more", wrong)));
    EXPECT_FALSE(pairing.fewAddressesSinceDraw());
    // A new code starts the count afresh.
    pairing.drawNewCode();
    EXPECT_TRUE(pairing.fewAddressesSinceDraw());
}

TEST_F(Pairing, AnAddressWhoseConnectionEndedKeepsItsPlaceInLineUntilItsTurn) {
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    spendTheBoundFromOneSlash64(pairing, wrong);
    ASSERT_TRUE(pairing.checksResumeAt().has_value());
    // Three fresh addresses wait; the phone's connection ends while its code waits second.
    EXPECT_TRUE(pairing.judge(request(1, "4:a", wrong), std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.judge(request(2, "4:phone", pairing.code()), std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.judge(request(3, "4:b", wrong), std::nullopt).isEmpty());
    pairing.forget(2);
    EXPECT_EQ(pairing.waitingCount(), 2);
    EXPECT_FALSE(pairing.isWaiting(2));
    // It comes back on a new connection before its turn: the code takes the kept place, ahead of
    // the one that came after it, and nothing is refused.
    EXPECT_TRUE(pairing.judge(request(4, "4:phone", pairing.code()), std::nullopt).isEmpty());
    EXPECT_EQ(pairing.waitingCount(), 3);
    m_now += DispatchPairing::checkIntervalMs;
    auto decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_EQ(decisions[0].peer, 1u);
    m_now += DispatchPairing::checkIntervalMs;
    decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_EQ(decisions.size(), 2);
    EXPECT_EQ(decisions[0].peer, 4u);
    EXPECT_EQ(decisions[0].judgement.verdict, Verdict::paired);
    EXPECT_EQ(decisions[1].peer, 3u);
    EXPECT_EQ(decisions[1].judgement.verdict, Verdict::alreadyPaired);
}

TEST_F(Pairing, APlaceNobodyCameBackForGivesItsTurnToTheNextWithoutACheck) {
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    spendTheBoundFromOneSlash64(pairing, wrong);
    EXPECT_TRUE(pairing.judge(request(1, "4:gone", wrong), std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.judge(request(2, "4:phone", pairing.code()), std::nullopt).isEmpty());
    pairing.forget(1);
    // Until its turn the place stays; then the check goes to the code after it.
    m_now += DispatchPairing::checkIntervalMs - 1;
    EXPECT_TRUE(pairing.checkWaiting(std::nullopt).isEmpty());
    m_now += 1;
    const auto decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_EQ(decisions[0].peer, 2u);
    EXPECT_EQ(decisions[0].judgement.verdict, Verdict::paired);
    EXPECT_EQ(pairing.waitingCount(), 0);
}

// Who comes to a place kept for the phone, whose connection ended while its right code waited
// second in line, between two strangers' codes: the phone and its other addresses share one
// group (its link-layer address, its tunnel, this computer), and so may a stranger behind the
// phone's repeater or on its tunnel.
struct KeptPlaceCase {
    const char* name;
    DispatchPairing::Departure departure;
    const char* source;  // of the "pair" that comes to the place
    const char* group;
    bool phonesCode;     // the code the phone sent, or another one (a stranger has no other)
    bool takesIt;        // it takes the place, else it waits after the rest
    const char* phonesGroup = "l2:02:00:00:00:00:0a";
};

class PairingKeptPlace : public Pairing, public ::testing::WithParamInterface<KeptPlaceCase> {};

TEST_P(PairingKeptPlace, APlaceKeptForThePhoneGoesOnlyToThePhone) {
    const KeptPlaceCase& c = GetParam();
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    spendTheBoundFromOneSlash64(pairing, wrong);
    ASSERT_TRUE(pairing.checksResumeAt().has_value());
    const QByteArray phonesGroup = c.phonesGroup;
    const auto phone = [&](DispatchPairing::PeerId peer, const QByteArray& source) {
        return DispatchPairing::Request{peer, source, pairing.code(), phonesGroup};
    };
    EXPECT_TRUE(pairing.judge(request(1, "4:a", wrong), std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.judge(phone(2, "4:phone"), std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.judge(request(3, "4:b", wrong), std::nullopt).isEmpty());
    pairing.forget(2, c.departure);

    const DispatchPairing::Request comer{4, c.source, c.phonesCode ? std::optional(pairing.code()) : wrong, c.group};
    EXPECT_TRUE(pairing.judge(comer, std::nullopt).isEmpty());
    // Whoever did not take the place, the phone comes back to it from its own address, later.
    const bool phoneComesBack = !c.takesIt;
    if (phoneComesBack) {
        EXPECT_TRUE(pairing.judge(phone(5, "4:phone"), std::nullopt).isEmpty());
    }
    EXPECT_EQ(pairing.waitingCount(), phoneComesBack ? 4 : 3);

    // The code that came first, then the place's: the phone's right code, from wherever it came.
    m_now += DispatchPairing::checkIntervalMs;
    auto decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_EQ(decisions[0].peer, 1u);
    EXPECT_EQ(decisions[0].judgement.verdict, Verdict::wrongCode);
    m_now += DispatchPairing::checkIntervalMs;
    decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_FALSE(decisions.isEmpty());
    EXPECT_EQ(decisions[0].peer, phoneComesBack ? 5u : 4u);
    EXPECT_EQ(decisions[0].judgement.verdict, Verdict::paired);
    // The stranger's code, in its own place after the rest, is not checked before it.
    if (phoneComesBack) {
        EXPECT_EQ(decisionFor(decisions, 4)->verdict, Verdict::alreadyPaired);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Comers, PairingKeptPlace,
    ::testing::Values(
        KeptPlaceCase{"itsOwnAddress", DispatchPairing::Departure::left, "4:phone", "l2:02:00:00:00:00:0a", true, true},
        KeptPlaceCase{"itsOtherFamily", DispatchPairing::Departure::left, "6:phone", "l2:02:00:00:00:00:0a", true,
                      true},
        KeptPlaceCase{"itsOtherFamilyAfterTheAppEndedItsConnection", DispatchPairing::Departure::displaced,
                      "6:phone", "l2:02:00:00:00:00:0a", true, true},
        KeptPlaceCase{"anotherAddressOfItsLinkLayerAddressWithoutItsCode", DispatchPairing::Departure::left,
                      "4:stranger", "l2:02:00:00:00:00:0a", false, false},
        KeptPlaceCase{"anotherAddressOfItsLinkLayerAddressWithoutItsCodeAfterTheAppEndedItsConnection",
                      DispatchPairing::Departure::displaced, "4:stranger", "l2:02:00:00:00:00:0a", false, false},
        KeptPlaceCase{"anotherLinkLayerAddressWithItsCode", DispatchPairing::Departure::left, "4:elsewhere",
                      "l2:02:00:00:00:00:0b", true, false},
        // A phone over a VPN shares its tunnel with whoever else comes over it; on this computer,
        // with every program on it. Its other family takes its place there too, a stranger's
        // code from another address of the group never does.
        KeptPlaceCase{"itsOtherFamilyOverItsTunnel", DispatchPairing::Departure::left, "6:phone", "if:7", true,
                      true, "if:7"},
        KeptPlaceCase{"itsOtherFamilyOverItsTunnelAfterTheAppEndedItsConnection",
                      DispatchPairing::Departure::displaced, "6:phone", "if:7", true, true, "if:7"},
        KeptPlaceCase{"anotherAddressOfItsTunnelWithoutItsCode", DispatchPairing::Departure::left, "4:stranger",
                      "if:7", false, false, "if:7"},
        KeptPlaceCase{"anotherTunnelWithItsCode", DispatchPairing::Departure::left, "6:phone", "if:8", true, false,
                      "if:7"},
        KeptPlaceCase{"itsOtherFamilyOnThisComputer", DispatchPairing::Departure::left, "6:phone", "local", true, true,
                      "local"},
        KeptPlaceCase{"anotherAddressOfThisComputerWithoutItsCode", DispatchPairing::Departure::displaced,
                      "4:stranger", "local", false, false, "local"},
        // Off the link, with no first hop known: the phone's /64.
        KeptPlaceCase{"anotherAddressOfItsSlash64", DispatchPairing::Departure::left, "6:phonePrivacy",
                      "6:fd00:0:0:1/64", true, true, "6:fd00:0:0:1/64"}),
    testsupport::CaseName());

// The app ended the phone's connection for a newcomer, and the place's turn came meanwhile: its
// check is spent, and the next code of the phone's is checked at once. A stranger behind the
// phone's link-layer address that comes first has no such check: its code waits.
TEST_F(Pairing, AChecksSpentOnAPlaceTheAppEndedGoesOnlyToThePhone) {
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    spendTheBoundFromOneSlash64(pairing, wrong);
    const QByteArray link = "l2:02:00:00:00:00:0a";
    EXPECT_TRUE(pairing.judge({1, "4:phone", pairing.code(), link}, std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.judge(request(2, "4:b", wrong), std::nullopt).isEmpty());
    pairing.forget(1, DispatchPairing::Departure::displaced);
    m_now += DispatchPairing::checkIntervalMs;
    EXPECT_TRUE(pairing.checkWaiting(std::nullopt).isEmpty());
    EXPECT_EQ(pairing.waitingCount(), 1);

    EXPECT_TRUE(pairing.judge({3, "4:stranger", wrong, link}, std::nullopt).isEmpty());
    EXPECT_EQ(pairing.waitingCount(), 2);
    const auto decisions = pairing.judge({4, "6:phone", pairing.code(), link}, std::nullopt);
    ASSERT_FALSE(decisions.isEmpty());
    EXPECT_EQ(decisions[0].peer, 4u);
    EXPECT_EQ(decisions[0].judgement.verdict, Verdict::paired);
    EXPECT_EQ(decisionFor(decisions, 3)->verdict, Verdict::alreadyPaired);
}

// A stranger behind the phone's repeater keeps codes waiting after the phone's, and sends codes
// from spare addresses whose connections end at once, more than the places the computer keeps.
// Those places are the stranger's own to lose: the phone's, kept while it starts over, stays.
TEST_F(Pairing, PlacesAStrangerKeepsAfterThePhonesCodeNeverCostThePhoneItsOwn) {
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    spendTheBoundFromOneSlash64(pairing, wrong);
    const QByteArray link = "l2:02:00:00:00:00:0a";
    const auto fromLink = [&](DispatchPairing::PeerId peer, const QByteArray& source, const QString& code) {
        return DispatchPairing::Request{peer, source, code, link};
    };
    EXPECT_TRUE(pairing.judge(fromLink(1, "4:s1", wrong), std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.judge(fromLink(2, "4:phone", pairing.code()), std::nullopt).isEmpty());
    pairing.forget(2);
    for (DispatchPairing::PeerId peer = 3; peer <= 5; ++peer) {
        EXPECT_TRUE(pairing.judge(fromLink(peer, "4:s" + QByteArray::number(peer), wrong), std::nullopt).isEmpty());
    }
    for (int i = 0; i <= DispatchPairing::maxKeptPlaces; ++i) {
        const DispatchPairing::PeerId peer = 1000 + i;
        (void)pairing.judge(fromLink(peer, "4:spare" + QByteArray::number(i), wrong), std::nullopt);
        pairing.forget(peer);
    }
    EXPECT_TRUE(pairing.judge(fromLink(6, "4:phone", pairing.code()), std::nullopt).isEmpty());
    m_now += DispatchPairing::checkIntervalMs;
    auto decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_EQ(decisions[0].peer, 1u);
    m_now += DispatchPairing::checkIntervalMs;
    decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_FALSE(decisions.isEmpty());
    EXPECT_EQ(decisions[0].peer, 6u);
    EXPECT_EQ(decisions[0].judgement.verdict, Verdict::paired);
}

// A computer keeps codes waiting from five addresses and has the app end each connection (it
// fills its places from the next): the check each of those places spends at its turn counts its
// wrong code against the computer, so the phone, from a computer without wrong codes, goes next.
TEST_F(Pairing, AChecksSpentOnAPlaceTheAppEndedCountsItsWrongCodeAgainstItsComputer) {
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    spendTheBoundFromOneSlash64(pairing, wrong);
    for (DispatchPairing::PeerId peer = 1; peer <= 5; ++peer) {
        EXPECT_TRUE(pairing.judge({peer, "4:t" + QByteArray::number(peer), wrong, "if:7"}, std::nullopt).isEmpty());
        pairing.forget(peer, DispatchPairing::Departure::displaced);
    }
    EXPECT_TRUE(pairing.judge({9, "6:phone", pairing.code(), "l2:02:00:00:00:00:0a"}, std::nullopt).isEmpty());
    m_now += DispatchPairing::checkIntervalMs;
    EXPECT_TRUE(pairing.checkWaiting(std::nullopt).isEmpty());
    EXPECT_EQ(pairing.wrongCodesSinceDraw("if:7"), 1);
    m_now += DispatchPairing::checkIntervalMs;
    const auto decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_EQ(decisions[0].peer, 9u);
    EXPECT_EQ(decisions[0].judgement.verdict, Verdict::paired);
}

// As many places as the computer keeps, each left by its peer, wait ahead of the next code: one
// check passes them all and checks that code; a place whose address comes back within a check's
// time is checked next, before the codes that came after it.
TEST_F(Pairing, OneCheckPassesEveryPlaceNobodyCameBackForAndEachStaysFirstForACheck) {
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    spendTheBoundFromOneSlash64(pairing, wrong);
    for (int i = 0; i < DispatchPairing::maxKeptPlaces; ++i) {
        const DispatchPairing::PeerId peer = 1000 + i;
        EXPECT_TRUE(pairing.judge(request(peer, "4:gone" + QByteArray::number(i), wrong), std::nullopt).isEmpty());
        pairing.forget(peer);
    }
    EXPECT_TRUE(pairing.judge(request(1, "4:next", wrong), std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.judge(request(2, "4:phone", pairing.code()), std::nullopt).isEmpty());
    m_now += DispatchPairing::checkIntervalMs;
    auto decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_EQ(decisions[0].peer, 1u);
    EXPECT_EQ(decisions[0].judgement.verdict, Verdict::wrongCode);

    EXPECT_TRUE(pairing.judge(request(3, "4:gone4000", wrong), std::nullopt).isEmpty());
    m_now += DispatchPairing::checkIntervalMs;
    decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_EQ(decisions[0].peer, 3u);
    EXPECT_EQ(decisions[0].judgement.verdict, Verdict::wrongCode);
    m_now += DispatchPairing::checkIntervalMs;
    decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_EQ(decisions[0].peer, 2u);
    EXPECT_EQ(decisions[0].judgement.verdict, Verdict::paired);
}

struct MissedTurnCase {
    const char* name;
    qint64 backAfterMs;  // after its turn passed
    bool checkedNext;    // else it waits after the code that came after it
};

class PairingMissedTurn : public Pairing, public ::testing::WithParamInterface<MissedTurnCase> {};

// The phone starts over just before its turn: the turn passes to the next code, and the phone,
// back within a check's time, is checked at the check after; later, its place is gone.
TEST_P(PairingMissedTurn, APhoneStartingOverAtItsTurnIsCheckedNextOnceItIsBack) {
    const MissedTurnCase& c = GetParam();
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    spendTheBoundFromOneSlash64(pairing, wrong);
    EXPECT_TRUE(pairing.judge(request(1, "4:phone", pairing.code()), std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.judge(request(2, "4:a", wrong), std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.judge(request(3, "4:b", wrong), std::nullopt).isEmpty());
    pairing.forget(1);
    m_now += DispatchPairing::checkIntervalMs;
    auto decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_EQ(decisions[0].peer, 2u);
    const qint64 turnPassed = m_now;
    m_now += c.backAfterMs;
    // The next check once it is due, whether the phone's return or the clock brings it.
    decisions = pairing.judge(request(4, "4:phone", pairing.code()), std::nullopt);
    if (decisions.isEmpty()) {
        m_now = std::max(m_now, turnPassed + DispatchPairing::checkIntervalMs);
        decisions = pairing.checkWaiting(std::nullopt);
    }
    ASSERT_FALSE(decisions.isEmpty());
    EXPECT_EQ(decisions[0].peer, c.checkedNext ? 4u : 3u);
    EXPECT_EQ(decisions[0].judgement.verdict, c.checkedNext ? Verdict::paired : Verdict::wrongCode);
}

INSTANTIATE_TEST_SUITE_P(Returns, PairingMissedTurn,
                         ::testing::Values(MissedTurnCase{"atOnce", 1000, true},
                                           MissedTurnCase{"justWithinACheck", DispatchPairing::missedPlaceMs - 1, true},
                                           MissedTurnCase{"afterACheck", DispatchPairing::missedPlaceMs, false}),
                         testsupport::CaseName());

// A stranger behind the phone's repeater leaves a wrong code waiting on a spare address before
// the phone's code came, and sends the same code from another address after it: a wrong code
// never takes another address's place, so it waits after the phone's.
TEST_F(Pairing, AStrangersWrongCodeNeverTakesAPlaceItKeptOnAnotherAddress) {
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    spendTheBoundFromOneSlash64(pairing, wrong);
    const QByteArray link = "l2:02:00:00:00:00:0a";
    EXPECT_TRUE(pairing.judge(request(1, "4:a", wrong), std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.judge({2, "4:spare", wrong, link}, std::nullopt).isEmpty());
    pairing.forget(2);
    EXPECT_TRUE(pairing.judge({3, "4:phone", pairing.code(), link}, std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.judge({4, "4:guesser", wrong, link}, std::nullopt).isEmpty());
    m_now += DispatchPairing::checkIntervalMs;
    auto decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_EQ(decisions[0].peer, 1u);
    m_now += DispatchPairing::checkIntervalMs;
    decisions = pairing.checkWaiting(std::nullopt);
    ASSERT_FALSE(decisions.isEmpty());
    EXPECT_EQ(decisions[0].peer, 3u);
    EXPECT_EQ(decisions[0].judgement.verdict, Verdict::paired);
}

struct OrderCase {
    const char* name;
    int phoneWrongCodes;  // the phone's address's wrong codes in a row before its right code
    int codesBefore;      // codes from fresh addresses that wait before the phone's
    bool guesserBefore;   // an address with a long run of wrong codes sends one before the phone too
    int codesAfter;       // codes from fresh addresses after the phone's
};

class PairingOrder : public Pairing, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(PairingOrder, AWaitingCodeIsCheckedAfterTheCodesThatCameBeforeItWhateverItsAddressTriedBefore) {
    const OrderCase& c = GetParam();
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    const auto wrongCodes = [&](const QByteArray& source, int count) {
        for (int n = 1; n <= count; ++n) {
            const auto judgement =
                decisionFor(pairing.judge(request(9000 + n, source, wrong), std::nullopt), 9000 + n);
            ASSERT_TRUE(judgement.has_value());
            ASSERT_EQ(judgement->verdict, Verdict::wrongCode);
            m_now += DispatchPairing::backoffAfter(n);
        }
    };
    wrongCodes("4:phone", c.phoneWrongCodes);
    if (c.guesserBefore) wrongCodes("4:guesser", DispatchPairing::shortRun + 1);
    m_now += DispatchPairing::maxBackoffMs;
    // Fresh addresses spend the computer-wide bound: every code waits from here on.
    for (int i = 0; !pairing.checksResumeAt(); ++i) {
        ASSERT_LT(i, 2 * DispatchPairing::checkBurst);
        (void)pairing.judge(request(8000 + i, QByteArray("4:spent") + QByteArray::number(i), wrong),
                            std::nullopt);
    }
    const DispatchPairing::PeerId phone = 1;
    std::vector<DispatchPairing::PeerId> before;
    if (c.guesserBefore) {
        EXPECT_TRUE(pairing.judge(request(2, "4:guesser", wrong), std::nullopt).isEmpty());
    }
    for (int i = 0; i < c.codesBefore; ++i) {
        before.push_back(100 + i);
        EXPECT_TRUE(
            pairing
                .judge(request(100 + i, QByteArray("4:before") + QByteArray::number(i), wrong), std::nullopt)
                .isEmpty());
    }
    EXPECT_TRUE(pairing.judge(request(phone, "4:phone", pairing.code()), std::nullopt).isEmpty());
    for (int i = 0; i < c.codesAfter; ++i) {
        EXPECT_TRUE(
            pairing
                .judge(request(200 + i, QByteArray("4:after") + QByteArray::number(i), wrong), std::nullopt)
                .isEmpty());
    }
    // One check each time one is due, until the phone's.
    std::vector<DispatchPairing::PeerId> checked;
    std::optional<Verdict> phoneVerdict;
    for (int check = 0; check < 100 && !phoneVerdict; ++check) {
        m_now += DispatchPairing::checkIntervalMs;
        for (const auto& decision : pairing.checkWaiting(std::nullopt)) {
            if (decision.peer == phone) {
                phoneVerdict = decision.judgement.verdict;
                break;
            }
            EXPECT_EQ(decision.judgement.verdict, Verdict::wrongCode) << decision.peer;
            checked.push_back(decision.peer);
        }
    }
    EXPECT_EQ(phoneVerdict, Verdict::paired);
    EXPECT_EQ(checked, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairingOrder,
    ::testing::Values(OrderCase{"neverMistyped", 0, 2, false, 3}, OrderCase{"mistypedOnce", 1, 2, false, 3},
                      OrderCase{"mistypedThreeTimes", DispatchPairing::shortRun, 1, false, 3},
                      OrderCase{"aLongRunWaitsBehind", 0, 1, true, 0}),
    testsupport::CaseName());

TEST_F(Pairing, AnAddressHasOneCodeWaitingAndItsLaterOneTakesThePlaceInLine) {
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    for (int i = 0; i < DispatchPairing::checkBurst; ++i) {
        (void)pairing.judge(
            request(DispatchPairing::PeerId(100 + i), QByteArray("4:") + QByteArray::number(i), wrong),
            std::nullopt);
    }
    ASSERT_TRUE(pairing.checksResumeAt().has_value());
    EXPECT_TRUE(pairing.judge(request(1, "4:a", wrong), std::nullopt).isEmpty());
    EXPECT_TRUE(pairing.judge(request(2, "4:b", wrong), std::nullopt).isEmpty());
    // The same address on another connection: the first connection's code goes unlooked.
    const auto decisions = pairing.judge(request(3, "4:a", pairing.code()), std::nullopt);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_EQ(decisions[0].peer, 1u);
    EXPECT_EQ(decisions[0].judgement.verdict, Verdict::tooSoon);
    EXPECT_EQ(pairing.waitingCount(), 2);
    EXPECT_FALSE(pairing.isWaiting(1));
    m_now += DispatchPairing::checkIntervalMs;
    const auto checked = decisionFor(pairing.checkWaiting(std::nullopt), 3);
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->verdict, Verdict::paired);
}

TEST_F(Pairing, ANewCodeOnRequestLeavesTheComputerWideBoundAsItWas) {
    DispatchPairing pairing;
    const QString wrong = wrongFor(pairing);
    for (int i = 0; i < DispatchPairing::checkBurst; ++i) {
        (void)pairing.judge(request(DispatchPairing::PeerId(i), QByteArray("4:") + QByteArray::number(i), wrong),
                            std::nullopt);
    }
    const auto resume = pairing.checksResumeAt();
    ASSERT_TRUE(resume.has_value());
    pairing.startOver();
    EXPECT_EQ(pairing.checksResumeAt(), resume);
    EXPECT_TRUE(pairing.judge(request(100, "4:phone", pairing.code()), std::nullopt).isEmpty());
    m_now += DispatchPairing::checkIntervalMs;
    const auto judgement = decisionFor(pairing.checkWaiting(std::nullopt), 100);
    ASSERT_TRUE(judgement.has_value());
    EXPECT_EQ(judgement->verdict, Verdict::paired);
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

    (void)pairing.judge(request(1, "4:a", QStringLiteral("not a code")), std::nullopt);
    pairing.drawNewCode();
    EXPECT_EQ(pairing.wrongCodeCount(), 1);  // drawn after a run of wrong codes: the run goes on
    EXPECT_EQ(common::UserDefaults::string(QString::fromLatin1(DispatchPairing::codeKey)), pairing.code());
    pairing.startOver();
    EXPECT_EQ(pairing.wrongCodeCount(), 0);
    EXPECT_EQ(common::UserDefaults::string(QString::fromLatin1(DispatchPairing::codeKey)), pairing.code());
}

}  // namespace
