/*
 * Builds the form for one text layer and returns the outcome through the page's close(). The
 * constructor copies an edited layer into m_colour, m_sizeValue and m_outline; the controls write
 * their changes back there, while the text itself lives in the field. refresh() carries that state
 * to the counter, the confirm button, the swatches and the switch. confirm() assembles the layer,
 * and showTextSheet() hands whatever the sheet closed with to the awaiting caller.
 */
#include "stickers/text_sheet.h"

#include "core/lang.h"
#include "stickers/editor_controls.h"
#include "stickers/sticker_buttons.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace mv::stickers {

namespace {

// The colours' names, for the swatches' accessible names.
QString colourName(int index)
{
    // The order has to match stickerTextPalette(), because the constructor pairs colours and names
    // by index. An index outside the eight names gives an empty name.
    static const char *const names[] = {"白色", "黑色", "红色", "黄色", "绿色", "蓝色", "粉色", "紫色"};
    return index >= 0 && index < 8 ? L(QString::fromUtf8(names[index])) : QString();
}

JbTextStyle subStyle(double size)
{
    JbTextStyle s;
    s.size = size;
    s.colour = [](bool dark) { return Jb::sub(dark); };
    return s;
}

} // namespace

TextSheet::TextSheet(std::optional<StickerText> editing, QWidget *parent) : MvPage(parent), m_editing(editing.has_value())
{
    setObjectName(QStringLiteral("stickerTextSheet"));
    if (editing) {
        m_colour = editing->color;
        m_sizeValue = editing->size;
        m_outline = editing->outline;
    }
    // The button and swatch callbacks hold this guarded pointer, so one that runs after the sheet
    // is gone does nothing.
    const QPointer<TextSheet> self(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(dpi(20), dpi(16), dpi(20), dpi(16));
    column->setSpacing(dpi(14));
    JbTextStyle title;
    title.size = 16;
    title.weight = 600;
    column->addWidget(new JbText(L(m_editing ? QStringLiteral("修改文字") : QStringLiteral("添加文字")), title));

    auto *fieldRow = new QHBoxLayout;
    m_field = new QLineEdit(editing ? editing->text : QString());
    // QLineEdit cuts text that is already longer, so an edited layer is held to the limit too.
    m_field->setMaxLength(kStickerTextMax);
    m_field->setPlaceholderText(L(QStringLiteral("输入文字")));
    m_field->setAccessibleName(L(QStringLiteral("输入文字")));
    m_field->setFrame(false);
    m_field->setMinimumHeight(dpi(44));
    m_field->setFont(uiFont(16));
    m_field->setTextMargins(dpi(12), 0, dpi(12), 0);
    fieldRow->addWidget(m_field, 1);
    m_counter = new JbText(QString(), subStyle(12));
    fieldRow->addWidget(m_counter);
    column->addLayout(fieldRow);
    styleField();
    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { confirm(); });

    auto *palette = new QHBoxLayout;
    palette->setSpacing(dpi(4));
    const QList<QColor> &colours = stickerTextPalette();
    for (int i = 0; i < colours.size(); ++i) {
        const QColor c = colours.at(i);
        auto *swatch = new EditorSwatch(c, colourName(i), [self, c] {
            if (self)
                self->pick(c);
        });
        m_swatches.append(swatch);
        palette->addWidget(swatch);
    }
    palette->addStretch(1);
    column->addLayout(palette);

    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new JbText(L(QStringLiteral("大小")), subStyle(14)));
    m_size = new QSlider(Qt::Horizontal);
    // The slider works in whole thousandths of the canvas width: the range 0.07 to 0.24 becomes 70
    // to 240, and the default 0.13 sits at 130.
    m_size->setRange(int(kStickerTextMinSize * 1000), int(kStickerTextMaxSize * 1000));
    m_size->setSingleStep(5);
    m_size->setPageStep(20);
    // Set before valueChanged is connected, so an edited layer keeps its exact size until the
    // slider is moved.
    m_size->setValue(int(std::lround(m_sizeValue * 1000)));
    m_size->setAccessibleName(L(QStringLiteral("大小")));
    styleStickerSlider(m_size);
    connect(m_size, &QSlider::valueChanged, this, [this](int v) { m_sizeValue = v / 1000.0; });
    sizeRow->addWidget(m_size, 1);
    column->addLayout(sizeRow);

    auto *outlineRow = new QHBoxLayout;
    outlineRow->addWidget(new JbText(L(QStringLiteral("描边")), JbTextStyle{}), 1);
    // The callback flips m_outline through setOutline(), whose refresh() then moves the switch.
    // The sheet's field is the one source of the state.
    auto *outline = new EditorSwitch(L(QStringLiteral("描边")), [self] {
        if (self)
            self->setOutline(!self->outline());
    });
    m_outlineSwitch = outline;
    outlineRow->addWidget(outline);
    column->addLayout(outlineRow);

    auto *buttons = new QHBoxLayout;
    // For a new layer m_delete stays null, and so does what deleteButton() returns.
    if (m_editing) {
        m_delete = new EditorButton(L(QStringLiteral("删除文字")), EditorButton::Look::plain, [self] {
            // A layer with empty text means deletion, whereas cancelling closes with no layer.
            // confirm() refuses empty text, so the two outcomes and a real edit stay distinct.
            if (self)
                self->close(StickerText{QString()});
        }, Jb::danger());
        buttons->addWidget(m_delete);
    }
    buttons->addStretch(1);
    buttons->addWidget(new EditorButton(L(QStringLiteral("取消")), EditorButton::Look::plain, [self] {
        if (self)
            self->close();
    }));
    m_confirm = new EditorButton(L(QStringLiteral("确定")), EditorButton::Look::filled, [self] {
        if (self)
            self->confirm();
    });
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    // Has to come last: refresh() uses the counter, the confirm button and the outline switch
    // without null checks.
    refresh();
}

