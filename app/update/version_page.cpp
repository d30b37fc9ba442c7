/*
 * Builds the page that shows the running version, any update on offer, contact and legal links,
 * the state of the accepted terms and a change log. build() creates the whole scrolled column and
 * stores pointers to the parts that change, and syncOffer(), syncTerms() and syncCheck() fill
 * those from the update service, the terms gate and m_checking. A language change runs build()
 * again, so state that must survive belongs in the page, not in the rows. Tapping the check row
 * runs check(), which asks the service, reports with a toast or a question, and may go on to
 * open(). The service and the gate are held by reference.
 */
#include "update/version_page.h"

#include "bridge/file_exchange.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/lang.h"
#include "ui/kit/form_column.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/toolkit/motion.h"
#include "update/app_update.h"
#include "update/terms_gate.h"
#include "update/update_bar.h"
#include "zindle/build_settings.h"

#include <QDateTime>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVariantAnimation>

#include <cmath>

namespace mv {

namespace {

QColor orange() { return QColor(0xF57C00); }

JbTextStyle textStyle(double size, int weight, std::function<QColor(bool)> colour, Qt::Alignment align,
                      double lineHeight = kJbNaturalLine)
{
    JbTextStyle s;
    s.size = size;
    s.weight = weight;
    s.colour = std::move(colour);
    s.alignment = align;
    s.lineHeight = lineHeight;
    return s;
}

// Colours are passed as functions of the dark flag, so one text style serves both themes.
auto subColour = [](bool d) { return Jb::sub(d); };
auto inkColour = [](bool d) { return Jb::ink(d); };

// The page's app bar: the title, with a back button while there is a page to go back to.
class VersionPageBar : public MvView {
public:
    explicit VersionPageBar(QWidget *parent = nullptr) : MvView(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_title.setMaxLines(1);
        m_back = new JbRoundButton(JbIcon::ChevronLeft, [this] {
            // Runs a copy, because going back may replace m_onBack or destroy the bar while the
            // function is still running.
            if (auto back = m_onBack)
                back();
        }, this);
        m_back->hide();
        // Sets fonts, texts and the button's place for the first time. It uses m_back, so the
        // button must exist by now.
        envChanged(UiChangeLang | UiChangeScale);
    }
    void setBack(std::function<void()> back)
    {
        // The button is visible exactly while there is an action, so passing an empty function
        // removes it.
        m_onBack = std::move(back);
        m_back->setVisible(bool(m_onBack));
        update();
    }
    bool hasBack() const { return bool(m_onBack); }
    MvPressable *backButton() const { return m_back; }
    QSize sizeHint() const override { return QSize(dpi(360), dpi(56)); }

protected:
    void envChanged(int) override
    {
        m_title.setFont(uiFont(18, 600));
        m_title.setText(L(QStringLiteral("版本信息")));
        m_back->setLabel(L(QStringLiteral("返回")));
        // The button's place depends on the scale, which may be what changed. The handler ignores
        // its event, so null will do.
        resizeEvent(nullptr);
    }
    // Centred in the bar's height: at scale 1 and 56 high it is a 40 square at (8, 8).
    QRectF backRect() const { return QRectF(dp(8), (height() - dp(40)) / 2, dp(40), dp(40)); }
    void resizeEvent(QResizeEvent *) override { m_back->setGeometry(backRect().toRect()); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        p.fillRect(rect(), Jb::surface(d));
        // The title starts at 20 on its own, or 8 after the back button, which is 8 + 40 + 8 = 56
        // at scale 1.
        double x = dp(20);
        if (m_onBack)
            x = backRect().right() + dp(8);
        m_title.paint(p, QPointF(x, (height() - m_title.lineBox()) / 2), std::max(0.0, width() - x - dp(20)),
                      Jb::ink(d));
        // A line one pixel high on the bar's last row.
        p.fillRect(QRectF(0, height() - 1, width(), 1), Jb::alpha(Jb::line(d), 0.6));
    }

private:
    TextBox m_title;
    std::function<void()> m_onBack;
    JbRoundButton *m_back = nullptr;
};

// A change-log note: "·  " and the translated note, wrapped lines hanging under the
// note's first letter.
class NoteLine : public MvView {
public:
    explicit NoteLine(const QString &note, QWidget *parent = nullptr) : MvView(parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        m_bullet.setLineHeight(1.45);
        m_text.setLineHeight(1.45);
        m_bullet.setText(QStringLiteral("·  "));
        // Translated once, here. envChanged renews just the fonts, which is enough because the
        // page creates new notes when the language changes.
        m_text.setText(L(note));
        envChanged(UiChangeScale);
    }
    QString text() const { return m_bullet.text() + m_text.text(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The text wraps beside the bullet, so the bullet's width comes off first: with a bullet
        // 12 wide, a line of 320 wraps at 308. paintEvent uses the same width, and the floor of 1
        // keeps it positive on a very narrow line.
        return int(std::ceil(m_text.size(std::max(1.0, width - indent())).height()));
    }
    QSize sizeHint() const override { return QSize(dpi(320), heightForWidth(dpi(320))); }

protected:
    void envChanged(int) override
    {
        m_bullet.setFont(uiFont(14));
        m_text.setFont(uiFont(14));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = Jb::sub(dark());
        m_bullet.paint(p, QPointF(0, 0), indent(), c);
        m_text.paint(p, QPointF(indent(), 0), std::max(1.0, width() - indent()), c);
    }

private:
    // Measured from the bullet's own text, spaces included, so the hanging indent follows the font
    // and the scale.
    double indent() const { return const_cast<TextBox &>(m_bullet).naturalWidth(); }
    mutable TextBox m_bullet;
    mutable TextBox m_text;
};

// Pads with a zero on the left: 7 gives 07 and 12 stays 12.
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

// The entries are shown in this order, so a new version goes on top. Versions are stored without
// the leading Z, which build() adds, and notes are kept untranslated because NoteLine passes them
// through L(). The list is made on the first call and lives until the program ends, so the
// reference stays valid.
const std::vector<ChangeLogEntry> &shownChangeLog()
{
    static const std::vector<ChangeLogEntry> log{
        {QStringLiteral("1.1.50"),
         {QStringLiteral("「谁看过」弹窗重新设计：带关闭按钮，按看的先后排列，并显示每个人几点看的"),
          QStringLiteral("群主和管理员可在 群资料 → 权限 里设置「谁看过最多显示」（全部、最先看的 10／30／50 人）和「群人数超过多少不显示谁看过」")}},
        {QStringLiteral("1.1.49"),
         {QStringLiteral("设置 → 外观 新增聊天外观：可以选自己的气泡颜色、气泡圆角和聊天背景（也能用自己的图片）"),
          QStringLiteral("浅色模式下自己的气泡改为实心蓝色，和背景一眼分开")}},
        {QStringLiteral("1.1.48"),
         {QStringLiteral("长按消息后，可以在消息上再长按，选择部分文字复制（时间不会被选中）"),
          QStringLiteral("电脑版可以直接用鼠标拖动选择消息文字")}},
    };
    return log;
}

// --- VersionInfoRow -----------------------------------------------------------------------------------

VersionInfoRow::VersionInfoRow(QWidget *parent) : JbPressable({}, parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_title.setMaxLines(1);
    m_title.setLineHeight(1.25);
    // A longer subtitle wraps once, and heightForWidth counts the second line.
    m_subtitle.setMaxLines(2);
    m_subtitle.setLineHeight(1.3);
    m_value.setMaxLines(1);
    m_value.setLineHeight(1.25);
    m_value.setAlignment(Qt::AlignRight);
    envChanged(UiChangeScale);
}

// Renews fonts alone. The texts belong to the page, which sets them again when it rebuilds its
// rows.
void VersionInfoRow::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang)) {
        m_title.setFont(uiFont(16));
        m_subtitle.setFont(uiFont(13));
        m_value.setFont(uiFont(15));
    }
}

