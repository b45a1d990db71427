#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// The switch of a settings row: a painted track and knob in the Brand colours.
class NativeSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit NativeSwitch(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A caption over a rounded card holding rows.
class NativeSettingsGroup : public QWidget {
    Q_OBJECT
public:
    NativeSettingsGroup(const QString& title, QWidget* parent = nullptr);
    void addRow(QWidget* row);

private:
    QVBoxLayout* m_rows;
};

// A settings row that runs its action when clicked anywhere on it; a chevron at the end.
class NativeSettingsLinkRow : public QAbstractButton {
    Q_OBJECT
public:
    NativeSettingsLinkRow(const QString& title, const QString& note, const QString& symbol,
                          std::function<void()> action, QWidget* parent = nullptr);
    void setNote(const QString& note);
    [[nodiscard]] QString note() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_note;
};

// A settings row with a switch. Only the user's flip calls `onChange`, after the switch shows
// the new value; the page setting the value (after a service's answer) calls nothing.
class NativeSettingsToggleRow : public QWidget {
    Q_OBJECT
public:
    NativeSettingsToggleRow(const QString& title, const QString& note, const QString& symbol,
                            std::function<void(bool)> onChange, QWidget* parent = nullptr);
    void setValue(bool on);
    [[nodiscard]] bool value() const;
    void setSwitchDisabled(bool disabled);
    void setNote(const QString& note);
    [[nodiscard]] NativeSwitch* toggle() const { return m_switch; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_note;
    NativeSwitch* m_switch;
};

// The icon, title and note that open a settings or profile row; `trailing` goes at the end.
QHBoxLayout* nativeSettingsRowLayout(QWidget* row, const QString& title, const QString& note,
                                     const QString& symbol, QLabel** noteLabel);
