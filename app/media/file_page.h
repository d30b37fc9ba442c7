#pragma once
// The page of a file message: the badge, the name, the size and type, who sent it and
// when, the message's text, and at the bottom one button that downloads the file into
// the download list (its progress, a retry after a failure, or a note that it is
// already here) with a link to the download list below it. The page keeps nothing of
// its own: its action is redrawn from the download center on each of its changes, and
// leaving the page does not stop a download.

#include "media/download_center.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/navigator.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace mv {

class PageBar;

struct FilePageInfo {
    QString url{};
    QString name{};
    int64_t size = 0;
    QString senderName{}; // empty for none
    QString time{};       // the send time as shown
    QString text{};       // the message's text
    // Opens the download list (none: the link does nothing).
    std::function<void()> onOpenDownloads{};
};

// What the page's button shows and does for the download center's item of the file.
struct FilePageAction {
    enum class Tap { none, retry, download };
    QString label;
    Tap tap = Tap::none;
    std::optional<double> fill; // filled from the left to this share while running
    bool operator==(const FilePageAction &) const = default;
};
FilePageAction filePageAction(const std::optional<DownloadItem> &item);

// The page's full-width button: a pill in the accent blue with the download icon.
class FileActionButton : public JbFocusPressable {
    Q_OBJECT
public:
    explicit FileActionButton(QWidget *parent = nullptr);
    void setAction(const FilePageAction &action, std::function<void()> onTap);
    const FilePageAction &action() const { return m_action; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FilePageAction m_action;
};

// A line of accent text that can be tapped.
class FileTextButton : public JbFocusPressable {
    Q_OBJECT
public:
    FileTextButton(const QString &text, std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

class FilePage : public MvPage {
    Q_OBJECT
public:
    FilePage(DownloadCenter *center, FilePageInfo info, QWidget *parent = nullptr);

    PageBar *bar() const { return m_bar; }
    FileActionButton *actionButton() const { return m_button; }
    FileTextButton *downloadsLink() const { return m_link; }
    // The texts of the page's column, top to bottom (name, size and type, sender and
    // time, message text; the empty ones left out).
    QStringList texts() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    QWidget *initialFocus() override;

private:
    void refresh();
    void act();

    QPointer<DownloadCenter> m_center;
    FilePageInfo m_info;
    PageBar *m_bar = nullptr;
    FileActionButton *m_button = nullptr;
    FileTextButton *m_link = nullptr;
    QStringList m_texts;
};

} // namespace mv
