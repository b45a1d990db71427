#pragma once

#include "appcore/LLMProvider.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

// List prices in US dollars per million tokens, by model id.
namespace ModelPricing {

struct Rates {
    double input = 0;
    double output = 0;
    bool operator==(const Rates&) const = default;
};

// "haiku" wins over "opus"; anything else prices at the default row. The provider does not
// change the result.
[[nodiscard]] Rates rates(LLMProvider provider, const QString& model);

}  // namespace ModelPricing

// Counts what the overlay asks of the completion service. Every value lives in the user
// defaults, so the counts survive restarts; every change is written at once. Main thread only.
class UsageStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 requestCount READ requestCount NOTIFY requestCountChanged)
    Q_PROPERTY(qint64 approxTokenCount READ approxTokenCount NOTIFY approxTokenCountChanged)
    Q_PROPERTY(qint64 thisWeekTips READ thisWeekTips NOTIFY thisWeekTipsChanged)
    Q_PROPERTY(qint64 lastWeekTips READ lastWeekTips NOTIFY lastWeekTipsChanged)
    Q_PROPERTY(qint64 balanceRevision READ balanceRevision NOTIFY balanceRevisionChanged)

public:
    static constexpr const char* requestCountKey = "usageRequestCount";
    static constexpr const char* approxTokenCountKey = "usageApproxTokenCount";
    static constexpr const char* thisWeekTipsKey = "usageThisWeekTips";
    static constexpr const char* lastWeekTipsKey = "usageLastWeekTips";
    static constexpr const char* weekKey = "usageWeekKey";
    static constexpr const char* startingBalanceKey = "usageStartingBalanceUSDByProvider";
    static constexpr const char* spentKey = "usageSpentUSDByProvider";

    using Clock = std::function<QDateTime()>;

    // The one instance, created on first use.
    static UsageStore& shared();

    [[nodiscard]] qint64 requestCount() const { return m_requestCount; }
    [[nodiscard]] qint64 approxTokenCount() const { return m_approxTokenCount; }
    [[nodiscard]] qint64 thisWeekTips() const { return m_thisWeekTips; }
    [[nodiscard]] qint64 lastWeekTips() const { return m_lastWeekTips; }
    [[nodiscard]] qint64 balanceRevision() const { return m_balanceRevision; }
    [[nodiscard]] const QMap<QString, double>& startingByProvider() const { return m_startingByProvider; }
    [[nodiscard]] const QMap<QString, double>& spentByProvider() const { return m_spentByProvider; }

    // Records one request (a tip or a chat answer).
    void recordSpend(qint64 promptTokens, qint64 completionTokens, LLMProvider provider,
                     const QString& model);

    // "%04d-W%02d" of the week-numbering year and week of `date`, where week 1 is the first
    // week (starting on `firstDay`) with at least `minimumDaysInFirstWeek` days of the year.
    [[nodiscard]] static QString weekKeyFor(QDate date, Qt::DayOfWeek firstDay, int minimumDaysInFirstWeek);
    // The week key of now, numbered as the user's locale numbers weeks.
    [[nodiscard]] QString currentWeekKey() const;

signals:
    void requestCountChanged();
    void approxTokenCountChanged();
    void thisWeekTipsChanged();
    void lastWeekTipsChanged();
    void balanceRevisionChanged();

private:
    friend struct UsageStoreTestAccess;  // tests build instances with their own clock
    explicit UsageStore(Clock clock = {});

    void rollWeekIfNeeded();
    void persistBalances();
    [[nodiscard]] static QMap<QString, double> loadUSDMap(const QString& key);

    Clock m_clock;
    qint64 m_requestCount = 0;
    qint64 m_approxTokenCount = 0;
    qint64 m_thisWeekTips = 0;
    qint64 m_lastWeekTips = 0;
    qint64 m_balanceRevision = 0;
    QMap<QString, double> m_startingByProvider;
    QMap<QString, double> m_spentByProvider;
};
