#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class QBoxLayout;
class QLayout;
class QWidget;

// How a page changes its rows without pulling a control out from under Qt or the student.
namespace Kit {

// Takes `widget` away: hidden at once (a control of it that held the focus hands it to the
// keyboard's keeper, which gives it to the replacement), out of its layout, and deleted only once
// the event loop is back, never inside an event of its own (a key press that chose it, say).
void retire(QWidget* widget);
// Retires every widget of `layout`, nested layouts' too, and empties it.
void retireAll(QLayout* layout);

// The rows of a list kept by their id: a change adds the rows of new ids, updates those that
// stay in place (same widgets, so the focus and presses survive) and retires those that went.
class KeptRows {
public:
    // The rows stand in `layout` from index `first` on (a heading above them stays).
    explicit KeptRows(QBoxLayout* layout, int first = 0);

    // Makes the rows show `ids` in this order: `make` builds the row of a new id (its parent is
    // the layout's widget), `update` brings a row, new or kept, to its id's state.
    void sync(const QStringList& ids, const std::function<QWidget*(const QString& id)>& make,
              const std::function<void(QWidget* row, const QString& id)>& update = {});
    // The row of `id`, if it shows.
    [[nodiscard]] QWidget* row(const QString& id) const;
    [[nodiscard]] const QStringList& ids() const { return m_ids; }
    // Retires every row.
    void clear();

private:
    QBoxLayout* m_layout;
    int m_first;
    QStringList m_ids;
    std::map<QString, QPointer<QWidget>> m_rows;
};

}  // namespace Kit
