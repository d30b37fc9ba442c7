/*
 * Shows a group's pinned messages as one block of tappable rows, or a centred line when there are
 * none. The constructor and each language change run build(), which makes a new body from the
 * stored pins rather than altering the old one. A row's tap hands the message ID to the callback
 * given by the opener.
 */
#include "pages/groups/group_pins_page.h"

#include "core/lang.h"
#include "pages/settings/settings_rows.h"
#include "ui/kit/form_column.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/page_bar.h"

#include <QPainter>
#include <QVBoxLayout>

namespace mv {

namespace {

// One pin: the sender's name over the preview; Enter or Space opens it.
class PinRow : public SettingsPressRow {
public:
    PinRow(const GroupPin &pin, std::function<void()> onTap) : SettingsPressRow(std::move(onTap))
    {
        setAttribute(Qt::WA_NoSystemBackground);
        const QString text = pin.text.isEmpty() ? L(QStringLiteral("这条置顶没有预览")) : pin.text;
        // The label joins name and preview, as in "Ann: hello"; without a name it is the text
        // alone, with no stray colon.
        setLabel(pin.name.isEmpty() ? text : pin.name + QStringLiteral(": ") + text);
        auto *lines = new QVBoxLayout(this);
        lines->setContentsMargins(dpi(16), dpi(12), dpi(16), dpi(12));
        lines->setSpacing(dpi(4));
        if (!pin.name.isEmpty()) {
            JbTextStyle name;
            name.size = 14;
            name.weight = 600;
            name.colour = [](bool dark) { return Jb::accent(dark); };
            auto *sender = new JbText(pin.name, name);
            // The texts let the mouse through, so a press on them reaches the row, which does the
            // opening.
            sender->setAttribute(Qt::WA_TransparentForMouseEvents);
            lines->addWidget(sender);
        }
        JbTextStyle body;
        body.maxLines = 3;
        auto *preview = new JbText(text, body);
        preview->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(preview);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintPress(p, true);
    }
};

} // namespace

GroupPinsPage::GroupPinsPage(QList<GroupPin> pins, std::function<void(const QString &)> onOpen, QWidget *parent)
    : SettingsPage(L(QStringLiteral("置顶消息")), parent), m_pins(std::move(pins)), m_onOpen(std::move(onOpen))
{
    build();
}

void GroupPinsPage::envChanged(int changes)
{
    SettingsPage::envChanged(changes);
    // Texts are translated when they are made, so a new language needs the title set again and the
    // rows built anew.
    if (changes & UiChangeLang) {
        pageBar()->setTitle(L(QStringLiteral("置顶消息")));
        build();
    }
}

void GroupPinsPage::build()
{
    m_rows.clear();
    auto *column = new FormColumn(640);
    column->setMargins(0, 6, 24);
    if (m_pins.isEmpty()) {
        column->setCentredVertically(true);
        JbTextStyle empty;
        empty.colour = [](bool dark) { return Jb::sub(dark); };
        empty.alignment = Qt::AlignHCenter;
        column->add(new JbText(L(QStringLiteral("还没有置顶消息")), empty));
        setBody(new FormScroll(column));
        return;
    }
    // Each row holds its own copies of the callback and the ID, so a tap does not depend on the
    // loop's reference.
    const std::function<void(const QString &)> onOpen = m_onOpen;
    for (const GroupPin &pin : m_pins) {
        const QString id = pin.id;
        m_rows << new PinRow(pin, [onOpen, id] {
            if (onOpen)
                onOpen(id);
        });
    }
    column->add(new JbGroup(m_rows));
    setBody(new FormScroll(column));
}

} // namespace mv
