/*
 * Shows a group's notice, text and pictures, and edits it in place. The shown notice lives in
 * m_group and the draft in m_text, m_kept and m_new; m_editing picks the view and m_busy locks it
 * during a publish. build() makes the whole body and bar action anew from those fields, so a
 * change of mode or pictures sets the fields first and then calls it. edit() fills the draft from
 * m_group, publish() uploads the new pictures, saves and takes the service's answer as the new
 * m_group, and cancel() leaves the draft behind. Code that goes on after a wait checks first that
 * the page is still alive.
 */
#include "pages/groups/group_notice_page.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/people/page_button.h"
#include "pages/settings/profile_field.h"
#include "services/pickers.h"
#include "services/social_api.h"
#include "ui/kit/form_column.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/kit_pressable.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/net_image.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace mv {

namespace {

// Counts kept and newly picked pictures together.
constexpr int kMaxPictures = 9;
constexpr int kMaxText = 1000;
// In unscaled units, like the tile side. The 12 in noticeTileSide() and in the grid's sizeHint()
// is two of these gaps, so the three places must change together.
constexpr double kGap = 6;

// A text action of the title bar.
class BarText : public JbFocusPressable {
public:
    BarText(const QString &text, std::function<void()> onTap) : JbFocusPressable(text, std::move(onTap)), m_text(text)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setActive(true);
    }
    // Measured with the font paintEvent() draws with; a different one there would clip the label
    // or leave it off balance.
    QSize sizeHint() const override { return {QFontMetrics(uiFont(16, 600)).horizontalAdvance(m_text) + dpi(20), dpi(40)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(uiFont(16, 600));
        p.setPen(isActive() ? Jb::accent(this) : Jb::faint(this));
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// One picture of the grid (from its address or its bytes), the add tile when it has
// neither; with a remove button in its corner when given one.
class NoticeTile : public JbFocusPressable {
public:
    // Bytes win over an address. The add tile is recognised by its inputs, not by a missing image,
    // so a picture that is still loading or fails to decode shows a plain plate instead of a plus
    // sign.
    NoticeTile(const QString &name, const QString &url, const QByteArray &bytes, std::function<void()> onTap,
               std::function<void()> onRemove, bool active)
        : JbFocusPressable(name, std::move(onTap)), m_add(url.isEmpty() && bytes.isEmpty())
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setActive(active);
        if (!bytes.isEmpty())
            m_image.loadFromData(bytes);
        else if (!url.isEmpty()) {
            // build() replaces the tiles at will, so the image may arrive after this one is gone.
            QPointer<NoticeTile> self = this;
            loadNetImage(url, 240, this, [self](const QImage &image) {
                if (self) {
                    self->m_image = image;
                    self->update();
                }
            });
        }
        if (onRemove) {
            m_remove = new JbFocusPressable(L(QStringLiteral("删除")) + QLatin1Char(' ') + name, std::move(onRemove), this);
            m_remove->setActive(active);
            // The button's look is drawn by eventFilter() below, which saves a class of its own.
            m_remove->installEventFilter(this);
        }
    }
    JbFocusPressable *removeButton() const { return m_remove; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // 26 from the right edge with a width of 22 leaves a margin of 4, the same as at the top.
        if (m_remove)
            m_remove->setGeometry(width() - dpi(26), dpi(4), dpi(22), dpi(22));
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning true keeps the button's own paintEvent() from running, so all of its look is
        // drawn here.
        if (watched == m_remove && event->type() == QEvent::Paint) {
            QPainter p(m_remove);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(0, 0, 0, 0x99));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(m_remove->rect()));
            p.setPen(QPen(Qt::white, dp(1.6), Qt::SolidLine, Qt::RoundCap));
            // The inset of 7 on each side leaves a cross of 8 in the button of 22.
            const QRectF x = QRectF(m_remove->rect()).adjusted(dp(7), dp(7), -dp(7), -dp(7));
            p.drawLine(x.topLeft(), x.bottomRight());
            p.drawLine(x.topRight(), x.bottomLeft());
            return true;
        }
        return JbFocusPressable::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), dp(10), dp(10));
        p.fillPath(shape, Jb::field(this));
        if (m_add) {
            p.setPen(QPen(isActive() ? Jb::accent(this) : Jb::faint(this), dp(2), Qt::SolidLine, Qt::RoundCap));
            const QPointF c = QRectF(rect()).center();
            const double arm = dp(12);
            p.drawLine(c - QPointF(arm, 0), c + QPointF(arm, 0));
            p.drawLine(c - QPointF(0, arm), c + QPointF(0, arm));
        } else if (!m_image.isNull()) {
            p.setClipPath(shape);
            // Fills the tile and lets the excess fall outside the clip: a 400×200 image in a
            // 100×100 tile becomes 200×100 and starts at x = -50, so its middle half shows.
            const QSizeF size = QSizeF(m_image.size()).scaled(QSizeF(rect().size()), Qt::KeepAspectRatioByExpanding);
            const QRectF target(QRectF(rect()).center() - QPointF(size.width() / 2, size.height() / 2), size);
            p.drawImage(target, m_image);
        }
        paintFocusRing(p, shape);
    }

