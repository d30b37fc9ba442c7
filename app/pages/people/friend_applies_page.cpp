/*
 * Shows friend requests in two tabs, those sent to the user and those the user sent, and answers
 * the incoming ones. Data flows from load() through showLoaded() into the members, and rebuild()
 * then shows the spinner, the error or the lists, which fillTab() updates by comparing rows and
 * rowOf() supplies with new ones. answer() marks a request by its key while the reply is under
 * way, then loads again. The timer, the constructor and answer() all call load(), which lets one
 * fetch run at a time.
 */
#include "pages/people/friend_applies_page.h"

#include "account/auth_widgets.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/people/page_button.h"
#include "pages/people/person_tile.h"
#include "pages/people/shown_greeting.h"
#include "services/mv_id.h"
#include "services/social_api.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/text_tools.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mv {

namespace {

constexpr int64_t kReloadMs = 8'000;

// One of the two tabs under the title bar: the label, accent with an indicator when chosen.
class TabButton : public MvPressable {
public:
    TabButton(const QString &label, std::function<void()> onTap) : MvPressable(std::move(onTap))
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(label);
        m_text.setText(label);
        m_text.setMaxLines(1);
        m_text.setAlignment(Qt::AlignHCenter);
        m_text.setFont(uiFont(15, 600));
    }
    void setChosen(bool chosen)
    {
        m_chosen = chosen;
        // The choice is otherwise shown by colour and a bar alone, so the description tells it to
        // screen readers.
        setAccessibleDescription(chosen ? L(QStringLiteral("已选")) : QString());
        update();
    }
    QSize sizeHint() const override { return QSize(dpi(120), dpi(44)); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (activatesPressable(event))
            tap();
        else
            MvPressable::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = Jb::darkOf(this);
        if (isHovered() || hasKeyboardFocus())
            p.fillRect(rect(), Jb::hoverWash(d));
        const QColor colour = m_chosen ? Jb::brand() : Jb::sub(d);
        const double w = width() - dp(16);
        const QSizeF ts = m_text.size(w);
        m_text.paint(p, QPointF(dp(8), (height() - ts.height()) / 2.0 - dp(1)), w, colour);
        if (m_chosen) {
            // The bar is 8 units wider than the label but keeps 16 units free in the tab: a 60
            // unit label in a 120 unit tab gets 68, and a label of 100 is held at 104.
            const double iw = std::min(ts.width() + dp(8), double(width()) - dp(16));
            p.fillRect(QRectF((width() - iw) / 2.0, height() - dp(3), iw, dp(3)), Jb::brand());
        }
    }

private:
    mutable TextBox m_text;
    bool m_chosen = false;
};

// The small progress ring of a request being answered.
class BusyRing : public MvView {
public:
    BusyRing() { setFixedSize(dpi(24), dpi(24)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Jb::accent(this), dp(2.4), Qt::SolidLine, Qt::RoundCap));
        const double m = dp(2.4);
        // Qt counts arc angles in sixteenths of a degree: the arc starts at 90 degrees, the top,
        // and runs 270 clockwise, which leaves the upper left quarter open. The inset keeps the
        // thick stroke inside the widget.
        p.drawArc(QRectF(rect()).adjusted(m, m, -m, -m), 90 * 16, -270 * 16);
    }
};

// An invalid colour, the default, means the secondary text colour of the current theme.
JbText *centred(const QString &text, QColor fixed = QColor())
{
    JbTextStyle s;
    s.size = 14;
    s.alignment = Qt::AlignHCenter;
    s.colour = [fixed](bool d) { return fixed.isValid() ? fixed : Jb::sub(d); };
    return new JbText(text, s);
}

} // namespace

// Identifies a request across reloads, for example "u1|u2|1700". The result is not part of it, so
// a request keeps its key once it is answered.
QString friendRequestKey(const FriendRequest &r)
{
    return r.fromUserID + QLatin1Char('|') + r.toUserID + QLatin1Char('|') + QString::number(r.createTime);
}