void VersionInfoRow::setTitle(const QString &title)
{
    m_title.setText(title);
    setLabel(title);
    update();
}

// The row's height depends on the subtitle, so the layout is asked to measure again. An empty
// colour function makes paintEvent fall back to the secondary colour, which also drops a colour
// set earlier.
void VersionInfoRow::setSubtitle(const QString &subtitle, std::function<QColor(bool)> colour)
{
    m_subtitle.setText(subtitle);
    m_subColour = std::move(colour);
    updateGeometry();
    update();
}

void VersionInfoRow::setTrailing(Trailing trailing, const QString &value)
{
    m_trailing = trailing;
    // Text left over from an earlier Value is cleared for the other kinds.
    m_value.setText(trailing == Trailing::Value ? value : QString());
    spin(trailing == Trailing::Busy);
    update();
}

void VersionInfoRow::spin(bool on)
{
    if (!on) {
        if (m_spin)
            m_spin->stop();
        // Back to the start angle, so the arc does not keep the position where it stopped.
        m_turn = 0;
        return;
    }
    if (!motionEnabled() || m_spin)
        return;
    // Runs from 0 to 1 in 900 ms and repeats until stopped; m_turn is the fraction of a full turn
    // that paintEvent draws.
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(900);
    anim->setLoopCount(-1);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_turn = v.toDouble();
        update();
    });
    m_spin = anim;
    anim->start();
}

