#include "gallery_chat.h"

#include "core/clock.h"
#include "core/detached.h"
#include "core/lang.h"
#include "ui/kit/call_bubble.h"
#include "ui/kit/chat_look.h"
#include "ui/kit/chat_look_page.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/invite_bubble.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/jb_wallpaper.h"
#include "media/visual_bubble.h"
#include "ui/kit/media_bubbles.h"
#include "ui/kit/message_stage.h"
#include "ui/kit/service_line.h"
#include "ui/toolkit/long_press.h"
#include "ui/toolkit/overlay_host.h"
#include "ui/toolkit/soft_shadow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace mv;

namespace gallery {

namespace {

// Starts a menu and drops its answer.
template <typename T> void openAndForget(QCoro::Task<T> task)
{
    startDetached([](QCoro::Task<T> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task)));
}

JbTextStyle textStyle(double size, int weight, std::function<QColor(bool)> colour = {})
{
    JbTextStyle s;
    s.size = size;
    s.weight = weight;
    s.colour = std::move(colour);
    return s;
}

class Back : public MvView {
public:
    Back() { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Jb::page(this));
    }
};

QWidget *caption(const QString &text)
{
    JbTextStyle s = textStyle(13, 600, [](bool d) { return Jb::sub(d); });
    s.letterSpacing = 0.3;
    auto *t = new JbText(text, s);
    t->setContentsMargins(dpi(16), 0, dpi(16), 0);
    return t;
}

// A page: title, subtitle, then columns of blocks.
QWidget *framePage(const QString &title, const QString &subtitle, QList<QList<QWidget *>> columns,
                   QList<int> stretch = {})
{
    auto *back = new Back;
    auto *outer = new QVBoxLayout(back);
    outer->setContentsMargins(dpi(28), dpi(26), dpi(28), dpi(30));
    outer->setSpacing(dpi(4));
    outer->addWidget(new JbText(title, textStyle(26, 700)));
    outer->addWidget(new JbText(subtitle, textStyle(14, 400, [](bool d) { return Jb::sub(d); })));
    outer->addSpacing(dpi(18));
    auto *cols = new QHBoxLayout;
    cols->setSpacing(dpi(28));
    int i = 0;
    for (const auto &list : columns) {
        auto *col = new QVBoxLayout;
        col->setSpacing(dpi(10));
        for (QWidget *w : list)
            col->addWidget(w);
        col->addStretch(1);
        cols->addLayout(col, stretch.value(i++, 1));
    }
    outer->addLayout(cols);
    outer->addStretch(1);
    return back;
}

// A chat pane: the rows on the chat background, in a rounded frame.
class ChatPane : public MvView, public JbClipHost {
public:
    explicit ChatPane(QList<QWidget *> rows)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        auto *column = new QWidget;
        column->setAttribute(Qt::WA_NoSystemBackground);
        auto *l = new QVBoxLayout(column);
        l->setContentsMargins(0, dpi(8), 0, dpi(10));
        l->setSpacing(dpi(2));
        for (QWidget *r : rows)
            l->addWidget(r);
        auto *wall = new JbWallpaper(column);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(wall);
    }
    QPainterPath clipShape() const override
    {
        QPainterPath p;
        p.addRoundedRect(QRectF(rect()), dp(18), dp(18));
        return p;
    }
};

// A player that pretends: the clip "voice-a" plays at 40 %.
class DemoPlayback : public VoicePlayback {
public:
    using VoicePlayback::VoicePlayback;
    QString currentKey() const override { return m_key; }
    bool isPlaying() const override { return m_playing; }
    double progress() const override { return 0.42; }
    void toggleUrl(const QString &key, const QString &) override
    {
        if (m_key == key)
            m_playing = !m_playing;
        else {
            m_key = key;
            m_playing = true;
        }
        emit changed();
    }

private:
    QString m_key = QStringLiteral("https://files.example/voice-a.m4a");
    bool m_playing = true;
};

TextMessage media(const QString &kind, const QString &url, const QString &name, int64_t size, int64_t seconds,
                  const QString &text = QString(), const QString &quote = QString())
{
    TextMessage::Extra x;
    x.mediaKind = kind;
    x.mediaURL = url;
    x.mediaName = name;
    x.mediaSize = size;
    x.mediaSeconds = seconds;
    x.mediaWidth = 4;
    x.mediaHeight = 3;
    x.quote.text = quote;
    return TextMessage(QStringLiteral("m-") + name, QStringLiteral("a"), QStringLiteral("b"), text, 0, QString(), x);
}

