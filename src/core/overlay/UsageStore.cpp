/*
 * Keeps running totals of requests, tokens, weekly tips and dollars spent, loading them from the
 * user defaults at construction and writing them back as they change. recordSpend() drives the
 * updates: it counts the request, moves the tip counters on if the week has changed, and prices
 * the tokens for a provider that has a starting balance. The week is tracked by comparing a stored
 * key with the one computed from the clock, so no timer is needed; the roll happens at
 * construction and at each recorded request.
 */
#include "overlay/UsageStore.h"

#include "common/Clock.h"
#include "common/Numbers.h"
#include "common/Text.h"
#include "common/UserDefaults.h"

#include <QLocale>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

using common::UserDefaults;

namespace ModelPricing {

Rates rates(LLMProvider, const QString& model) {
    const QString id = model.toLower();
    if (id.contains(QLatin1String("haiku"))) return {0.8, 4};
    if (id.contains(QLatin1String("opus"))) return {15, 75};
    return {3, 15};
}

}  // namespace ModelPricing

namespace {

using common::key;

// Whole numbers as the defaults' integer reading takes them: absent or unreadable is 0.
qint64 readInteger(const char* name) {
    const std::optional<QString> text = UserDefaults::string(key(name));
    if (!text) return 0;
    bool ok = false;
    const qint64 whole = text->trimmed().toLongLong(&ok);
    if (ok) return whole;
    // Reached for text that is no plain integer: "12.7" reads as 12, "1e3" as 1000.
    const double number = text->trimmed().toDouble(&ok);
    if (!ok) return 0;
    // Whole part only, as the integer reading does; out of range reads as 0.
    return common::wholeNumber(std::trunc(number)).value_or(0);
}

void writeInteger(const char* name, qint64 value) {
    UserDefaults::set(key(name), value);
}

// Finds the first day of week 1, which may lie in the previous December. For 2021 with Monday
// first, 1 January is a Friday, so the offset is 4 and its week starts on 28 December. Only 3 days
// of that week fall in 2021: with a minimum of 4, week 1 starts on 4 January; with a minimum of 1,
// on 28 December.
QDate weekOneStart(int year, Qt::DayOfWeek firstDay, int minimumDays) {
    const QDate januaryFirst(year, 1, 1);
    const int offset = (januaryFirst.dayOfWeek() - static_cast<int>(firstDay) + 7) % 7;
    const QDate weekStart = januaryFirst.addDays(-offset);
    return 7 - offset >= minimumDays ? weekStart : weekStart.addDays(7);
}

}  // namespace

UsageStore& UsageStore::shared() {
    static UsageStore* store = new UsageStore();
    return *store;
}

UsageStore::UsageStore(Clock clock) : m_clock(std::move(clock)) {
    if (!m_clock) m_clock = [] { return common::Clock::now().toTimeZone(common::Clock::timeZone()); };
    m_balanceRevision = 0;
    m_requestCount = readInteger(requestCountKey);
    m_approxTokenCount = readInteger(approxTokenCountKey);
    m_thisWeekTips = readInteger(thisWeekTipsKey);
    m_lastWeekTips = readInteger(lastWeekTipsKey);
    m_startingByProvider = loadUSDMap(key(startingBalanceKey));
    m_spentByProvider = loadUSDMap(key(spentKey));
    // Must follow the loading above, since a roll moves the loaded tip count to last week.
    rollWeekIfNeeded();
}

QString UsageStore::weekKeyFor(QDate date, Qt::DayOfWeek firstDay, int minimumDaysInFirstWeek) {
    const int minimumDays = std::clamp(minimumDaysInFirstWeek, 1, 7);
    int year = date.year();
    QDate start = weekOneStart(year, firstDay, minimumDays);
    // Days before week 1 belong to the last week of the year before: with Monday and 4 days, 1
    // January 2021 is 368 days after the start of week 1 of 2020 (30 December 2019), which gives
    // "2020-W53".
    if (date < start) {
        --year;
        start = weekOneStart(year, firstDay, minimumDays);
    } else if (const QDate next = weekOneStart(year + 1, firstDay, minimumDays); date >= next) {
        ++year;
        start = next;
    }
    const auto week = static_cast<int>(start.daysTo(date) / 7 + 1);
    return QStringLiteral("%1-W%2").arg(year, 4, 10, QLatin1Char('0')).arg(week, 2, 10, QLatin1Char('0'));
}

