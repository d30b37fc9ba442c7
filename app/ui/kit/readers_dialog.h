/*
 * Declares a reader row and the dialog that lists such rows. The dialog is both the view and the
 * LazyListSource, so rows are described by key and estimated height and are built as widgets by
 * index. The script interface reads its title and body from the same text boxes that hold the
 * dialog's title and count, so no second copy of those strings has to be kept in step.
 */
#pragma once
// The "who has seen" dialog of a group message: a header with the count and a close
// button, then one row per shown reader (avatar, name, double tick, read time), and
// "…" when the group's read-list limit hides some.

#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_ink.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/soft_shadow.h"
#include "ui/toolkit/text_tools.h"

namespace mv {

class JbAvatar;

class ReaderRow : public MvView {
    Q_OBJECT
public:
    ReaderRow(const ReaderEntry &reader, const QString &timeLabel, QWidget *parent = nullptr);
    QString timeLabel() const { return m_time.text(); }
    // True makes a Qt layout ask heightForWidth for the height at the width it gives, without the
    // size policy flag being set.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    void refreshFonts();
    JbAvatar *m_avatar;
    // Mutable because const methods such as heightForWidth and sizeHint may need to lay out the
    // text to measure it.
    mutable TextBox m_name;
    mutable TextBox m_time;
};

class ReadersDialog : public MvView, public ScriptTarget, public JbClipHost, public ShadowCaster, public LazyListSource {
    Q_OBJECT
public:
    ReadersDialog(QList<ReaderEntry> readers, int limit, ReadAtLabel readAtLabel, QWidget *parent = nullptr);

    // Counts only the rows held here; readers left out by the limit show up in showsMore, not in
    // this number.
    int shownCount() const { return int(m_shown.size()); }
    bool showsMore() const { return m_more; }
    QString countLine() const { return m_count.text(); }
    LazyList *list() const { return m_list; }

    // ScriptTarget
    QString scriptKind() const override { return QStringLiteral("readers"); }
    QString scriptTitle() const override { return m_title.text(); }
    QString scriptBody() const override { return m_count.text(); }
    QStringList scriptLabels() const override;
    bool scriptTap(const QString &label) override;

    QPainterPath clipShape() const override;
    std::vector<SoftShadow> castShadows() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // LazyListSource
    int rowCount() const override;
    QString rowKey(int index) const override;
    QWidget *buildRow(int index) override;
    double estimateRow(int index) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void envChanged(int changes) override;

private:
    double headerHeight() const;
    QRectF closeRect() const;
    void refreshFonts();

    QList<ReaderEntry> m_shown;
    bool m_more = false;
    ReadAtLabel m_label;
    mutable TextBox m_title;
    mutable TextBox m_count;
    // Has no default value, so the constructor must set it before list() is called.
    LazyList *m_list;
    QWidget *m_close = nullptr;
};

} // namespace mv