QWidget *mediaBubble(TextMessage m, bool mine, QString time, int ticks, QString status = QString(),
                     QString sender = QString(), QString quoteHeading = QString(), QString views = QString())
{
    static DemoPlayback *playback = new DemoPlayback;
    MediaBubbleInfo i;
    i.message = std::move(m);
    i.mine = mine;
    i.time = time;
    i.ticks = ticks;
    i.status = status;
    i.senderName = sender;
    i.quoteHeading = quoteHeading;
    i.views = views;
    i.playback = playback;
    i.onOpen = [] {};
    i.onRetry = [] {};
    i.onReply = [] {};
    i.windowWidth = 1180;
    if (mediaFormOf(i.message) == MediaForm::Visual) {
        VisualBubbleInfo v;
        v.message = i.message;
        v.mine = mine;
        v.time = i.time;
        v.ticks = ticks;
        v.status = status;
        v.senderName = sender;
        v.quoteName = quoteHeading;
        v.views = views;
        v.onOpen = [] {};
        v.onRetry = [] {};
        return new VisualBubble(v, nullptr);
    }
    return makeMediaBubble(i);
}

// A bubble in the middle of a swipe to reply, to show the badge.
QWidget *swipedBubble()
{
    auto *bubble = mediaBubble(media(QStringLiteral("voice"), QStringLiteral("https://files.example/voice-c.m4a"),
                                     QString(), 0, 9),
                               false, QStringLiteral("09:47"), 0);
    auto *swipe = qobject_cast<JbSwipeReply *>(bubble);
    if (swipe) {
        swipe->recognizer().down(1, PointerKind::Touch, QPointF(300, 10));
        swipe->recognizer().move(1, QPointF(258, 12));
    }
    return bubble;
}

QList<QWidget *> leftRows()
{
    const int64_t now = nowMs();
    QList<QWidget *> rows;
    rows << new DateChip(now - 86'400'000LL * 400);
    rows << new ServiceLine(QStringLiteral("“陈安”邀请“Lena Fischer”和“王小雨”加入了群聊"));
    rows << new CallBubble({QStringLiteral("hangup"), QStringLiteral("voice"), 75}, false, QStringLiteral("09:12"), 0, [] {});
    rows << new CallBubble({QStringLiteral("timeout"), QStringLiteral("voice"), 0}, true, QStringLiteral("09:20"), 2, [] {});
    rows << new CallBubble({QStringLiteral("reject"), QStringLiteral("video"), 0}, false, QStringLiteral("09:24"), 0, [] {});
    rows << new DateChip(now - 86'400'000LL);
    rows << mediaBubble(media(QStringLiteral("voice"), QStringLiteral("https://files.example/voice-a.m4a"), QString(), 0, 61),
                        false, QStringLiteral("10:02"), 0, QString(), QStringLiteral("Lena Fischer"));
    rows << mediaBubble(media(QStringLiteral("voice"), QStringLiteral("https://files.example/voice-b.m4a"), QString(), 0, 0),
                        true, QStringLiteral("10:03"), 2);
    rows << swipedBubble();
    rows << new GroupInviteBubble(QStringLiteral("周末跑团"), QString(), 28, false, QStringLiteral("10:15"), false,
                                  InviteCard{true, QStringLiteral("c-7781"), QString()}, [] {});
    rows << new GroupInviteBubble(QStringLiteral("产品讨论组"), QStringLiteral("https://pic.example/group.jpg"), 12, true,
                                  QStringLiteral("10:16"), false, InviteCard{false, QString(), QStringLiteral("t-1")}, [] {});
    return rows;
}

