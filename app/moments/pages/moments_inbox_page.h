#pragma once
// "消息": the moments notices of the signed-in user, newest first (likes, comments,
// replies, mentions), each naming who did what, when and on which post. The first
// page marks them read when it holds an unread one; the next page comes near the end.

#include "moments/moments_hub.h"
#include "moments/pages/moment_page_parts.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QColor>
#include <QPointer>

#include <optional>

class QVBoxLayout;
class QScrollArea;

namespace mv {

class MomentsInboxPage : public MomentPlainPage {
    Q_OBJECT
public:
    explicit MomentsInboxPage(MomentsHub *hub, QWidget *parent = nullptr);

    const QList<MomentNotice> &notices() const { return m_notices; }
    const QString &cursor() const { return m_cursor; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    // The body's text when no rows show (the empty or failed text).
    QString emptyText() const;
    // The line of a notice as shown (a like shows none).
    static QString what(const MomentNotice &notice);
    QList<QWidget *> rows() const { return m_rows; }
    // The colours of a notice row: the unread background (the selection colour) and
    // the name, the line and the small print, readable on it in either theme.
    struct RowColours {
        QColor background; // invalid: none
        QColor name;
        QColor text;
        QColor sub;
    };
    static RowColours rowColours(bool unread, bool dark);

    QCoro::Task<void> load(bool more = false);
    // A row's tap: the post, or the toast for a gone one.
    void open(const MomentNotice &notice);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The rows are made in the theme and language shown: a change makes them again.
    void envChanged(int changes) override;

private:
    void rebuild();
    void scrolled();

    QPointer<MomentsHub> m_hub;
    QList<MomentNotice> m_notices;
    QString m_cursor;
    bool m_loading = true;
    bool m_loadingMore = false;
    std::optional<QString> m_error;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    QList<QWidget *> m_rows;
    QString m_empty;
};

} // namespace mv