namespace {
constexpr double kPadL = 16, kPadR = 12, kPadV = 10;
}

// Measures the subtitle in the width left beside the trailing part. At scale 1, a row 360 wide
// with an icon leaves 360 - 16 - 12 - 22 - 10 = 300. A title 20 high over a subtitle 17 high gives
// 20 + 2 + 17 + 20 = 59, while the title alone gives 40 and is raised to the minimum of 52.
int VersionInfoRow::heightForWidth(int width) const
{
    double trailingW = dp(22);
    // A long value may take at most 40% of the row, 144 of 360, so that the title keeps its room.
    // paintEvent applies the same limit.
    if (m_trailing == Trailing::Value)
        trailingW = std::min(const_cast<TextBox &>(m_value).naturalWidth() + 1, width * 0.4);
    const double textW = std::max(dp(40), width - dp(kPadL) - dp(kPadR) - trailingW - dp(10));
    double h = m_title.lineBox();
    if (!m_subtitle.text().isEmpty())
        h += dp(2) + const_cast<TextBox &>(m_subtitle).size(textW).height();
    return std::max(dpi(52), int(std::ceil(h + 2 * dp(kPadV))));
}

QSize VersionInfoRow::sizeHint() const { return QSize(dpi(360), heightForWidth(dpi(360))); }

void VersionInfoRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    ink().paint(p, inheritedClip(this), d);

    double trailingW = dp(22);
    if (m_trailing == Trailing::Value)
        trailingW = std::min(m_value.naturalWidth() + 1, width() * 0.4);
    if (m_trailing == Trailing::None)
        trailingW = 0;
    const double xr = width() - dp(kPadR);
    // Without a trailing part the gap of 10 goes too and the text reaches the right pad. The floor
    // of 40 holds on very narrow rows.
    const double textW = std::max(dp(40), xr - dp(kPadL) - trailingW - (trailingW > 0 ? dp(10) : 0));
    double textH = m_title.lineBox();
    double subH = 0;
    if (!m_subtitle.text().isEmpty()) {
        subH = m_subtitle.size(textW).height();
        textH += dp(2) + subH;
    }
    // Title, gap and subtitle are centred as one block, so a row without a subtitle has its title
    // in the middle.
    const double top = (height() - textH) / 2;
    m_title.paint(p, QPointF(dp(kPadL), top), textW, Jb::ink(d));
    if (!m_subtitle.text().isEmpty()) {
        const QColor sc = m_subColour ? m_subColour(d) : Jb::sub(d);
        m_subtitle.paint(p, QPointF(dp(kPadL), top + m_title.lineBox() + dp(2)), textW, sc);
    }

    const double cy = height() / 2.0;
    switch (m_trailing) {
    case Trailing::None:
        break;
    case Trailing::OpenIcon:
        paintShellGlyph(p, ShellGlyph::OpenInNew, QRectF(xr - dp(20), cy - dp(10), dp(20), dp(20)), Jb::faint(d));
        break;
    case Trailing::Chevron:
        paintJbIcon(p, JbIcon::ChevronRight, QRectF(xr - dp(22), cy - dp(11), dp(22), dp(22)), Jb::faint(d));
        break;
    case Trailing::Value:
        // The box ends at the right pad, and with right alignment a short value ends there too.
        m_value.paint(p, QPointF(xr - trailingW, cy - m_value.lineBox() / 2), trailingW, Jb::sub(d));
        break;
    case Trailing::Busy: {
        const double s = dp(18);
        // The 18 wide ring stands 2 in from the right pad, so it fits the 22 reserved for the
        // trailing part.
        const QRectF box(xr - dp(2) - s, cy - s / 2, s, s);
        const double pen = dp(2);
        p.setPen(QPen(Jb::alpha(Jb::brand(), 0.18), pen));
        p.setBrush(Qt::NoBrush);
        // Drawn half a pen width further in, so the stroke stays inside the box; the moving arc
        // below uses the same rectangle and covers the ring exactly.
        p.drawEllipse(box.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
        p.setPen(QPen(Jb::brand(), pen, Qt::SolidLine, Qt::RoundCap));
        // Qt counts sixteenths of a degree, counterclockwise from three o'clock. A turn of 0
        // starts at 90, the top, and 0.25 starts at 0, the right side, so the arc runs clockwise.
        // The negative span makes it 100 degrees long in that direction. While no animation runs,
        // m_turn is 0 and the arc stands still.
        const int start = int((90 - m_turn * 360) * 16);
        p.drawArc(box.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), start, -100 * 16);
        break;
    }
    }
}

