#pragma once

#include "brand/BrandTheme.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The card views of the Today, To-do, reminders, customization and "Sync phone" pages. They
// draw what they are given and call back what they are given; none holds a model.

// The standard card: a rounded fill behind the content and a hairline border over it. It adds
// no padding: callers set the body's margins. The mission deck uses a larger radius and edge.
class NativePanel : public QWidget {
    Q_OBJECT
public:
    struct Look {
        qreal radius = 8;
        QColor fill = Brand::card;
        QColor stroke = Brand::hairline;
        qreal lineWidth = 1;
    };

    explicit NativePanel(QWidget* parent = nullptr);
    NativePanel(Look look, QWidget* parent);

    // The card's content goes here; its margins are the padding.
    [[nodiscard]] QVBoxLayout* body() const { return m_body; }
    [[nodiscard]] const Look& look() const { return m_look; }
    void setLook(const Look& look);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    Look m_look;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_border = nullptr;
};

// Wraps `content` in a card with no padding (the content's own margins stay as they are).
NativePanel* nativePanel(QWidget* content, QWidget* parent = nullptr);

// A progress indicator with its label: the turning accent spinner beside the text in the
// secondary grey, leading-aligned.
QWidget* nativeProgressIndicator(const QString& text, QWidget* parent);

// The large page title with the line under it.
class NativePageHeading : public QWidget {
    Q_OBJECT
public:
    NativePageHeading(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

private:
    QLabel* m_title;
    QLabel* m_subtitle;
};

// A small figure over its caption; callers place tiles inside a carded row.
class NativeMetric : public QWidget {
    Q_OBJECT
public:
    NativeMetric(const QString& value, const QString& label, QWidget* parent = nullptr);
};

// The error card: title, message and "Try again".
class NativeMessagePanel : public NativePanel {
    Q_OBJECT
public:
    NativeMessagePanel(const QString& title, const QString& message, std::function<void()> retry,
                       QWidget* parent = nullptr);
    // Says under the message how often loading has failed, once it has failed again.
    void noteTries(int tries);
};

// "Still unavailable after <tries> tries.": a retry that failed again looks otherwise as the
// first failure did. None before a second try.
[[nodiscard]] QLabel* failedAgainNote(int tries, QWidget* parent);

// The empty-state card with its one call to action.
class NativeEmptyState : public NativePanel {
    Q_OBJECT
public:
    NativeEmptyState(const QString& title, const QString& message, const QString& actionTitle,
                     std::function<void()> action, QWidget* parent = nullptr);
};

// A title-and-message card for a state of the day that needs a word.
class NativeTodayNotice : public NativePanel {
    Q_OBJECT
public:
    NativeTodayNotice(const QString& title, const QString& message, QWidget* parent = nullptr);
};

// A page's vertical scroller holding one column: at most `maxWidth` wide, kept at the leading
// edge, padded by `padding`, rows `spacing` apart, scrolling vertically only.
class NativePageColumn : public QScrollArea {
    Q_OBJECT
public:
    NativePageColumn(int maxWidth, int padding, int spacing, QWidget* parent = nullptr);

    // Appends a row (rows keep their natural width unless they expand).
    void addRow(QWidget* row);
    // Removes and deletes every row.
    void clearRows();
    // Removes and deletes every row after the first `keep` (a heading that stays, say).
    void clearRowsAfter(int keep);
    [[nodiscard]] QWidget* column() const { return m_column; }
    [[nodiscard]] QVBoxLayout* rows() const { return m_rows; }

    // Before rows are replaced: the view stays where it is once the new rows are laid out (the
    // column keeps its height meanwhile, so a shorter moment in between does not pull it up).
    void keepScrollPosition();
    // Brings `widget` (an action's result) into view once the rows are laid out, moving the
    // view as little as it can.
    void revealWhenLaidOut(QWidget* widget);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void scheduleSettle();
    void settle();

    QPointer<QWidget> m_reveal;
    std::optional<int> m_keptScroll;
    bool m_settlePending = false;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_rows = nullptr;
};
