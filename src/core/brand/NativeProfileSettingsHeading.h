#pragma once

#include <QWidget>

class QLabel;

// The large heading of the profile and settings pages: a title over a subtitle, both wrapping.
class NativeProfileSettingsHeading : public QWidget {
    Q_OBJECT
public:
    NativeProfileSettingsHeading(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] QLabel* subtitleLabel() const { return m_subtitle; }
    void setSubtitle(const QString& subtitle);

private:
    QLabel* m_title;
    QLabel* m_subtitle;
};