private:
    bool m_add;
    QImage m_image;
    JbFocusPressable *m_remove = nullptr;
};

// The tiles in rows of three.
class NoticeGrid : public MvView {
public:
    // The grid becomes the tiles' parent and so deletes them with itself; the page's own m_tiles
    // holds plain pointers to the same widgets.
    explicit NoticeGrid(QList<QWidget *> tiles)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        for (QWidget *t : tiles)
            t->setParent(this);
        m_tiles = std::move(tiles);
        // The height depends on the width through the tile side, and a layout asks
        // heightForWidth() only when the policy says so.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The width comes in device pixels; dividing by the scale gives the units noticeTileSide()
        // works in, and dpi() turns the result back.
        const double side = noticeTileSide(width / UiEnv::instance().scale());
        // Rounds up to whole rows: 4 tiles give (4 + 2) / 3 = 2 rows, which at a side of 120 are 2
        // × 120 + 6 = 246 high. No tiles give no rows, and the zero case below avoids a negative
        // gap.
        const int rows = int((m_tiles.size() + 2) / 3);
        return rows == 0 ? 0 : dpi(rows * side + (rows - 1) * kGap);
    }
    QSize sizeHint() const override { return {dpi(3 * 120 + 12), heightForWidth(dpi(3 * 120 + 12))}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const double side = noticeTileSide(width() / UiEnv::instance().scale());
        // Tile 4 lands in column 1, row 1, at a side of 120 therefore at (126, 126). The side must
        // be worked out as in heightForWidth(), or the last row would not fit the height asked
        // for.
        for (int i = 0; i < m_tiles.size(); ++i)
            m_tiles[i]->setGeometry(dpi((i % 3) * (side + kGap)), dpi((i / 3) * (side + kGap)), dpi(side), dpi(side));
    }

private:
    QList<QWidget *> m_tiles;
};

JbText *line(const QString &text, double size, int weight, bool sub, Qt::Alignment align = Qt::AlignLeft)
{
    JbTextStyle style;
    style.size = size;
    style.weight = weight;
    style.alignment = align;
    if (sub)
        style.colour = [](bool dark) { return Jb::sub(dark); };
    return new JbText(text, style);
}

} // namespace

// A width of 312 gives a side of 100; from 372 upwards the side stays at 120, and below 12 it is 0
// instead of negative.
double noticeTileSide(double width) { return std::max(0.0, std::min((width - 12) / 3, 120.0)); }

// 7 held leave room for 2; a group that already holds more than the limit gets 0, not a negative
// number.
int noticePictureRoom(int held) { return std::max(0, kMaxPictures - held); }

// Either sign is enough: a file with an empty type still passes as "a.HEIC", and one without an
// ending passes with the type "image/png".
bool isNoticePicture(const PickedFile &file)
{
    static const QRegularExpression pictureName(QStringLiteral("\\.(jpe?g|png|gif|webp|heic|heif)$"),
                                                QRegularExpression::CaseInsensitiveOption);
    return file.type.startsWith(QLatin1String("image/")) || pictureName.match(file.name).hasMatch();
}