QList<QWidget *> rightRows()
{
    QList<QWidget *> rows;
    rows << new DateChip(nowMs());
    rows << mediaBubble(media(QStringLiteral("file"), QStringLiteral("https://files.example/q3.pdf"),
                              QStringLiteral("2026 第三季度产品路线图（终稿）.pdf"), 2'457'600, 0,
                              QStringLiteral("路线图终稿，周五前看完哈")),
                        false, QStringLiteral("14:05"), 0, QString(), QString(), QStringLiteral("陈安"),
                        QStringLiteral("1.2万"));
    rows << mediaBubble(media(QStringLiteral("file"), QStringLiteral("https://files.example/a.zip"),
                              QStringLiteral("设计稿-v12.zip"), 48'300'000, 0),
                        true, QStringLiteral("14:06"), 0, QStringLiteral("pending"));
    rows << mediaBubble(media(QStringLiteral("file"), QStringLiteral("https://files.example/b.xlsx"),
                              QStringLiteral("预算.xlsx"), 824'000, 0, QString(), QStringLiteral("下周的预算表发我一下")),
                        true, QStringLiteral("14:07"), 0, QStringLiteral("failed"), QString(), QStringLiteral("Lena Fischer"));
    rows << mediaBubble(media(QStringLiteral("file"), QStringLiteral("https://files.example/c.txt"),
                              QStringLiteral("notes.txt"), 512, 0),
                        true, QStringLiteral("14:09"), 2);
    rows << mediaBubble(media(QStringLiteral("image"), QStringLiteral("https://files.example/p.jpg"), QString(), 0, 0),
                        false, QStringLiteral("14:12"), 0);
    rows << new GroupInviteBubble(QString(), QString(), 0, false, QStringLiteral("14:20"), true, std::nullopt, [] {});
    QList<NoticePicture> pics;
    for (int i = 0; i < 5; ++i)
        pics << NoticePicture{QStringLiteral("https://pic.example/notice-%1.jpg").arg(i), 640, 480};
    auto *thumbs = new QWidget;
    auto *tl = new QHBoxLayout(thumbs);
    tl->setContentsMargins(dpi(24), dpi(6), 0, 0);
    tl->addWidget(new NoticeThumbs(pics, [](int) {}));
    tl->addStretch(1);
    rows << thumbs;
    return rows;
}

} // namespace

QWidget *bubblesPage()
{
    auto *left = new ChatPane(leftRows());
    auto *right = new ChatPane(rightRows());
    return framePage(QStringLiteral("消息气泡"),
                     QStringLiteral("通话记录、进群邀请、语音与文件、图片、服务提示、日期标签和公告图片，画在用户的聊天背景上。"),
                     {{caption(QStringLiteral("通话 · 语音 · 邀请 · 滑动回复")), left},
                      {caption(QStringLiteral("文件 · 图片 · 日期 · 公告图片")), right}});
}

// --- Menus ---

namespace {

QList<QWidget *> messageEntries()
{
    return {JbMenuAction::returning(JbIcon::Chat, L("回复"), QStringLiteral("reply")),
            JbMenuAction::returning(JbIcon::Copy, L("复制"), QStringLiteral("copy")),
            JbMenuAction::returning(JbIcon::Share, L("转发"), QStringLiteral("forward")),
            JbMenuAction::returning(JbIcon::Pin, L("置顶"), QStringLiteral("pin")),
            JbMenuAction::returning(JbIcon::Edit, L("多选"), QStringLiteral("select")),
            JbMenuAction::returning(JbIcon::Trash, L("删除"), QStringLiteral("delete"), true)};
}

// The reaction row shown above a lifted bubble.
class ReactionRow : public MvView {
public:
    ReactionRow()
    {
        setAttribute(Qt::WA_NoSystemBackground);
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(dpi(2), 0, dpi(2), 0);
        l->setSpacing(0);
        for (const QString &e : {QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"), QStringLiteral("😮"),
                                 QStringLiteral("😢"), QStringLiteral("🙏"), QStringLiteral("🔥")}) {
            auto *cell = new EmojiCell(e, {});
            cell->setFixedSize(dpi(40), dpi(40));
            l->addWidget(cell);
        }
    }
    QSize sizeHint() const override { return QSize(dpi(7 * 40 + 4), dpi(40)); }
};

// A sample bubble for the stage: a text bubble drawn like the chat draws it.
class SampleBubble : public MvView {
public:
    SampleBubble(QString text, bool mine) : m_text(std::move(text)), m_mine(mine)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        if (mine)
            applyMineSkin(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        p.fillPath(messageBubblePath(QRectF(rect()), m_mine), m_mine ? mineFill(this) : Jb::theirs(d));
        const bool light = m_mine && d;
        p.setPen(light || d ? QColor(Qt::white) : Jb::ink(d));
        p.setFont(uiFont(15.5));
        p.drawText(QRectF(rect()).adjusted(dp(12), dp(8), -dp(12), -dp(8)), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   m_text);
        p.setPen(light ? QColor(255, 255, 255, 0xB3) : QColor(0x8893A3));
        p.setFont(uiFont(11));
        p.drawText(QRectF(rect()).adjusted(dp(12), dp(8), -dp(10), -dp(6)), Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("09:41"));
    }

private:
    QString m_text;
    bool m_mine;
};

// A static copy of a menu card, as the anchored popup draws it.
class MenuSample : public MvView {
public:
    MenuSample(QList<QWidget *> entries, double radius)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        m_card = new JbMenuCard(std::move(entries), radius, 6, this);
        m_radius = radius;
    }
    QSize sizeHint() const override
    {
        const QSize c = m_card->contentSize(250);
        return QSize(dpi(250 + 40), dpi(c.height() + 40));
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_card->setGeometry(dpi(20), dpi(14), std::min(dpi(250), width() - dpi(40)), height() - dpi(34));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintSoftShadow(p, SoftShadow{QRectF(m_card->geometry()), dp(m_radius), QColor(0, 0, 0, dark() ? 0x66 : 0x33),
                                      dp(18), QPointF(0, dp(6))});
    }

private:
    JbMenuCard *m_card;
    double m_radius;
};