QString UsageStore::currentWeekKey() const {
    // Locales that start the week on Monday number weeks as ISO does; the others count the
    // week of 1 January as week 1.
    const Qt::DayOfWeek firstDay = QLocale::system().firstDayOfWeek();
    return weekKeyFor(m_clock().date(), firstDay, firstDay == Qt::Monday ? 4 : 1);
}

void UsageStore::rollWeekIfNeeded() {
    const QString current = currentWeekKey();
    const QString stored = UserDefaults::string(key(weekKey)).value_or(QString());
    if (stored == current) return;
    // With no stored key there is no earlier week to close, so last week's count stays as loaded
    // and only this week's starts at 0.
    if (!stored.isEmpty()) {
        // Copied before this week's count is cleared below, or the finished week's number would be
        // lost.
        m_lastWeekTips = m_thisWeekTips;
        writeInteger(lastWeekTipsKey, m_lastWeekTips);
        emit lastWeekTipsChanged();
    }
    m_thisWeekTips = 0;
    writeInteger(thisWeekTipsKey, 0);
    emit thisWeekTipsChanged();
    UserDefaults::set(key(weekKey), current);
}

void UsageStore::recordSpend(qint64 promptTokens, qint64 completionTokens, LLMProvider provider,
                             const QString& model) {
    m_requestCount = common::saturatingAdd(m_requestCount, 1);
    // Negative token counts add nothing here, and the sums stop at the type's limit instead of
    // wrapping round.
    m_approxTokenCount = common::saturatingAdd(
        m_approxTokenCount,
        common::saturatingAdd(std::max<qint64>(completionTokens, 0), std::max<qint64>(promptTokens, 0)));
    writeInteger(requestCountKey, m_requestCount);
    writeInteger(approxTokenCountKey, m_approxTokenCount);
    emit requestCountChanged();
    emit approxTokenCountChanged();

    // Rolls before counting, so the first tip of a new week goes to that week and not to the one
    // just closed.
    rollWeekIfNeeded();
    m_thisWeekTips = common::saturatingAdd(m_thisWeekTips, 1);
    writeInteger(thisWeekTipsKey, m_thisWeekTips);
    emit thisWeekTipsChanged();

    const QString providerKey = LLMProviders::rawValue(provider);
    // Spend is tracked only against a starting balance above 0; for other providers the stored
    // amounts stay untouched.
    if (m_startingByProvider.value(providerKey, 0) > 0) {
        const ModelPricing::Rates prices = ModelPricing::rates(provider, model);
        // Prices are per million tokens: 200,000 prompt and 10,000 completion tokens at the
        // default rates add 0.60 + 0.15 = 0.75 dollars.
        m_spentByProvider[providerKey] = static_cast<double>(promptTokens) / 1'000'000 * prices.input +
                                         static_cast<double>(completionTokens) / 1'000'000 * prices.output +
                                         m_spentByProvider.value(providerKey, 0);
        persistBalances();
    }

    // Raised for each recorded request, even when no spend was added. It is not stored and starts
    // again at 0 with each instance.
    ++m_balanceRevision;
    emit balanceRevisionChanged();
}

void UsageStore::persistBalances() {
    // The defaults get a QVariantMap because loadUSDMap() accepts no other type when it reads the
    // amounts back.
    const auto toVariantMap = [](const QMap<QString, double>& map) {
        QVariantMap result;
        for (auto it = map.begin(); it != map.end(); ++it) result.insert(it.key(), it.value());
        return result;
    };
    UserDefaults::set(key(startingBalanceKey), toVariantMap(m_startingByProvider));
    UserDefaults::set(key(spentKey), toVariantMap(m_spentByProvider));
}

// A missing or wrongly typed value gives an empty map, and an entry that is not a number is left
// out. A provider left out of the starting balances then counts as having none, and the next
// persistBalances() writes the maps without the dropped entries.
QMap<QString, double> UsageStore::loadUSDMap(const QString& mapKey) {
    QMap<QString, double> result;
    const QVariant stored = UserDefaults::object(mapKey);
    if (stored.typeId() != QMetaType::QVariantMap) return result;
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        switch (it.value().typeId()) {
            case QMetaType::Double:
            case QMetaType::Float:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                result.insert(it.key(), it.value().toDouble());
                break;
            default:
                break;  // text and anything else is no amount
        }
    }
    return result;
}
