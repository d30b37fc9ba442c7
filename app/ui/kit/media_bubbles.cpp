#include "ui/kit/media_bubbles.h"

#include "ui/kit/bubble_box.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/sender_line.h"
#include "ui/toolkit/swipe_reply.h"

#include <QHBoxLayout>
#include <QPainter>

namespace mv {

namespace {
// A child with padding around it.
class Padded : public MvView {
public:
    Padded(QWidget *child, QMarginsF pad) : m_child(child), m_pad(pad)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        child->setParent(this);
    }
    QSize sizeHint() const override
    {
        const QSize s = m_child->sizeHint();
        return QSize(s.width() + dpi(m_pad.left() + m_pad.right()), s.height() + dpi(m_pad.top() + m_pad.bottom()));
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        const int inner = w - dpi(m_pad.left() + m_pad.right());
        const int h = m_child->hasHeightForWidth() ? m_child->heightForWidth(inner) : m_child->sizeHint().height();
        return h + dpi(m_pad.top() + m_pad.bottom());
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_child->setGeometry(QRect(dpi(m_pad.left()), dpi(m_pad.top()), width() - dpi(m_pad.left() + m_pad.right()),
                                   height() - dpi(m_pad.top() + m_pad.bottom())));
    }

private:
    QWidget *m_child;
    QMarginsF m_pad;
};

QWidget *swipeWrap(QWidget *w, const std::function<void()> &onReply)
{
    return onReply ? new JbSwipeReply(w, onReply) : w;
}

} // namespace

MediaForm mediaFormOf(const TextMessage &m)
{
    const QString &k = m.mediaKind();
    if (k == QLatin1String("image") || k == QLatin1String("video"))
        return MediaForm::Visual;
    if (k == QLatin1String("voice"))
        return MediaForm::Voice;
    return MediaForm::File;
}

double mediaAvailableWidth(int windowWidth, bool avatarBeside)
{
    return std::min(360.0, double(windowWidth) - (avatarBeside ? 76 : 36));
}

double fileRowWidth(double available) { return std::max(available - 78, 120.0); }

bool hasCaption(const TextMessage &m) { return !m.text().trimmed().isEmpty(); }

QWidget *makeMediaBubble(const MediaBubbleInfo &info)
{
    const TextMessage &m = info.message;
    const MediaForm form = mediaFormOf(m);
    if (form == MediaForm::Visual)
        return nullptr; // the media subsystem's picture and video bubble
    const double a = mediaAvailableWidth(info.windowWidth, info.avatarBeside);
    QList<QWidget *> column;
    if (!info.senderName.isEmpty()) {
        const QColor c = info.mine ? Jb::accentMine(false) : Jb::accent(false);
        // (SenderLine takes one colour: the light one; own bubbles of deep tones are
        // drawn dark, where the name shows in the dark accent.)
        column << new Padded(new SenderLine(info.senderName, c, info.roleTag, info.onSenderTap), QMarginsF(4, 0, 0, 4));
    }
    if (!info.quoteHeading.isEmpty() || !m.quoteText().isEmpty())
        column << new QuoteBox(info.quoteHeading, m.quoteText());
    if (form == MediaForm::Voice) {
        VoiceBubble::Info v;
        v.url = m.mediaURL();
        v.seconds = m.mediaSeconds();
        v.time = info.time;
        v.views = info.views;
        v.ticks = info.mine ? info.ticks : 0;
        v.status = info.status;
        v.onRetry = info.onRetry;
        column << new VoiceBubble(v, info.playback);
    } else {
        if (QWidget *row = info.fileRow ? info.fileRow(fileRowWidth(a)) : nullptr)
            column << new Padded(row, QMarginsF(2, 2, 6, 2));
    }
    if (hasCaption(m)) {
        JbTextStyle s;
        s.size = 15.5;
        s.lineHeight = 1.25;
        column << new Padded(new JbText(m.text(), s), QMarginsF(4, 4, 4, 0));
    }
    if (form == MediaForm::File) {
        StampInfo s;
        s.views = info.views;
        s.edited = info.edited;
        s.time = info.time;
        s.status = info.status;
        s.ticks = info.mine ? info.ticks : 0;
        s.mine = info.mine;
        auto *row = new StampRow(s, info.onRetry);
        column << new Padded(row, QMarginsF(0, 2, 0, 0));
    }
    auto *box = new MessageBox(column, info.mine, info.avatarBeside, form == MediaForm::Voice ? 280 : a);
    return swipeWrap(box, info.onReply);
}

} // namespace mv
