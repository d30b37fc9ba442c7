#pragma once
// The downloads page, its rows and the downloads button of the list header. The page
// lists the user's downloads (progress, failures, finished files), shows how much the
// automatic media cache holds, and offers the two clean-ups: clearing that cache and
// deleting the finished downloads. The button shows while anything is listed, with
// the combined progress of the running downloads. All follow the download center.

#include "media/download_center.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/focus_mark.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace mv {

class JbRoundButton;
class JbRow;
class PageBar;

// The second line of a download row and whether it is drawn red (a failure).
struct DownloadRowLine {
    QString text;
    bool failed = false;
    bool operator==(const DownloadRowLine &) const = default;
};
DownloadRowLine downloadRowLine(const DownloadItem &item);
// The percent shown at the end of a running row ("37%").
QString downloadRowPercent(const DownloadItem &item);
// The settings row's subtitle: the running ones, else the listed ones, else none.
QString downloadsSettingsLine(const QList<DownloadItem> &visible);
// The header button's ring over the running items: received over the sum of the
// totals (0..1), none (spinning) while that sum is below 1; nothing runs: 0.
std::optional<double> downloadsRing(const QList<DownloadItem> &visible);

// Opening a finished download (default: openDownloadedFile); the text to show or none.
using OpenDownload = std::function<QCoro::Task<std::optional<QString>>(QString path)>;

class DownloadRow : public JbFocusPressable {
    Q_OBJECT
public:
    DownloadRow(DownloadCenter *center, DownloadItem item, OpenDownload open = {}, QWidget *parent = nullptr);

    const DownloadItem &item() const { return m_item; }
    void setItem(const DownloadItem &item);
    DownloadRowLine line() const { return downloadRowLine(m_item); }
    JbRoundButton *removeButton() const { return m_remove; }
    JbRoundButton *retryButton() const { return m_retry; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeButtons();
    QCoro::Task<void> openFile();

    QPointer<DownloadCenter> m_center;
    DownloadItem m_item;
    OpenDownload m_open;
    JbRoundButton *m_remove = nullptr;
    JbRoundButton *m_retry = nullptr;
};

class DownloadsPage : public MvPage {
    Q_OBJECT
public:
    struct Seams {
        // The bytes the automatic media cache holds (default: the cache folder's size).
        std::function<int64_t()> measure;
        // Empties the automatic media cache (default: its folder, the unlisted items and
        // the visual caches).
        std::function<QCoro::Task<void>()> clearCache;
        OpenDownload open;
        // Asks before a clean-up (default: the kit's confirmation dialog).
        std::function<QCoro::Task<bool>(QWidget *context, QString title, QString body, QString action)> confirm;
    };

    explicit DownloadsPage(DownloadCenter *center, Seams seams = {}, QWidget *parent = nullptr);

    int64_t cacheBytes() const { return m_cacheBytes; }
    bool clearing() const { return m_clearing; }
    JbRow *cacheRow() const { return m_cacheRow; }
    JbRow *finishedRow() const { return m_finishedRow; }
    QList<DownloadRow *> rows() const;
    // The texts of the two clean-up rows (title, second line) and the list's state.
    QStringList texts() const;

    QCoro::Task<void> clearCache();
    QCoro::Task<void> clearFinished();

protected:
    QWidget *initialFocus() override;

private:
    void rebuild();

    QPointer<DownloadCenter> m_center;
    Seams m_seams;
    int64_t m_cacheBytes = 0;
    bool m_clearing = false;
    PageBar *m_bar = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
    FocusMark m_refocus; // the control with the keys across a rebuild
    JbRow *m_cacheRow = nullptr;
    JbRow *m_finishedRow = nullptr;
    QStringList m_texts;
    QString m_shape; // what the page was last made of
    QList<QPointer<DownloadRow>> m_rows;
};

// The downloads button of the list header: nothing while nothing is listed.
class DownloadsButton : public JbFocusPressable {
    Q_OBJECT
public:
    DownloadsButton(DownloadCenter *center, std::function<void()> onOpen, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // Whether it shows (something is listed).
    bool showing() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void follow();
    QPointer<DownloadCenter> m_center;
};

} // namespace mv