// 1 is accepted, -1 is refused and other values count as pending. A pending request to the user
// gets an empty text because its row shows buttons instead.
QString friendRequestStatus(const FriendRequest &r, bool sentToMe)
{
    if (r.handleResult == 1)
        return sentToMe ? L(QStringLiteral("已同意")) : L(QStringLiteral("对方已同意"));
    if (r.handleResult == -1)
        return sentToMe ? L(QStringLiteral("已拒绝")) : L(QStringLiteral("对方已拒绝"));
    return sentToMe ? QString() : L(QStringLiteral("等待验证"));
}

FriendAppliesPage::FriendAppliesPage(Inputs in, QWidget *parent) : MvPage(parent), m_in(std::move(in))
{
    setObjectName(QStringLiteral("friendAppliesPage"));
    setAccessibleName(L(QStringLiteral("新的朋友")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QPointer<FriendAppliesPage> self = this;
    m_bar = new PageBar(L(QStringLiteral("新的朋友")), [](bool d) { return Jb::page(d); }, [self] {
        if (self)
            self->close();
    });
    layout->addWidget(m_bar);
    m_tabs = new QWidget;
    auto *tabs = new QHBoxLayout(m_tabs);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    for (int i = 0; i < 2; ++i) {
        auto *b = new TabButton(i == 0 ? L(QStringLiteral("别人加我")) : L(QStringLiteral("我添加的")), [self, i] {
            if (self)
                self->setTab(i);
        });
        // rebuild() finds the tab buttons again by these names.
        b->setObjectName(QStringLiteral("tab%1").arg(i));
        tabs->addWidget(b);
    }
    layout->addWidget(m_tabs);
    m_body = new QStackedWidget;
    m_spinner = new QWidget;
    auto *spin = new QVBoxLayout(m_spinner);
    spin->addStretch();
    spin->addWidget(new BusyRing, 0, Qt::AlignHCenter);
    spin->addStretch();
    m_body->addWidget(m_spinner);
    m_errorText = centred(QString(), Jb::danger());
    auto *errorBox = new QWidget;
    auto *errorLayout = new QVBoxLayout(errorBox);
    errorLayout->setContentsMargins(dpi(24), 0, dpi(24), 0);
    errorLayout->addStretch();
    errorLayout->addWidget(m_errorText);
    errorLayout->addStretch();
    // The error box must stay second in the stack, since rebuild() selects it by index 1.
    m_body->addWidget(errorBox);
    for (int i = 0; i < 2; ++i) {
        m_lists[i] = new QScrollArea;
        m_lists[i]->setWidgetResizable(true);
        m_lists[i]->setFrameShape(QFrame::NoFrame);
        m_lists[i]->viewport()->setAutoFillBackground(false);
        m_lists[i]->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
        TabList &list = m_shown[i];
        list.content = new QWidget;
        auto *column = new QVBoxLayout(list.content);
        column->setContentsMargins(0, dpi(6), 0, dpi(16));
        column->setSpacing(0);
        // The text of an empty tab sits between two stretches; rows go in front of it.
        column->addStretch();
        list.empty = centred(i == 0 ? L(QStringLiteral("还没有人加你")) : L(QStringLiteral("还没有添加记录")));
        list.empty->hide();
        column->addWidget(list.empty);
        column->addStretch();
        m_lists[i]->setWidget(list.content);
        list.content->setAutoFillBackground(false); // the page paints its own colour under the rows
        m_body->addWidget(m_lists[i]);
    }
    layout->addWidget(m_body, 1);
    m_timer.setCallback([self] {
        if (self)
            startDetached(self->load());
    });
    m_timer.start(kReloadMs, true);
    rebuild();
    startDetached(load());
}

FriendAppliesPage::~FriendAppliesPage() { m_timer.stop(); }

// Filters the loaded requests and keeps their order. It reads the members, not the rows, so it
// also answers while the spinner or an error is on view.
QList<FriendRequest> FriendAppliesPage::tabRequests(int tab) const
{
    QList<FriendRequest> out;
    for (const FriendRequest &r : m_requests) {
        if (tab == 0 ? r.toUserID == m_in.userID : r.fromUserID == m_in.userID)
            out.append(r);
    }
    return out;
}

void FriendAppliesPage::setTab(int tab)
{
    // The value is used as an array index, so it is held in range: 5 becomes 1 and -2 becomes 0.
    m_tab = std::clamp(tab, 0, 1);
    rebuild();
}

// Fetches the requests and the faces of the people in them. A call during a running fetch just
// leaves a mark, and however many such calls come, one more load follows.
QCoro::Task<> FriendAppliesPage::load()
{
    if (m_fetching) {
        m_again = true;
        co_return;
    }
    m_fetching = true;
    // Cleared at the start, so that just the calls made during this fetch ask for another.
    m_again = false;
    CoGuard alive(this);
    // Service and user ID are copied so that the code up to the test of the guard does not read
    // the page, which may be destroyed during either wait.
    std::shared_ptr<SocialApi> api = m_in.api;
    const QString me = m_in.userID;
    try {
        const QList<FriendRequest> history = co_await api->friendHistory();
        QStringList ids;
        QSet<QString> listed;
        for (const FriendRequest &r : history) {
            for (const QString &id : {r.fromUserID, r.toUserID}) {
                // The set drops repeated IDs and the list keeps the order of first mention. The
                // user's own ID is left out because a row shows the other person's face.
                if (!id.isEmpty() && id != me && !listed.contains(id)) {
                    listed.insert(id);
                    ids.append(id);
                }
            }
        }
        QHash<QString, QString> faces;
        if (!ids.isEmpty()) {
            try {
                const QList<Person> people = co_await api->findUsers(ids);
                for (const Person &p : people) {
                    if (!p.faceURL.isEmpty())
                        faces.insert(p.userID, p.faceURL);
                }
            } catch (const ChatApiException &) {
                // The rows use the faces the requests carry.
            }
        }
        if (!alive)
            co_return;
        // The mark is taken back before the follow-up load below; otherwise that call would see a
        // running fetch and return at once.
        m_fetching = false;
        showLoaded(history, std::move(faces));
    } catch (const ChatApiException &e) {
        if (!alive)
            co_return;
        m_fetching = false;
        m_loading = false;
        // The requests loaded earlier are kept under the error, and the next successful load
        // clears it.
        m_error = e.message;
        rebuild();
    }
    if (m_again)
        co_await load();
}

// An unchanged answer must still be drawn when the spinner or an error is on view, so the shortcut
// below also requires that neither is.
void FriendAppliesPage::showLoaded(QList<FriendRequest> history, QHash<QString, QString> faces)
{
    // The same answer as shown (the usual reload): nothing to do. The rows follow the
    // answers being sent and the chosen tab on their own.
    if (!m_loading && !m_error && history == m_requests && faces == m_faces)
        return;
    m_requests = std::move(history);
    m_faces = std::move(faces);
    m_loading = false;
    m_error.reset();
    rebuild();
}

// Sends one answer, with a question first when refusing. The request is taken by value because the
// row that started this may be deleted during a wait.
QCoro::Task<> FriendAppliesPage::answer(FriendRequest request, bool accept)
{
    const QString key = friendRequestKey(request);
    if (m_answering.contains(key) || !m_in.respond)
        co_return;
    CoGuard alive(this);
    bool block = false;
    if (!accept) {
        if (!m_in.askRefuse)
            co_return;
        // No choice means the user cancelled; otherwise the value says whether to block the sender
        // as well.
        const std::optional<bool> choice = co_await m_in.askRefuse(this, request.title());
        if (!alive || !choice)
            co_return;
        block = *choice;
    }
    // Checked again because the same request may have been answered from another tap while the
    // question was open.
    if (m_answering.contains(key))
        co_return;
    // With the key in the set, rebuild() swaps the two buttons of the row for a ring, which
    // prevents a second tap.
    m_answering.insert(key);
    rebuild();
    bool took = false;
    try {
        took = co_await m_in.respond(request, accept, block, false);
    } catch (const std::exception &) {
        // The home controller told the user; the buttons come back.
        if (alive) {
            m_answering.remove(key);
            rebuild();
        }
        co_return;
    }
    if (!alive)
        co_return;
    m_answering.remove(key);
    // The result is entered locally so that the row changes before the reload completes. The
    // search goes by key because a timed reload may have replaced the list during the wait.
    // Without a taken answer the list stays as it is, and the load below brings the server's
    // state.
    if (took) {
        for (FriendRequest &r : m_requests) {
            if (friendRequestKey(r) == key) {
                FriendRequest answered = r;
                answered.handleResult = accept ? 1 : -1;
                r = answered;
            }
        }
    }
    rebuild();
    co_await load();
}

// Builds a new tile for one request, seen from the side of the tab: the other person is the sender
// in the first tab and the receiver in the second. It also registers the buttons it creates under
// the request's key.
QWidget *FriendAppliesPage::rowOf(const FriendRequest &r, bool toMe)
{
    ++m_rowsBuilt;
    const QString otherID = toMe ? r.fromUserID : r.toUserID;
    const QString title = toMe ? r.title()
                               : (r.toNickname.trimmed().isEmpty() ? r.toPublicID() : r.toNickname.trimmed());
    QStringList lines;
    lines << QStringLiteral("ID ") + (toMe ? mvPublicId(r.fromCustomID, r.fromUserID) : mvPublicId(r.toCustomID, r.toUserID));
    if (!r.message.trimmed().isEmpty())
        lines << shownGreeting(r.message);
    const bool pendingToMe = toMe && r.handleResult != 1 && r.handleResult != -1;
    if (!pendingToMe)
        lines << friendRequestStatus(r, toMe);
    PersonTileInputs tile;
    tile.title = title;
    // Each part gets its own line: an outgoing request with a greeting has the ID, the greeting
    // and the status, while a pending incoming one has no status line.
    tile.subtitle = lines.join(QLatin1Char('\n'));
    // A face fetched by load() wins over the one the request carries.
    tile.face = m_faces.value(otherID, toMe ? r.fromFaceURL : r.toFaceURL);
    const QString key = friendRequestKey(r);
    if (pendingToMe) {
        if (m_answering.contains(key)) {
            tile.trailing = new BusyRing;
        } else {
            auto *box = new QWidget;
            auto *l = new QHBoxLayout(box);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(dpi(6));
            const QPointer<FriendAppliesPage> self = this;
            // The callbacks hold a copy of the request, since the list it came from is replaced by
            // later loads.
            auto *refuse = new AuthTextButton(L(QStringLiteral("拒绝")), [self, r] {
                if (self)
                    startDetached(self->answer(r, false));
            });
            auto *accept = new PageButton(L(QStringLiteral("同意")), PageButton::Look::filled, [self, r] {
                if (self)
                    startDetached(self->answer(r, true));
            });
            accept->setFixedSize(std::max(dpi(64), accept->fittingWidth()), dpi(34));
            l->addWidget(refuse);
            l->addWidget(accept);
            m_accept.insert(key, accept);
            m_refuse.insert(key, refuse);
            tile.trailing = box;
        }
    }
    return new PersonTile(tile);
}

// Brings one tab in line with the requests while reusing unchanged rows, so a reload does not
// rebuild widgets needlessly. The steps are: describe the wanted rows, match them to the old ones,
// discard the rest, then order the layout.
void FriendAppliesPage::fillTab(int tab)
{
    TabList &list = m_shown[tab];
    const bool toMe = tab == 0;
    // What the tab shows now, row by row; a repeated key is told apart by its count.
    QList<ShownRow> now;
    QHash<QString, int> seen;
    for (const FriendRequest &r : m_requests) {
        if (toMe ? r.toUserID != m_in.userID : r.fromUserID != m_in.userID)
            continue;
        const QString key = friendRequestKey(r);
        const int n = seen[key]++;
        ShownRow row;
        // The first row with key K keeps K, the second becomes "K#1" and the third "K#2".
        row.key = n == 0 ? key : key + QLatin1Char('#') + QString::number(n);
        row.request = r;
        row.face = m_faces.value(toMe ? r.fromUserID : r.toUserID);
        row.answering = m_answering.contains(key);
        now.append(row);
    }
    // The built flag matters for a tab that starts without requests: old and new rows are both
    // empty then, and returning here would leave the empty text hidden.
    if (list.built && list.rows == now)
        return;
    list.built = true;
    // Keep the rows whose request, face and state are the same; build the others.
    QHash<QString, QWidget *> kept;
    for (const ShownRow &old : list.rows)
        kept.insert(old.key, old.widget);
    // These pointers lead into list.rows, which must therefore stay unchanged until the last line
    // of the method.
    QHash<QString, const ShownRow *> before;
    for (const ShownRow &old : list.rows)
        before.insert(old.key, &old);
    for (ShownRow &row : now) {
        const ShownRow *old = before.value(row.key);
        if (old && *old == row) {
            row.widget = old->widget;
            kept.remove(row.key);
        } else {
            row.widget = rowOf(row.request, toMe);
        }
    }
    // What is left of the old rows goes; a row may be the sender of the tap that got
    // here, so it is deleted once the event is over.
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        const QString key = it.key().section(QLatin1Char('#'), 0, 0);
        // rowOf() may already have stored the buttons of a replacement row under this key. The
        // entries go just when the button lies inside the discarded row: a row that turned into a
        // ring loses them, while one whose buttons came back keeps the new ones.
        if (m_accept.value(key) && it.value()->isAncestorOf(m_accept.value(key))) {
            m_accept.remove(key);
            m_refuse.remove(key);
        }
        // Deletion waits for the event loop, so the row is hidden now to vanish at once.
        it.value()->hide();
        it.value()->deleteLater();
    }
    auto *column = static_cast<QVBoxLayout *>(list.content->layout());
    // The rows stand in front of the empty text's stretches, in list order; a row already
    // in its place stays where it is.
    for (int i = 0; i < now.size(); ++i) {
        QWidget *w = now[i].widget;
        // Positions before i are settled, so a row found elsewhere lies further down and taking it
        // out does not shift them. With A, B shown and C, A, B wanted, C is inserted at 0, after
        // which A and B already stand at 1 and 2.
        const int at = column->indexOf(w);
        if (at == i)
            continue;
        if (at >= 0)
            delete column->takeAt(at); // the layout's slot, not the row
        column->insertWidget(i, w);
    }
    // Drop from the layout whatever else stands in front of the stretches.
    while (column->count() > now.size() + 3) {
        QLayoutItem *item = column->takeAt(now.size());
        delete item;
    }
    list.empty->setVisible(now.isEmpty());
    list.rows = std::move(now);
}

// Chooses what the page shows: loading comes before an error and an error before the lists. In the
// first two cases the rows are left untouched.
void FriendAppliesPage::rebuild()
{
    for (int i = 0; i < 2; ++i) {
        if (auto *b = m_tabs->findChild<TabButton *>(QStringLiteral("tab%1").arg(i)))
            b->setChosen(i == m_tab);
    }
    if (m_loading) {
        m_body->setCurrentWidget(m_spinner);
        return;
    }
    if (m_error) {
        m_errorText->setText(*m_error);
        m_body->setCurrentIndex(1);
        return;
    }
    // Both tabs are filled, including the hidden one, so the row lookups work for either tab.
    fillTab(0);
    fillTab(1);
    m_body->setCurrentWidget(m_lists[m_tab]);
}

// Reads title and subtitle from the tiles themselves, so it returns what is displayed and not what
// the requests would give.
QList<QPair<QString, QString>> FriendAppliesPage::shownRows(int tab) const
{
    QList<QPair<QString, QString>> out;
    for (const ShownRow &row : m_shown[std::clamp(tab, 0, 1)].rows) {
        if (const auto *t = qobject_cast<const PersonTile *>(row.widget))
            out.append({t->title(), t->subtitle()});
    }
    return out;
}

// A repeated request needs its numbered key here, such as "K#1"; an unknown key gives null.
QWidget *FriendAppliesPage::rowWidget(int tab, const QString &key) const
{
    for (const ShownRow &row : m_shown[std::clamp(tab, 0, 1)].rows) {
        if (row.key == key)
            return row.widget;
    }
    return nullptr;
}

// Takes the plain key without a number. A request whose row has no buttons, because it is settled
// or being answered, gives null.
QWidget *FriendAppliesPage::acceptButton(const QString &key) const { return m_accept.value(key); }
QWidget *FriendAppliesPage::refuseButton(const QString &key) const { return m_refuse.value(key); }

void FriendAppliesPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
