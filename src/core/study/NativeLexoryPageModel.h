#pragma once

#include "service/NativeWriteOrder.h"
#include "study/LexoryAPI.h"

#include <QObject>

#include <qcorotask.h>

#include <optional>

// The daily word game. The service keeps the game; the page shows the attempt it answered
// last, sends one guess or hint at a time, and reports a game that ends while it is open.
class NativeLexoryPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString input READ input NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(bool hinting READ hinting NOTIFY changed)
    Q_PROPERTY(bool reported READ reported NOTIFY changed)
    Q_PROPERTY(bool canEnter READ canEnter NOTIFY changed)
    Q_PROPERTY(bool canHint READ canHint NOTIFY changed)
public:
    explicit NativeLexoryPageModel(QObject* parent = nullptr);

    [[nodiscard]] const std::optional<LexoryAttempt>& attempt() const { return m_attempt; }
    [[nodiscard]] const QString& input() const { return m_input; }
    [[nodiscard]] const std::optional<QString>& notice() const { return m_notice; }
    [[nodiscard]] const std::optional<QString>& loadError() const { return m_loadError; }
    [[nodiscard]] bool submitting() const { return m_submitting; }
    [[nodiscard]] bool hinting() const { return m_hinting; }
    [[nodiscard]] bool reported() const { return m_reported; }
    // The load waits for a guess or hint still on its way, from this page or one left meanwhile:
    // read before the service took it, the board would miss it.
    [[nodiscard]] bool waitsForGuess() const { return m_waitsForGuess; }

    // A guess or a hint is out; the next waits for its answer.
    [[nodiscard]] bool busy() const { return m_submitting || m_hinting; }
    [[nodiscard]] bool canEnter() const;
    [[nodiscard]] bool canHint() const;
    [[nodiscard]] std::optional<QString> subtitle() const;

    // Takes the field's new text and keeps it cleaned; answers the text the field should show.
    QString setInput(const QString& text);

    QCoro::Task<void> load();
    QCoro::Task<void> submit();
    QCoro::Task<void> useHint();
    QCoro::Task<void> reportFinish();

signals:
    void changed();

private:
    void replaceAttempt(LexoryAttempt attempt);
    // Sends one guess or hint with `inFlight` raised and takes the attempt it answers.
    QCoro::Task<void> exchange(QCoro::Task<LexoryAttempt> request, bool NativeLexoryPageModel::*inFlight);

    std::optional<LexoryAttempt> m_attempt;
    QString m_input;
    std::optional<QString> m_notice;
    std::optional<QString> m_loadError;
    bool m_submitting = false;
    bool m_hinting = false;
    bool m_reported = false;
    bool m_waitsForGuess = false;
    NativeWriteOrder m_writes;  // a late load never replaces a guess's or a hint's attempt
};