QString noticeStamp(int64_t at, const QString &author, int64_t now)
{
    // No time means no stamp at all, even when the author is known; build() then leaves the line
    // out.
    if (at < 1)
        return {};
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(at);
    // Compares calendar years in local time, not distance: a notice from 31 December counts as
    // another year's on 1 January.
    const bool otherYear = time.date().year() != QDateTime::fromMSecsSinceEpoch(now).date().year();
    const QString when = mvDate(time, otherYear) + QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm"));
    const QString name = author.trimmed();
    return name.isEmpty() ? L(QStringLiteral("更新于 %s"), when) : L(QStringLiteral("%s 更新于 %s"), name, when);
}

GroupNoticePage::GroupNoticePage(Inputs in, QWidget *parent)
    : SettingsPage(L(QStringLiteral("群公告")), parent), m_in(std::move(in)), m_group(m_in.group)
{
    // The opener's copy is shown at once; refresh() brings the current notice in later without
    // holding up the page.
    build();
    startDetached(refresh());
}

QCoro::Task<> GroupNoticePage::refresh()
{
    // A copy of the pointer keeps the service alive through the wait even if the page is destroyed
    // meanwhile.
    const std::shared_ptr<SocialApi> social = m_in.social;
    if (!social)
        co_return;
    CoGuard alive(this);
    std::optional<GroupRoom> loaded;
    try {
        loaded = co_await social->findGroup(m_group.groupID);
    } catch (const std::exception &) {
        co_return; // the page stays as it opened
    }
    if (!alive || !loaded)
        co_return;
    // Only the four notice fields are taken over; the rest of the page's copy of the group stays
    // as it is.
    GroupRoom next = m_group;
    next.notification = loaded->notification;
    next.notificationAt = loaded->notificationAt;
    next.notificationBy = loaded->notificationBy;
    next.settings.noticeImages = loaded->settings.noticeImages;
    m_group = next;
    // A rebuild makes a new text field, which would take the cursor from someone typing. The draft
    // is left alone, and dirty() compares it with the newly loaded notice from here on.
    if (!m_editing)
        build();
    if (m_in.onChanged)
        m_in.onChanged(next);
}

// Starts the draft from what is shown now, dropping any earlier one. The focus has to come after
// build(), which creates the field.
void GroupNoticePage::edit()
{
    m_text = m_group.notification;
    m_kept = m_group.settings.noticeImages;
    m_new.clear();
    m_editing = true;
    build();
    if (m_field)
        m_field->editor()->setFocus();
}

// The text is compared trimmed, as publish() sends it, so a space added at the end is no change.
// Kept pictures can only be removed, never reordered, so comparing addresses place by place is
// enough.
bool GroupNoticePage::dirty() const
{
    if (!m_editing)
        return false;
    const QList<NoticeImage> &shown = m_group.settings.noticeImages;
    // The size test also guards the loop below, which indexes both lists with the same i.
    if (m_text.trimmed() != m_group.notification.trimmed() || !m_new.isEmpty() || m_kept.size() != shown.size())
        return true;
    for (int i = 0; i < m_kept.size(); ++i)
        if (m_kept[i].url != shown[i].url)
            return true;
    return false;
}

// Cuts to 1000 UTF-16 units, so of 1200 the first 1000 stay. The field is written only if it
// differs, since setting it again would be needless; while reading there is no field and only
// m_text changes.
void GroupNoticePage::setText(const QString &text)
{
    m_text = text.left(kMaxText);
    if (m_field && m_field->text() != m_text)
        m_field->setText(m_text);
}

void GroupNoticePage::removeKept(int index)
{
    // publish() works on copies of the draft, so a removal during it would show something other
    // than what is being sent.
    if (m_busy || index < 0 || index >= m_kept.size())
        return;
    m_kept.removeAt(index);
    // The tiles' handlers hold their index, so they must be made anew: after removing 0 of three,
    // the tiles holding 1 and 2 have to become 0 and 1.
    build();
}

