#include "brand/KitRows.h"

#include <QBoxLayout>
#include <QLayout>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <map>

namespace Kit {

void retire(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    if (QWidget* parent = widget->parentWidget()) {
        if (QLayout* layout = parent->layout()) layout->removeWidget(widget);
    }
    widget->deleteLater();
}

void retireAll(QLayout* layout) {
    if (!layout) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            retireAll(inner);
        }
        delete item;
    }
}

KeptRows::KeptRows(QBoxLayout* layout, int first) : m_layout(layout), m_first(first) {}

void KeptRows::sync(const QStringList& ids, const std::function<QWidget*(qsizetype index)>& make,
                    const std::function<void(QWidget* row, qsizetype index)>& update) {
    // The n-th entry of an id takes the n-th row the id had: a repeated or empty id keeps a row
    // per entry, and no row is asked to stand in two places.
    std::map<QString, std::vector<QPointer<QWidget>>> had;
    for (qsizetype index = 0; index < m_ids.size(); ++index)
        had[m_ids[index]].push_back(m_rows[size_t(index)]);
    std::vector<QPointer<QWidget>> kept(size_t(ids.size()));
    std::map<QString, size_t> taken;
    for (qsizetype index = 0; index < ids.size(); ++index) {
        const auto found = had.find(ids[index]);
        size_t& occurrence = taken[ids[index]];
        if (found != had.end() && occurrence < found->second.size())
            kept[size_t(index)] = found->second[occurrence];
        ++occurrence;
    }
    // Gone first, so the focus a retired row held waits where it was while the rest move.
    for (const auto& [id, rows] : had) {
        const auto used = taken.find(id);
        for (size_t index = used == taken.end() ? 0 : used->second; index < rows.size(); ++index) {
            if (!rows[index]) continue;
            m_layout->removeWidget(rows[index]);
            retire(rows[index]);
        }
    }
    m_ids = ids;
    m_rows.assign(size_t(ids.size()), nullptr);
    for (qsizetype index = 0; index < ids.size(); ++index) {
        QWidget* row = kept[size_t(index)];
        // Rows before this one stand at the places before it, each in one: its place is at most
        // the layout's end; the bound holds should a heading above have gone.
        const auto place = [&] { return std::min(m_first + int(index), m_layout->count()); };
        if (!row) {
            row = make(index);
            m_layout->insertWidget(place(), row);
            // Qt shows a child added to a shown parent only once told to.
            if (m_layout->parentWidget() && m_layout->parentWidget()->isVisible()) row->show();
        } else if (m_layout->indexOf(row) != place()) {
            m_layout->removeWidget(row);
            m_layout->insertWidget(place(), row);
        }
        m_rows[size_t(index)] = row;
        if (update) update(row, index);
    }
    orderForReaders();
}

void KeptRows::orderForReaders() {
    QWidget* parent = m_layout->parentWidget();
    const QList<QWidget*> shown = rows();
    if (!parent || shown.isEmpty()) return;
    // A screen reader reads a widget's children in the order of its child list, which a moved
    // row keeps: each row goes before the one after it (the last before what follows in the layout).
    QWidget* next = nullptr;
    for (int index = m_layout->indexOf(shown.constLast()) + 1; index < m_layout->count() && !next; ++index) {
        QWidget* widget = m_layout->itemAt(index)->widget();
        if (widget && widget->parentWidget() == parent) next = widget;
    }
    for (auto row = shown.crbegin(); row != shown.crend(); ++row) {
        if ((*row)->parentWidget() != parent) continue;
        const QObjectList& children = parent->children();
        if (next && children.indexOf(*row) + 1 != children.indexOf(next)) (*row)->stackUnder(next);
        next = *row;
    }

    // Tab follows the focus chain, where a row made later stands last: the rows' controls go in
    // the rows' order, after the last control of what stands above them in the layout (else after
    // the control that came before the first of them).
    const QSet<QWidget*> held(shown.begin(), shown.end());
    QSet<QWidget*> above;
    for (int index = 0; index < std::min(m_first, m_layout->count()); ++index) {
        if (QWidget* widget = m_layout->itemAt(index)->widget()) above.insert(widget);
    }
    const auto standsIn = [parent](QWidget* widget, const QSet<QWidget*>& set) -> QWidget* {
        for (QWidget* step = widget; step && step != parent; step = step->parentWidget())
            if (set.contains(step)) return step;
        return nullptr;
    };
    const bool anyStop = std::any_of(shown.begin(), shown.end(), [](QWidget* row) {
        if (row->focusPolicy() & Qt::TabFocus) return true;
        const auto inside = row->findChildren<QWidget*>();
        return std::any_of(inside.begin(), inside.end(),
                           [](QWidget* widget) { return bool(widget->focusPolicy() & Qt::TabFocus); });
    });
    if (!anyStop) return;
    QWidget* window = parent->window();
    QWidget* beforeFirst = nullptr;
    QWidget* lastAbove = nullptr;
    bool reached = false;
    std::map<QWidget*, QList<QWidget*>> stops;
    for (QWidget* widget = window->nextInFocusChain(); widget && widget != window;
         widget = widget->nextInFocusChain()) {
        if (!(widget->focusPolicy() & Qt::TabFocus)) continue;
        if (QWidget* row = standsIn(widget, held)) {
            reached = true;
            stops[row] << widget;
            continue;
        }
        if (standsIn(widget, above)) lastAbove = widget;
        if (!reached) beforeFirst = widget;
    }
    QWidget* before = lastAbove ? lastAbove : beforeFirst;
    for (QWidget* row : shown) {
        for (QWidget* stop : stops[row]) {
            if (before) QWidget::setTabOrder(before, stop);
            before = stop;
        }
    }
}

QWidget* KeptRows::at(qsizetype index) const {
    return index >= 0 && index < qsizetype(m_rows.size()) ? m_rows[size_t(index)].data() : nullptr;
}

QWidget* KeptRows::row(const QString& id) const {
    return at(m_ids.indexOf(id));
}

QWidget* KeptRows::row(const QString& id, qsizetype occurrence) const {
    if (occurrence < 0) return nullptr;
    for (qsizetype index = 0; index < m_ids.size(); ++index) {
        if (m_ids[index] == id && occurrence-- == 0) return at(index);
    }
    return nullptr;
}

QList<QWidget*> KeptRows::rows() const {
    QList<QWidget*> shown;
    for (const QPointer<QWidget>& row : m_rows) {
        if (row) shown << row.data();
    }
    return shown;
}

void KeptRows::clear() {
    for (const QPointer<QWidget>& row : m_rows) {
        if (!row) continue;
        m_layout->removeWidget(row);
        retire(row);
    }
    m_rows.clear();
    m_ids.clear();
}

}  // namespace Kit
