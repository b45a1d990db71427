#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

// The round profile photo, or a person symbol when there is no usable one.
class NativeProfileAvatar : public QWidget {
    Q_OBJECT
public:
    NativeProfileAvatar(int size, QWidget* parent = nullptr);
    void setValue(const std::optional<QString>& value);
    [[nodiscard]] bool showsPhoto() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
    std::optional<QString> m_value;
    QImage m_image;
};