void GroupNoticePage::removeNew(int index)
{
    if (m_busy || index < 0 || index >= m_new.size())
        return;
    m_new.removeAt(index);
    build();
}

QCoro::Task<> GroupNoticePage::addPictures()
{
    if (m_busy)
        co_return;
    // The room limits what the picker offers; with nothing left it is not opened.
    const int room = noticePictureRoom(int(m_kept.size() + m_new.size()));
    if (room <= 0) {
        showCenterToast(this, L(QStringLiteral("最多 %s 张图片"), QString::number(kMaxPictures)));
        co_return;
    }
    CoGuard alive(this);
    QList<PickedFile> picked;
    if (m_in.pick)
        picked = co_await m_in.pick(room);
    else
        picked = co_await pickFromAlbum(this, room);
    if (!alive || picked.isEmpty())
        co_return;
    QList<PickedFile> accepted;
    for (const PickedFile &f : picked)
        if (isNoticePicture(f))
            accepted << f;
    // One refused file does not spoil the pick: the message is shown and the pictures among the
    // files are still added.
    if (accepted.size() < picked.size())
        showCenterToast(this, L(QStringLiteral("群公告只能加图片")));
    // Counted again because the draft may have changed during the wait. If two picks start with 7
    // held, each is offered 2; once the first has added its 2, the second gets room for 0.
    const int fits = noticePictureRoom(int(m_kept.size() + m_new.size()));
    m_new.append(accepted.mid(0, fits));
    build();
}

QCoro::Task<> GroupNoticePage::cancel()
{
    if (m_busy)
        co_return;
    CoGuard alive(this);
    // Only a changed draft is worth a question; an untouched one is left at once.
    if (dirty()) {
        const QString title = L(QStringLiteral("不保存了？"));
        const QString body = L(QStringLiteral("改动不会保留。"));
        const QString action = L(QStringLiteral("不保存"));
        const QString noLabel; // the kit's own "取消"
        const bool drop = co_await showJbConfirm(this, title, body, action, noLabel, true);
        if (!drop || !alive)
            co_return;
    }
    // The draft fields keep their values, which no longer count: dirty() is false outside editing
    // and edit() fills them anew.
    m_editing = false;
    build();
}

// False keeps the page open. With a changed draft, going back starts cancel(), which leads only to
// the reading view, so leaving takes a second step. During a publish the request is refused
// without a question; an unchanged draft lets the page go directly.
bool GroupNoticePage::willPop()
{
    if (!dirty() && !m_busy)
        return true;
    if (!m_busy)
        startDetached(cancel());
    return false;
}

QCoro::Task<> GroupNoticePage::publish()
{
    if (m_busy)
        co_return;
    CoGuard alive(this);
    const QString text = m_text.trimmed();
    // Nothing to save, so the editor closes without a request and without alerting the members.
    if (!dirty()) {
        m_editing = false;
        build();
        co_return;
    }
    // An empty draft that counts as changed means the existing notice is to be removed, which is
    // confirmed first.
    if (text.isEmpty() && m_kept.isEmpty() && m_new.isEmpty()) {
        const QString title = L(QStringLiteral("清空群公告"));
        const QString body = L(QStringLiteral("群里不会再显示这条公告。"));
        const QString action = L(QStringLiteral("清空"));
        const QString noLabel; // the kit's own "取消"
        const bool clear = co_await showJbConfirm(this, title, body, action, noLabel, true);
        if (!clear || !alive)
            co_return;
    }
    // Set before build(), which reads it to lock the field and disable the tiles and bar actions.
    m_busy = true;
    m_progress.clear();
    build();
    const std::shared_ptr<SocialApi> social = m_in.social;
    // The waits below work on these copies. `pictures` starts with the kept ones and the uploads
    // follow in pick order, which is the order the edit view showed.
    const QList<PickedFile> fresh = m_new;
    QList<NoticeImage> pictures = m_kept;
    try {
        for (int n = 0; n < fresh.size(); ++n) {
            m_progress = L(QStringLiteral("正在上传图片 %s/%s"), QString::number(n + 1), QString::number(fresh.size()));
            build();
            // Thrown instead of handled here, so that a missing upload or service ends in the same
            // message and clean-up as a failed request.
            if (!m_in.upload)
                throw ChatApiException(L(QStringLiteral("暂时连不上")));
            const NoticeImage uploaded = co_await m_in.upload(fresh[n]);
            if (!alive)
                co_return;
            // Uploads are collected only in this local list. If a later one fails, m_new is still
            // whole and the next attempt uploads every new picture again.
            pictures << uploaded;
        }
        if (!social)
            throw ChatApiException(L(QStringLiteral("暂时连不上")));
        const GroupRoom base = m_group;
        const GroupRoom saved = co_await social->setGroupNotice(base, pictures, text);
        if (!alive)
            co_return;
        // The service's answer replaces the shown notice and the reading view comes back before
        // onPublished is awaited. m_busy stays set until that is done, so willPop() holds the page
        // open meanwhile.
        m_group = saved;
        m_editing = false;
        build();
        if (m_in.onPublished)
            co_await m_in.onPublished(saved);
        if (alive)
            showCenterToast(this, saved.hasNotice() ? L(QStringLiteral("已发布，群成员都会收到提醒"))
                                                    : L(QStringLiteral("群公告已清空")));
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(this, e.message);
    } catch (const std::exception &) {
        if (alive)
            showCenterToast(this, L(QStringLiteral("暂时连不上")));
    }
    // Reached after success and failure alike. After a refused save m_editing is still true, so
    // this build() gives the draft back unlocked for another try.
    if (alive) {
        m_busy = false;
        m_progress.clear();
        build();
    }
}

