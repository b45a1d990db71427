#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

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
// Whatever the ids, every entry has a row of its own: the n-th entry of an id (a repeated id, an
// empty one) keeps the n-th row that id had.
class KeptRows {
public:
    // The rows stand in `layout` from index `first` on (a heading above them stays).
    explicit KeptRows(QBoxLayout* layout, int first = 0);

    // Makes the rows show `ids` in this order, one row per entry: `make` builds the row of entry
    // `index` (its parent is the layout's widget), `update` brings a row, new or kept, to its
    // entry's state. A screen reader reads the rows, and Tab goes through their controls, in
    // this order too.
    void sync(const QStringList& ids, const std::function<QWidget*(qsizetype index)>& make,
              const std::function<void(QWidget* row, qsizetype index)>& update = {});
    // The row of entry `index` of the last sync; none past the end.
    [[nodiscard]] QWidget* at(qsizetype index) const;
    // The row of the first entry of `id`, if it shows.
    [[nodiscard]] QWidget* row(const QString& id) const;
    // The row of the `occurrence`-th entry of `id` (from 0), if it shows: the row that entry keeps.
    [[nodiscard]] QWidget* row(const QString& id, qsizetype occurrence) const;
    // The rows in the order they show.
    [[nodiscard]] QList<QWidget*> rows() const;
    [[nodiscard]] const QStringList& ids() const { return m_ids; }
    [[nodiscard]] qsizetype count() const { return m_ids.size(); }
    // Retires every row.
    void clear();

private:
    void orderForReaders();

    QBoxLayout* m_layout;
    int m_first;
    QStringList m_ids;
    std::vector<QPointer<QWidget>> m_rows;  // one per entry of m_ids
};

}  // namespace Kit
