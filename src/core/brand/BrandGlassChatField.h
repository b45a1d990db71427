#pragma once

#include <QAbstractButton>
#include <QWidget>

class QLineEdit;

// The round send button of the chat field.
class BrandSendButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BrandSendButton(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {28, 28}; }
    // Whether the field holds something to send; drives the fill and the enabled state.
    void setHasText(bool hasText);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hasText = false;
};

// The overlay's follow-up chat field: a glass capsule with a text field and a send button.
// It neither trims, clears nor checks the text: Return and the button both call `submitted`
// and the owner decides.
class BrandGlassChatField : public QWidget {
    Q_OBJECT
public:
    explicit BrandGlassChatField(const QString& placeholder, QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    void setText(const QString& text);
    void setFocused(bool focused);
    [[nodiscard]] bool isFocused() const;
    [[nodiscard]] QLineEdit* lineEdit() const { return m_field; }
    [[nodiscard]] BrandSendButton* sendButton() const { return m_send; }

signals:
    void submitted();
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_field;
    BrandSendButton* m_send;
};
