#pragma once
// The centred lines of a chat: service notices, the day chips between days, and the
// picture strip of a group notice.

#include "core/day_label.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/paint_cache.h"
#include "ui/toolkit/text_tools.h"

#include <QDateTime>
#include <QImage>

namespace mv {

// The service pill's fill: white at 0.8 (light), #213049 at 0.8 (dark).
QColor servicePillFill(bool dark);
// Fills a service pill or a day chip: a rounded box of the corner radius in that fill.
void fillServicePill(QPainter &p, const QRectF &pill, double radius, bool dark);

class ServiceLine : public MvView {
    Q_OBJECT
public:
    explicit ServiceLine(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text.text(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    mutable TextBox m_text;
    PaintCache m_cache;
};


class DateChip : public MvView {
    Q_OBJECT
public:
    explicit DateChip(int64_t stamp, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    PaintCache m_cache; // the list repaints every visible chip while it scrolls
};

struct NoticePicture {
    QString url;
    int width = 0;
    int height = 0;
};

// "+n" over the third picture when more than three are given; "" otherwise.
QString noticeMoreText(int count);

// Up to three pictures of a notice, each a pressable that opens its index.
class NoticeThumbs : public MvView {
    Q_OBJECT
public:
    NoticeThumbs(QList<NoticePicture> pictures, std::function<void(int)> onOpen, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The picture controls, in order.
    QList<MvPressable *> thumbs() const { return m_thumbs; }

protected:
    void envChanged(int changes) override;

private:
    QRectF cell(int i) const;
    QList<NoticePicture> m_pictures;
    std::function<void(int)> m_onOpen;
    QList<MvPressable *> m_thumbs;
};

} // namespace mv
