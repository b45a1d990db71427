#include "brand/KitRows.h"

#include <QBoxLayout>
#include <QLayout>
#include <QWidget>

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

void KeptRows::sync(const QStringList& ids, const std::function<QWidget*(const QString& id)>& make,
                    const std::function<void(QWidget* row, const QString& id)>& update) {
    // Gone first, so the focus a retired row held waits where it was while the rest move.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!ids.contains(it->first) || !it->second) {
            if (it->second) {
                m_layout->removeWidget(it->second);
                retire(it->second);
            }
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype index = 0; index < ids.size(); ++index) {
        const QString& id = ids[index];
        QWidget* row = this->row(id);
        const int place = m_first + int(index);
        if (!row) {
            row = make(id);
            m_rows[id] = row;
            m_layout->insertWidget(place, row);
            // Qt shows a child added to a shown parent only once told to.
            if (m_layout->parentWidget() && m_layout->parentWidget()->isVisible()) row->show();
        } else if (m_layout->indexOf(row) != place) {
            m_layout->removeWidget(row);
            m_layout->insertWidget(place, row);
        }
        if (update) update(row, id);
    }
    m_ids = ids;
}

QWidget* KeptRows::row(const QString& id) const {
    const auto found = m_rows.find(id);
    return found == m_rows.end() ? nullptr : found->second.data();
}

void KeptRows::clear() {
    for (auto& [id, row] : m_rows) {
        if (!row) continue;
        m_layout->removeWidget(row);
        retire(row);
    }
    m_rows.clear();
    m_ids.clear();
}

}  // namespace Kit