void GroupNoticePage::envChanged(int changes)
{
    SettingsPage::envChanged(changes);
    // Labels are translated when they are built, so a new language needs a rebuild; the title
    // belongs to the page bar, which build() leaves alone. Typed text survives in m_text.
    if (changes & UiChangeLang) {
        pageBar()->setTitle(L(QStringLiteral("群公告")));
        build();
    }
}

QWidget *GroupNoticePage::initialFocus() { return m_field ? m_field->editor() : nullptr; }

void GroupNoticePage::setBarAction(QWidget *action)
{
    // Deleted later, not at once: the action being replaced may be the very one whose tap is
    // running, as when 编辑 calls edit() and that calls build(). Hiding takes it off the screen
    // right away.
    if (m_barAction) {
        m_barAction->hide();
        m_barAction->deleteLater();
    }
    m_barAction = action;
    pageBar()->setAction(action);
}

// Appends to m_tiles, so build() must have cleared it before. The edit view shows the kept
// pictures, then the new ones, then the add tile.
QWidget *GroupNoticePage::grid(bool editView)
{
    QPointer<GroupNoticePage> self = this;
    const bool idle = !m_busy;
    const QList<NoticeImage> &shown = editView ? m_kept : m_group.settings.noticeImages;
    for (int i = 0; i < shown.size(); ++i) {
        const QString name = L(QStringLiteral("图片")) + QLatin1Char(' ') + QString::number(i + 1);
        std::function<void()> open;
        if (!editView && m_in.view)
            open = [self, i] {
                if (self)
                    self->m_in.view(self->m_group.settings.noticeImages, i);
            };
        std::function<void()> remove;
        if (editView)
            remove = [self, i] {
                if (self)
                    self->removeKept(i);
            };
        // The flag also reaches the remove button. In the edit view it is therefore on although a
        // tap on the picture does nothing; in the reading view it needs a viewer to open.
        m_tiles << new NoticeTile(name, shown[i].url, {}, open, remove, idle && (editView || open));
    }
    if (editView) {
        for (int i = 0; i < m_new.size(); ++i) {
            // Numbers run on from the kept pictures: with 2 kept, the first new one is number 3.
            const QString name = L(QStringLiteral("图片")) + QLatin1Char(' ') + QString::number(m_kept.size() + i + 1);
            m_tiles << new NoticeTile(name, {}, m_new[i].bytes, {}, [self, i] {
                if (self)
                    self->removeNew(i);
            }, idle);
        }
        if (m_kept.size() + m_new.size() < kMaxPictures)
            m_tiles << new NoticeTile(L(QStringLiteral("选择图片")), {}, {}, [self] {
                if (self)
                    startDetached(self->addPictures());
            }, {}, idle);
    }
    return new NoticeGrid(m_tiles);
}

