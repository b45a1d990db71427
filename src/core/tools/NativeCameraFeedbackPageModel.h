#pragma once

#include "tools/CameraFeedbackResult.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcorotask.h>

#include <optional>
#include <vector>

class QWidget;

// One photographed page the student chose. Only its text ever leaves the computer.
struct CameraPage {
    QUuid id;
    QString path;
    // The cleaned, trimmed text once read; never empty when set. A page with text is not read again.
    std::optional<QString> text;
    // Why the last attempt to read it failed.
    std::optional<QString> error;
};

// Camera feedback: up to three pages, read on this computer, whose texts go to the service for
// a review. Pages are read one after another off the main thread; the list does not change
// while its pages are read or their texts are sent, so what is shown is what was sent.
class NativeCameraFeedbackPageModel : public QObject {
    Q_OBJECT
public:
    explicit NativeCameraFeedbackPageModel(QObject* parent = nullptr);

    static constexpr int maximumPages = 3;
    static constexpr const char* path = "/api/native/camera-feedback";
    static constexpr const char* dailyProvider = "camera-feedback";

    [[nodiscard]] const std::vector<CameraPage>& pages() const { return m_pages; }
    [[nodiscard]] bool isReading() const { return m_reading; }
    // The feedback request, and after it the daily report, runs.
    [[nodiscard]] bool isSubmitting() const { return m_submitting; }
    [[nodiscard]] const std::optional<CameraFeedbackResult>& result() const { return m_result; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }

    // Adding and removing wait while pages are read or their texts are on the way.
    [[nodiscard]] bool canChangePages() const { return !m_reading && !m_sending; }
    [[nodiscard]] bool canAddPages() const {
        return canChangePages() && !m_choosing && int(m_pages.size()) < maximumPages;
    }
    // Not while the picker is open either, so a page being added is read with the others.
    [[nodiscard]] bool canReview() const {
        return !m_pages.empty() && !m_reading && !m_submitting && !m_choosing;
    }

    // Opens the picker for image files and adds the first of the chosen files that still fit.
    QCoro::Task<void> chooseImages(QWidget* dialogParent);
    void removePage(const QUuid& id);
    // Reads every page without text, then asks for feedback on all the texts.
    QCoro::Task<void> review();
    // Back to no pages, no result and no error.
    void reviewAnotherSet();

    // The page's text as the review sends it, or the message its row shows. Runs off the main
    // thread; `number` counts from 1.
    struct Reading {
        std::optional<QString> text;
        std::optional<QString> error;
    };
    [[nodiscard]] static QCoro::Task<Reading> readPage(QString imagePath, int number);

signals:
    void changed();

private:
    [[nodiscard]] CameraPage* page(const QUuid& id);
    QCoro::Task<void> submit(QStringList texts);

    std::vector<CameraPage> m_pages;
    bool m_reading = false;
    bool m_submitting = false;
    // Only the feedback request itself, not the daily report after it.
    bool m_sending = false;
    bool m_choosing = false;
    bool m_reportedDaily = false;
    std::optional<CameraFeedbackResult> m_result;
    std::optional<QString> m_error;
};