bool TextSheet::canConfirm() const
{
    return !m_field->text().trimmed().isEmpty();
}

void TextSheet::pick(const QColor &colour)
{
    m_colour = colour;
    refresh();
}

void TextSheet::setOutline(bool on)
{
    m_outline = on;
    refresh();
}

void TextSheet::confirm()
{
    // Return in the field calls this directly, whatever state the confirm button is in, so the
    // test is repeated here.
    if (!canConfirm())
        return;
    // x and y keep their defaults, also when editing: the result does not carry the edited layer's
    // position.
    StickerText layer;
    layer.text = m_field->text().trimmed();
    layer.size = m_sizeValue;
    layer.color = m_colour;
    layer.outline = m_outline;
    close(layer);
}

void TextSheet::refresh()
{
    // size() counts UTF-16 units, as the field's limit does, and includes spaces that confirm()
    // trims away.
    static_cast<JbText *>(m_counter)->setText(QStringLiteral("%1/%2").arg(m_field->text().size()).arg(kStickerTextMax));
    static_cast<MvPressable *>(m_confirm)->setActive(canConfirm());
    for (QWidget *w : std::as_const(m_swatches)) {
        auto *s = static_cast<EditorSwatch *>(w);
        // An edited layer whose colour is not in the palette leaves no swatch marked, yet m_colour
        // keeps it until another is picked.
        s->setCurrent(s->colour() == m_colour);
    }
    static_cast<EditorSwitch *>(m_outlineSwitch)->setOn(m_outline);
}

void TextSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = Jb::darkOf(this);
    // Restyling only on a difference keeps the palette change from causing endless repaints.
    if (m_field->palette().color(QPalette::Text) != Jb::ink(d))
        styleField(); // the theme is known once the sheet is in its window
    p.setPen(Qt::NoPen);
    p.setBrush(Jb::surface(d));
    // The rectangle reaches one corner radius below the widget, where it is clipped, so only the
    // top corners look round.
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, dp(16)), dp(16), dp(16));
    // The field's filled backdrop.
    const QRect field = m_field->geometry();
    p.setBrush(Jb::field(d));
    p.drawRoundedRect(QRectF(field), dp(12), dp(12));
}

void TextSheet::styleField()
{
    const bool d = Jb::darkOf(this);
    QPalette pal = m_field->palette();
    // The field draws over its parent, so an opaque base would hide the rounded backdrop from
    // paintEvent().
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Jb::ink(d));
    pal.setColor(QPalette::PlaceholderText, Jb::sub(d));
    m_field->setPalette(pal);
    m_field->setAutoFillBackground(false);
}

void TextSheet::envChanged(int)
{
    styleField();
    update();
}

QWidget *TextSheet::initialFocus()
{
    return m_field;
}

QCoro::Task<std::optional<StickerText>> showTextSheet(QWidget *context, std::optional<StickerText> editing)
{
    Navigator *nav = dialogNavigator(context);
    // Without a navigator the caller gets the same empty result as for a dismissed sheet.
    if (!nav)
        co_return std::nullopt;
    auto *sheet = new TextSheet(editing);
    co_return co_await nav->push<StickerText>(sheet, RouteOptions::sheet());
}

} // namespace mv::stickers
