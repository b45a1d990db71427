/*
 * Declares the To-do page widget, which draws its model's state and keeps only drawing state of
 * its own.
 */
#pragma once

#include <QPointer>
#include <QWidget>

class NativePageColumn;
class NativeSheet;
class NativeTodoPageModel;
class NativeWorkspaceNavigation;

// The "todo" tab: the task opened from Today, marked done here.
class NativeTodoPage : public QWidget {
    Q_OBJECT
public:
    explicit NativeTodoPage(NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);

    [[nodiscard]] NativeTodoPageModel* model() const { return m_model; }

private:
    void scheduleRender();
    void render();
    QWidget* taskCard();
    void syncCeremony();

    NativeTodoPageModel* m_model;
    NativePageColumn* m_column;
    // Turns null by itself when the sheet is destroyed, so syncCeremony never compares against a
    // dead one.
    QPointer<NativeSheet> m_sheet;
    QString m_sheetIdentity;
    bool m_renderPending = false;
};