QWidget *gestureNotes()
{
    QList<QWidget *> rows;
    rows << new JbRow({JbIcon::Chat, JbTone::blue(), QStringLiteral("向左滑动回复"),
                       QStringLiteral("超过 56 px 松手即回复，最多跟随到 84 px"), {}, nullptr, {}});
    rows << new JbRow({JbIcon::Timer, JbTone::violet(), QStringLiteral("长按 400 ms"),
                       QStringLiteral("触摸和触控笔；移动超过 18 px 取消"), {}, nullptr, {}});
    rows << new JbRow({JbIcon::More, JbTone::orange(), QStringLiteral("右键"),
                       QStringLiteral("与长按打开同一个菜单；选中文字时不响应"), {}, nullptr, {}});
    return new JbGroup(rows, QString(), 58, QMarginsF(0, 0, 0, 0));
}

} // namespace

QWidget *menusPage(QWidget *)
{
    auto *row = new QWidget;
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(new MenuSample(messageEntries(), 12));
    rl->addWidget(new MenuSample({new JbMenuAction(JbIcon::Bell, QStringLiteral("消息免打扰"), [] {}),
                                  new JbMenuAction(JbIcon::Pin, QStringLiteral("置顶聊天"), [] {}),
                                  new JbMenuAction(JbIcon::Eye, QStringLiteral("标为已读"), [] {}),
                                  new JbMenuAction(JbIcon::Trash, QStringLiteral("删除聊天"), [] {}, true)},
                                 12));
    rl->addStretch(1);
    auto *bubbleRow = new QWidget;
    auto *bl = new QVBoxLayout(bubbleRow);
    bl->setContentsMargins(dpi(16), dpi(8), dpi(16), dpi(8));
    auto *pressable = new MvLongPress(new SampleBubble(QStringLiteral("右键或长按这条消息，打开消息菜单"), false),
                                      LongPressActions{});
    pressable->setFixedSize(dpi(300), dpi(58));
    bl->addWidget(pressable);
    return framePage(QStringLiteral("菜单与手势"),
                     QStringLiteral("锚定菜单、居中菜单和长按后的消息舞台；滑动回复与长按的规则。"),
                     {{caption(QStringLiteral("锚定菜单 · JbMenuAction")), row},
                      {caption(QStringLiteral("手势 · JbSwipeReply · MvLongPress")), gestureNotes(), bubbleRow}});
}

// --- Look ---

