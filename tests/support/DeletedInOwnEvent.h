#pragma once

#include <QString>
#include <QStringList>

// Records every widget deleted while an event is being delivered to it (a button deleted from
// inside its own key press, say): Qt goes on using such a widget after the handler returns, a
// write to freed memory that the sanitizers do not see inside the toolkit. Deferred deletes
// (deleteLater) are the one sound way for a widget to go inside an event and are not counted.
// It sees what Qt delivers on its own (events of the X server, sent and posted events), not
// what QTest hands straight to QApplication::notify. One recorder at a time.
namespace testsupport {

class DeletedInOwnEvent {
public:
    DeletedInOwnEvent();
    ~DeletedInOwnEvent();
    DeletedInOwnEvent(const DeletedInOwnEvent&) = delete;
    DeletedInOwnEvent& operator=(const DeletedInOwnEvent&) = delete;

    // "class 'objectName' in event N" for each widget so deleted, in order.
    [[nodiscard]] QStringList deleted() const;
    // How many deliveries to widgets it watched: a recorder that saw none watched nothing.
    [[nodiscard]] long long deliveries() const;
};

}  // namespace testsupport
