#pragma once
// The views that show what a post holds: its text with web links and folding
// (MomentText), one picture at a fixed size (MomentPicture), the pictures or video
// of a post (MomentMedia), the preview of a shared web page (MomentLinkCard), and
// the moments menus (showMomentMenu beside momentAnchor's rectangle).

#include "ui/kit/jb_icons.h"
#include "moments/moment_rules.h"
#include "moments/pages/moment_runs.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/paint_cache.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;

namespace mv {

class MomentTextButton;

// The pictures last shown, by URL, least recently shown first; at most 300, shared
// by every moments view and the viewer's previews.
class MomentShownPictures {
public:
    static MomentShownPictures &instance();
    // width: the width in device pixels it was decoded at (0: the image's own).
    void note(const QString &url, const QImage &image, int width = 0);
    std::optional<QImage> find(const QString &url) const;
    // The width the picture was last decoded at for showing; 0 when it was not shown.
    int widthOf(const QString &url) const { return m_widths.value(url); }
    int size() const { return int(m_order.size()); }
    QStringList urls() const { return m_order; }
    void clear();
    static constexpr int kLimit = 300;

private:
    QStringList m_order;
    QHash<QString, QImage> m_images;
    QHash<QString, int> m_widths;
};
void noteShown(const QString &url, const QImage &image, int width = 0);

// Where a menu opened from a laid-out widget is placed: the widget's rectangle in its
// window, in logical px; the empty rectangle when it is hidden or has no size.
QRectF momentAnchor(const QWidget *context);
// Shows the entries beside the rectangle; the chosen entry's value, or none.
// The kit's icon for a menu entry's icon name ("heart", "heart-filled", "copy", ...).
JbGlyph momentMenuGlyph(const QString &icon);
QCoro::Task<std::optional<QString>> showMomentMenu(QWidget *context, QRectF anchor, QList<MomentMenuItem> items);

// The post text: web links in the accent blue, folded to 6 lines with "全文" /
// "收起" when folding is asked for and the text is longer. The text is painted from a
// kept layout (one shaping per width), its links reached by mouse and keyboard.
class MomentText : public MvView {
    Q_OBJECT
public:
    MomentText(const QString &text, bool fold, std::function<void()> onLongPress = {}, QWidget *parent = nullptr);
    void setText(const QString &text);
    bool expanded() const { return m_expanded; }
    // Whether the text is longer than 6 lines at the width it was last laid out at.
    bool overflows() const { return m_overflows; }
    // The text as shown now (cut with "…" while folded).
    QString shownText() const;
    MomentTextButton *foldButton() const { return m_toggle; }
    MomentRunsText *body() const { return m_body; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void envChanged(int changes) override;

private:
    void relayout(int width);
    static QList<MomentSpan> spansOf(const QString &text);

    QString m_text;
    bool m_fold;
    bool m_expanded = false;
    bool m_overflows = false;
    bool m_folded = false; // the body shows the folded text
    int m_width = -1;
    std::function<void()> m_onLongPress;
    MomentRunsText *m_body;
    MomentTextButton *m_toggle;
};

// One picture of a fixed size: from memory, else from the network through the disk
// cache at the width it is shown at; a placeholder until it comes, a broken-picture
// sign when it fails. Tappable when given a tap.
class MomentPicture : public JbFocusPressable {
    Q_OBJECT
public:
    MomentPicture(const QString &url, const QByteArray &bytes, QSizeF size, double radius,
                  std::function<void()> onTap = {}, QWidget *parent = nullptr);
    QString shows() const; // "placeholder", "picture" or "broken"
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int decodeWidth() const;
    QString m_url;
    QSizeF m_size;
    double m_radius;
    QImage m_image;
    bool m_broken = false;
    bool m_asked = false;
    PaintCache m_cache;
};

// The pictures of a post as a grid, or its one picture or video sized to its shape.
class MomentMedia : public MvView {
    Q_OBJECT
public:
    struct Inputs {
        QList<MomentImage> images;
        std::optional<MomentVideo> video;
        QList<QByteArray> localPictures;
        QByteArray localCover;
        std::function<void(int)> onOpen;
        // "moment-" + post ID: each item is the viewer's origin for its message
        // (tag + "-" + index, or tag + "-v" for the video); empty: none.
        QString tag;
    };
    explicit MomentMedia(Inputs inputs, QWidget *parent = nullptr);
    const MomentMediaLayout &layoutFor(int width) const;
    QList<MomentPicture *> items() const { return m_items; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    Inputs m_in;
    QList<MomentPicture *> m_items;
    mutable MomentMediaLayout m_layout;
    mutable int m_layoutWidth = -2;
};

// The preview of a shared web page; a tap opens the page (http and https only).
class MomentLinkCard : public JbFocusPressable {
    Q_OBJECT
public:
    // onRemove: shows a close button at the right that runs it.
    MomentLinkCard(MomentLink link, std::function<void()> onRemove = {}, QWidget *parent = nullptr);
    const MomentLink &link() const { return m_link; }
    // What a tap opens: the address, or nothing for any other scheme.
    QString target() const;
    QString titleShown() const;
    // The close button (none without onRemove).
    QWidget *closeButton() const { return m_close; }
    // Opens the address (tests replace it).
    static std::function<void(const QString &)> &opener();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    MomentLink m_link;
    QImage m_preview;
    QWidget *m_close = nullptr;
};

} // namespace mv