namespace {

class ThemeChoice : public MvView {
public:
    ThemeChoice() { setAttribute(Qt::WA_NoSystemBackground); }
    QSize sizeHint() const override { return QSize(dpi(360), dpi(52)); }
};

QWidget *emojiBlock()
{
    static RecentEmoji recent(QStringLiteral("zindle.emoji.recent.gallery"));
    auto *panel = new EmojiPanel(recent, [](const QString &) {});
    panel->setFixedHeight(dpi(280));
    auto *frame = new QWidget;
    auto *l = new QVBoxLayout(frame);
    l->setContentsMargins(dpi(12), 0, dpi(12), 0);
    l->addWidget(panel);
    return frame;
}

QWidget *emojiCategoryBlock()
{
    static RecentEmoji recent(QStringLiteral("zindle.emoji.recent.gallery"));
    auto *panel = new EmojiPanel(recent, [](const QString &) {});
    panel->setCurrentTab(1);
    panel->setFixedHeight(dpi(280));
    auto *frame = new QWidget;
    auto *l = new QVBoxLayout(frame);
    l->setContentsMargins(dpi(12), 0, dpi(12), 0);
    l->addWidget(panel);
    return frame;
}

} // namespace

QWidget *lookPage()
{
    QList<QWidget *> themeRows{
        new JbRow({{}, {}, QStringLiteral("跟随系统"), {}, {}, nullptr, [] {}}),
        new JbRow({{}, {}, QStringLiteral("浅色"), {}, {}, nullptr, [] {}, false, false, true}),
        new JbRow({{}, {}, QStringLiteral("深色"), {}, {}, nullptr, [] {}}),
    };
    auto *section = new ChatSkinSection({new JbGroup(themeRows, L("主题"), 16)});
    return framePage(QStringLiteral("表情与聊天外观"),
                     QStringLiteral("表情面板（常用在前），以及聊天外观设置：气泡颜色、圆角、背景和恢复默认。"),
                     {{caption(QStringLiteral("表情面板 · 常用")), emojiBlock(), caption(QStringLiteral("表情面板 · 笑脸")),
                       emojiCategoryBlock()},
                      {caption(QStringLiteral("聊天外观 · ChatSkinSection")), section}});
}

// --- Overlays ---

QStringList chatOverlayNames()
{
    return {QStringLiteral("menu-anchored"), QStringLiteral("menu-center"), QStringLiteral("menu-stage"),
            QStringLiteral("menu-stage-column"), QStringLiteral("wallpaper")};
}

void openChatOverlay(QWidget *context, const QString &name)
{
    QWidget *win = context->window();
    const QSizeF w = QSizeF(win->size()) / dp(1);
    if (name == QLatin1String("menu-anchored")) {
        openAndForget(showAnchoredMenuAny(context, QRectF(w.width() * 0.7, 210, 160, 40), messageEntries()));
    } else if (name == QLatin1String("menu-center")) {
        openAndForget(showCenterMenuAny(
            context, {JbMenuAction::returning(JbIcon::Image, QStringLiteral("从相册选择"), 1),
                      JbMenuAction::returning(JbIcon::Camera, QStringLiteral("拍照"), 2),
                      JbMenuAction::returning(JbIcon::Download, QStringLiteral("保存图片"), 3),
                      JbMenuAction::returning(JbIcon::Trash, QStringLiteral("移除头像"), 4, true)}));
    } else if (name == QLatin1String("menu-stage") || name == QLatin1String("menu-stage-column")) {
        const bool column = name == QLatin1String("menu-stage-column");
        MessagePeek peek;
        peek.own = !column;
        peek.staged = true;
        peek.bubbleRect = column ? QRectF(40, 120, 520, 420) : QRectF(w.width() - 12 - 320, w.height() - 160, 320, 60);
        peek.bubble = [column] {
            return new SampleBubble(column ? QStringLiteral("一条很长的消息，长到菜单放不下，舞台变成一列可以滚动的内容，先露出菜单。")
                                           : QStringLiteral("周六一起去爬山吗？🏔️ 早上八点见"),
                                    !column);
        };
        peek.stageArea = QRectF(0, 0, w.width(), w.height());
        openAndForget(showMessageMenuAny(context, messageEntries(), peek, new ReactionRow));
    } else if (name == QLatin1String("wallpaper")) {
        if (OverlayHost *host = OverlayHost::of(context))
            host->navigator()->pushRoute(new ChatWallpaperPage, RouteOptions::page(QStringLiteral("wallpaper")));
    }
}

} // namespace gallery