// --- VersionPage ----------------------------------------------------------------------------------------

VersionPage::VersionPage(AppUpdate &updates, TermsGate &terms, const QString &userID, const QString &nickname,
                         QWidget *parent)
    : MvPage(parent), m_updates(updates), m_gate(terms), m_userID(userID), m_nickname(nickname)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_bar = new VersionPageBar(this);
    // Needs m_bar, because it ends by laying out the page. The observers are attached after it,
    // when the widgets they update exist.
    build();
    m_updates.info().observe([this](const auto &) { syncOffer(); }, this);
    connect(&m_gate, &TermsGate::changed, this, [this] { syncTerms(); });
}

// Makes a mail link whose subject tells support who is writing. A nickname Ann with ID 42 gives
// the subject Ann (42), which ends the link as ?subject=Ann%20(42). With one of the two blank the
// other stands alone, and with both blank the link has no subject. Trimming makes a name of spaces
// count as blank.
QString VersionPage::supportMail(const QString &userID, const QString &nickname)
{
    const QString id = userID.trimmed();
    const QString name = nickname.trimmed();
    QString subject;
    if (!name.isEmpty() && !id.isEmpty())
        subject = name + QStringLiteral(" (") + id + QLatin1Char(')');
    else if (!name.isEmpty())
        subject = name;
    else
        subject = id;
    const QString address = QStringLiteral("mailto:") + QString::fromUtf8(zindle::build::kSupportEmail);
    if (subject.isEmpty())
        return address;
    // As a URI component: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
    return address + QStringLiteral("?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject, "!*'()"));
}

QString VersionPage::termsAgreement(const TermsGate &gate)
{
    // Both parts are needed for the sentence, so a version whose time is unknown also reads as not
    // confirmed.
    if (gate.acceptedAt() < 1 || gate.acceptedVersion().isEmpty())
        return L(QStringLiteral("这台设备还没有确认过协议"));
    // The day is taken in the device's local time zone. The date is put together by hand so that
    // its form does not follow the system's locale; month 3 and day 5 end it in 03-05.
    const QDate day = QDateTime::fromMSecsSinceEpoch(gate.acceptedAt()).date();
    const QString date = QString::number(day.year()) + QLatin1Char('-') + twoDigits(day.month()) + QLatin1Char('-') +
                         twoDigits(day.day());
    return L(QStringLiteral("%s 已同意 %s 版"), date, gate.acceptedVersion());
}

QString VersionPage::serviceLine()
{
    QString host;
    const QString root = Endpoints::apiRoot();
    // A root without a scheme, such as host/api, parses as a path with an empty host. That case
    // and an empty root both fall through to Endpoints::host().
    if (!root.isEmpty())
        host = QUrl(root).host();
    if (host.isEmpty())
        host = Endpoints::host();
    return L(QStringLiteral("测试服务")) + QStringLiteral(" · ") + host;
}

void VersionPage::build()
{
    // On a rebuild the old column lives until control returns to the event loop, so it is hidden
    // now to keep it from showing with the new one. The row pointers still lead to the old widgets
    // until they are assigned below.
    if (m_scroll) {
        m_scroll->hide();
        m_scroll->deleteLater();
    }
    const Qt::Alignment centre = Qt::AlignHCenter;
    auto *column = new FormColumn(100000);
    column->setMargins(0, 28, 24);
    column->add(new JbText(QStringLiteral("Zindle ") + L(QStringLiteral("测试")), textStyle(28, 700, inkColour, centre)));
    column->add(new JbText(mvBuildVersion(), textStyle(15, 400, subColour, centre)), 4);
    column->add(new JbText(serviceLine(), textStyle(13, 400, [](bool) { return orange(); }, centre)), 6);

    // Created without a parent, so with an offer already present the bar does not show itself at
    // once but appears with the column that takes it in.
    column->add(new AppUpdateBar(m_updates, QMarginsF(16, 18, 16, 6)), 0);
    m_offerLine = new JbText(QString(), textStyle(13, 400, subColour, centre));
    column->add(m_offerLine, 0);

    const QString site = Endpoints::site();
    m_website = new VersionInfoRow;
    m_website->setTitle(L(QStringLiteral("访问官网")));
    m_website->setSubtitle(Endpoints::page(QStringLiteral("/")));
    m_website->setTrailing(VersionInfoRow::Trailing::OpenIcon);
    // The address is asked for again at the tap, while the subtitle keeps the text from the time
    // of building.
    m_website->setOnTap([] { bridgeOpenUrl(Endpoints::page(QStringLiteral("/"))); });
    m_support = new VersionInfoRow;
    m_support->setTitle(L(QStringLiteral("官方客服")));
    m_support->setSubtitle(QString::fromUtf8(zindle::build::kSupportEmail), [](bool d) { return Jb::accent(d); });
    m_support->setTrailing(VersionInfoRow::Trailing::Chevron);
    // The link is made at the tap from the ID and nickname that the page was given when it was
    // created.
    m_support->setOnTap([this] { bridgeOpenUrl(supportMail(m_userID, m_nickname)); });
    m_help = new VersionInfoRow;
    m_help->setTitle(L(QStringLiteral("技术支持")));
    m_help->setSubtitle(site + QStringLiteral("/support"));
    m_help->setTrailing(VersionInfoRow::Trailing::OpenIcon);
    m_help->setOnTap([] { bridgeOpenUrl(Endpoints::page(QStringLiteral("/support"))); });
    column->add(new JbGroup({m_website, m_support, m_help}), 12);

    // Gets no tap action; its subtitle and value come from syncTerms().
    m_termsVersion = new VersionInfoRow;
    m_termsVersion->setTitle(L(QStringLiteral("协议版本")));
    m_terms = new VersionInfoRow;
    m_terms->setTitle(L(QStringLiteral("用户协议")));
    // The subtitle is for reading. The tap goes through openLegalPage, which adds the interface
    // language to the address.
    m_terms->setSubtitle(site + QStringLiteral("/terms"));
    m_terms->setTrailing(VersionInfoRow::Trailing::OpenIcon);
    m_terms->setOnTap([] { openLegalPage(QStringLiteral("terms")); });
    m_privacy = new VersionInfoRow;
    m_privacy->setTitle(L(QStringLiteral("隐私政策")));
    m_privacy->setSubtitle(site + QStringLiteral("/privacy"));
    m_privacy->setTrailing(VersionInfoRow::Trailing::OpenIcon);
    m_privacy->setOnTap([] { openLegalPage(QStringLiteral("privacy")); });
    column->add(new JbGroup({m_termsVersion, m_terms, m_privacy}), 6);

    // Title, trailing part and tap action all come from syncCheck().
    m_check = new VersionInfoRow;
    column->add(new JbGroup({m_check}), 6);

    // The change log, indented like the rows' texts.
    auto *log = new FormColumn(100000);
    log->setMargins(26, 0, 0);
    log->add(new JbText(L(QStringLiteral("更新日志")), textStyle(16, 700, subColour, Qt::AlignLeft)));
    // Each entry is a heading such as Z1.1.50 followed by its notes, one line widget per note.
    for (const ChangeLogEntry &entry : shownChangeLog()) {
        log->add(new JbText(QStringLiteral("Z") + entry.version, textStyle(16, 700, inkColour, Qt::AlignLeft)), 14);
        for (const QString &note : entry.notes)
            log->add(new NoteLine(note), 4);
        log->add(new JbGap(8), 0);
    }
    column->add(log, 22);
    column->add(new JbGap(24), 0);
    m_scroll = new FormScroll(column, this);
    m_scroll->show();
    // The new rows are still blank, so all three run once here. A rebuild in the middle of a check
    // shows the busy row again, because m_checking belongs to the page.
    syncOffer();
    syncTerms();
    syncCheck();
    // A rebuild brings no resize event, so the new scroll area is given its place by hand; the
    // handler does not use its argument.
    resizeEvent(nullptr);
}

void VersionPage::syncOffer()
{
    const std::optional<AppUpdateInfo> offer = m_updates.info().value();
    if (!m_offerLine)
        return;
    // Hidden as well as emptied without an offer, so it takes no room and offerLine() can tell the
    // two states apart.
    m_offerLine->setText(offer ? L(QStringLiteral("最新版本：%s"), offer->version) : QString());
    m_offerLine->setVisible(bool(offer));
}

QString VersionPage::offerLine() const
{
    // isHidden() asks whether the line itself was hidden. isVisible() would also be false while
    // the page is not on the screen yet, and an offer would be missed.
    return m_offerLine && !m_offerLine->isHidden() ? m_offerLine->text() : QString();
}

void VersionPage::syncTerms()
{
    const QString latest = m_gate.latest();
    m_termsVersion->setSubtitle(termsAgreement(m_gate));
    // A dash stands in while the current version is not known.
    m_termsVersion->setTrailing(VersionInfoRow::Trailing::Value, latest.isEmpty() ? QStringLiteral("—") : latest);
}

// Must follow each change of m_checking. The tap action is taken away during a check, and check()
// tests the flag again itself.
void VersionPage::syncCheck()
{
    if (m_checking) {
        m_check->setTitle(L(QStringLiteral("正在检查")));
        m_check->setTrailing(VersionInfoRow::Trailing::Busy);
        m_check->setOnTap({});
    } else {
        m_check->setTitle(L(QStringLiteral("检查更新")));
        m_check->setTrailing(VersionInfoRow::Trailing::Chevron);
        m_check->setOnTap([this] { startDetached(check()); });
    }
}

QCoro::Task<void> VersionPage::check()
{
    if (m_checking)
        co_return;
    // Covers the service too, since both it and the page are used after the waits below.
    CoGuard alive({this, &m_updates});
    m_checking = true;
    syncCheck();
    const std::optional<QString> result = co_await m_updates.check(true);
    if (!alive)
        co_return;
    // Reset before the result is looked at, so the row works again on each path out, also while
    // the question below is open.
    m_checking = false;
    syncCheck();
    // No result means that the check itself failed, which is reported differently from a check
    // that found nothing new.
    if (!result) {
        showCenterToast(this, L(QStringLiteral("没连上，过一会再试")));
        co_return;
    }
    // The answer is read from the observed offer, the same value that the bar and the offer line
    // show.
    const std::optional<AppUpdateInfo> offer = m_updates.info().value();
    if (!offer) {
        showCenterToast(this, L(QStringLiteral("已经是最新版了")));
        co_return;
    }
    const QString title = L(QStringLiteral("有新版本"));
    const QString body = L(QStringLiteral("最新版本是 %s，现在去更新吗？"), offer->version);
    const QString action = L(QStringLiteral("去更新"));
    const QString cancel = L(QStringLiteral("取消"));
    const bool yes = co_await showJbConfirm(this, title, body, action, cancel);
    // The page or the service may have gone while the question was open. alive is tested before
    // m_updates is touched, and nothing of the page is used after open().
    if (yes && alive)
        co_await m_updates.open();
}

// The cast holds because the constructor makes m_bar as a VersionPageBar and build() leaves it in
// place.
MvPressable *VersionPage::backButton() const { return static_cast<VersionPageBar *>(m_bar)->backButton(); }

void VersionPage::showEvent(QShowEvent *event)
{
    MvPage::showEvent(event);
    auto *bar = static_cast<VersionPageBar *>(m_bar);
    Route *r = route();
    Navigator *nav = r ? r->navigator() : nullptr;
    // The first page of the navigator has index 0 and nothing to go back to, so it gets no button.
    const bool canGoBack = nav && nav->routes().indexOf(r) > 0;
    // A page can be shown several times; once the button is set it is kept.
    if (canGoBack && !bar->hasBack()) {
        // The route may be gone by the time the button is tapped, so it is held weakly and tested
        // then.
        QPointer<Route> routeRef(r);
        bar->setBack([routeRef] {
            if (routeRef)
                routeRef->dismiss();
        });
    }
}

// The texts are set while building, so a new language needs new widgets. A change of scale is left
// to the widgets' own handlers.
void VersionPage::envChanged(int changes)
{
    if (changes & UiChangeLang)
        build();
}

void VersionPage::resizeEvent(QResizeEvent *)
{
    // The bar takes its own height at the top and the scroll area the rest: 640 less 56 leaves
    // 584. A page lower than the bar gives the scroll area a height of 0, not a negative one.
    const int barH = m_bar->sizeHint().height();
    m_bar->setGeometry(0, 0, width(), barH);
    if (m_scroll)
        m_scroll->setGeometry(0, barH, width(), std::max(0, height() - barH));
}

void VersionPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Fills the whole page, as the opaque attribute set in the constructor requires.
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