// Every branch ends in setBody() with a new column. The pointers to the former widgets are dropped
// first, and a null m_field is how setText() and initialFocus() know there is no editor.
void GroupNoticePage::build()
{
    QPointer<GroupNoticePage> self = this;
    m_tiles.clear();
    m_actions.clear();
    m_field = nullptr;
    auto *column = new FormColumn(640);
    column->setMargins(16, 12, 24);
    if (m_editing) {
        auto *bar = new MvView;
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *cancelAction = new BarText(L(QStringLiteral("取消")), [self] {
            if (self)
                startDetached(self->cancel());
        });
        auto *publishAction = new BarText(L(QStringLiteral("发布")), [self] {
            if (self)
                startDetached(self->publish());
        });
        cancelAction->setActive(!m_busy);
        publishAction->setActive(!m_busy);
        row->addWidget(cancelAction);
        row->addWidget(publishAction);
        m_actions << cancelAction << publishAction;
        setBarAction(bar);
        m_field = new ProfileField(QString(), L(QStringLiteral("写群公告…")), m_text, 12, kMaxText);
        m_field->setLocked(m_busy);
        // No label above the box: a screen reader names it after the page.
        m_field->editor()->setAccessibleName(L(QStringLiteral("群公告")));
        // Keeps m_text in step with typing without a rebuild, so the next build() can start its
        // new field from the same text.
        connect(m_field, &ProfileField::textChanged, this, [this](const QString &text) { m_text = text; });
        column->add(m_field);
        column->add(grid(true), 12);
        // While uploads run, their progress takes the place of the hint.
        const QString under = !m_progress.isEmpty()
                                  ? m_progress
                                  : L(QStringLiteral("最多 %s 张图片。发布后会在群里 @所有人，免打扰的成员也会收到提醒。"),
                                      QString::number(kMaxPictures));
        column->add(line(under, 13, 400, true), 10);
        setBody(new FormScroll(column));
        return;
    }
    if (m_in.canEdit && m_group.hasNotice()) {
        auto *editAction = new BarText(L(QStringLiteral("编辑")), [self] {
            if (self)
                self->edit();
        });
        m_actions << editAction;
        setBarAction(editAction);
    } else {
        // An empty view displaces the former action; otherwise the editor's buttons would stay in
        // the bar after leaving it.
        setBarAction(new MvView);
    }
    if (!m_group.hasNotice()) {
        column->setCentredVertically(true);
        column->add(line(L(QStringLiteral("还没有群公告")), 17, 600, false, Qt::AlignHCenter));
        column->add(line(m_in.canEdit ? L(QStringLiteral("写一条公告，发布后会在群里 @所有人"))
                                      : L(QStringLiteral("群主和管理员发布后会显示在这里")),
                         14, 400, true, Qt::AlignHCenter),
                    8);
        if (m_in.canEdit) {
            auto *write = new PageButton(L(QStringLiteral("写群公告")), PageButton::Look::filled, [self] {
                if (self)
                    self->edit();
            });
            m_actions << write;
            column->add(write, 20, FormColumn::Align::Centre);
        }
        setBody(new FormScroll(column));
        return;
    }
    const QString shownText = m_group.notification.trimmed();
    // A notice may consist of pictures alone, and then no empty line is added.
    if (!shownText.isEmpty()) {
        column->add(line(shownText, 15, 400, false));
    }
    if (!m_group.settings.noticeImages.isEmpty())
        column->add(grid(false), 12);
    // Without a name lookup the stored author value is shown as it is.
    const QString author = m_in.nameOf ? m_in.nameOf(m_group.notificationBy) : m_group.notificationBy;
    const QString stamp = noticeStamp(m_group.notificationAt, author, nowMs());
    if (!stamp.isEmpty())
        column->add(line(stamp, 13, 400, true), 12);
    setBody(new FormScroll(column));
}

} // namespace mv
