/*
 * Builds a titled row of option buttons and keeps it in step with m_selected, the choice its owner
 * last set. A click reports the value through onSelect and then redraws from m_selected, so the
 * owner accepts a choice by calling setSelected(), during the callback or later. setFailure()
 * shows a message under the row and repeats it to screen readers.
 */
#include "profile/NativePreferenceSelector.h"

#include "brand/BrandAccessibility.h"
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NativePreferenceSelector::NativePreferenceSelector(const QString& title, const std::optional<QString>& note,
                                                   const std::vector<NativePreferenceOption>& options,
                                                   const QString& selected,
                                                   std::function<void(const QString&)> onSelect,
                                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("preferenceSelector"));
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(Kit::label(title, Brand::font(13, QFont::DemiBold), Brand::bright, this,
                                 QStringLiteral("selectorTitleLabel")));
    if (note)
        column->addWidget(
            Kit::label(*note, Brand::font(11), Brand::secondary, this, QStringLiteral("selectorNoteLabel")));
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    for (const auto& option : options) {
        auto* button = new QPushButton(option.label, this);
        button->setObjectName(QStringLiteral("optionButton"));
        // Kept on the button so that setSelected() can match by value without holding the option
        // list.
        button->setProperty("value", option.value);
        // Rows repeat the same options ("Struggling", "Balanced"): each names the row it rates.
        button->setAccessibleName(option.label + QStringLiteral(": ") + title);
        button->setMinimumHeight(34);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(Brand::font(11, QFont::Medium));
        m_buttons.push_back(button);
        // The value is copied into the handler because `options` is only a reference and may be
        // gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, onSelect, value = option.value] {
            // The handler goes on to use this widget, so onSelect must not destroy it before
            // returning.
            if (onSelect) onSelect(value);
            // The click checked the button; the page may have kept its choice instead.
            setSelected(m_selected);
        });
        row->addWidget(button, 1);
    }
    column->addLayout(row);
    m_failure =
        Kit::label(QString(), Brand::font(11), Brand::warning, this, QStringLiteral("selectorFailureLabel"));
    m_failure->setWordWrap(true);
    m_failure->hide();
    column->addWidget(m_failure);
    // The group is set up before the first selection: a QPushButton starts out non-checkable, and
    // setChecked() has no effect on it in that state.
    BrandAccessibility::radioGroup({m_buttons.begin(), m_buttons.end()});
    setSelected(selected);
}

void NativePreferenceSelector::setSelected(const QString& selected) {
    m_selected = selected;
    for (QPushButton* button : m_buttons) {
        const bool chosen = button->property("value").toString() == selected;
        // Done before the shortcut below, because a click alters the checked state without
        // touching the "chosen" property.
        button->setChecked(chosen);
        // Skips setting an unchanged style sheet again. On the first pass "chosen" is unset and
        // reads as false, just like an unchosen button, so the test for an empty sheet is what
        // gets that button its colours.
        if (!button->styleSheet().isEmpty() && button->property("chosen").toBool() == chosen) continue;
        button->setProperty("chosen", chosen);
        const QColor text = chosen ? Brand::onAccent : Brand::secondary;
        const QColor fill = chosen ? Brand::accent : Brand::active;
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px; "
                           "padding: 0 8px; } QPushButton:disabled { color: %3; background: %4; }")
                .arg(text.name(), fill.name(), Brand::withAlpha(text, 0.5).name(QColor::HexArgb),
                     Brand::withAlpha(fill, 0.5).name(QColor::HexArgb)));
    }
}

void NativePreferenceSelector::setFailure(const std::optional<QString>& failure) {
    const QString text = failure.value_or(QString());
    // isVisibleTo() tells whether the label would show once this row is shown; isVisible() would
    // be false for as long as the page is hidden.
    if (m_failure->text() == text && m_failure->isVisibleTo(this) == failure.has_value()) return;
    m_failure->setText(text);
    m_failure->setVisible(failure.has_value());
    // The option with the focus names it to a screen reader, as the group does.
    setAccessibleDescription(text);
    for (QPushButton* button : m_buttons) button->setAccessibleDescription(text);
}
