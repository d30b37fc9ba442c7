#pragma once
// LinkChip: the link state of the signed-in account as a chip (a coloured dot and
// "连接中…", "在线" or "网络异常"). While the link has failed it is a control: a tap,
// or Enter or Space once Tab reached it, dials again; screen readers read it as such.

#include "core/im_gateway.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/text_tools.h"

#include <functional>

namespace mv {

// The chip's text for a link state.
QString linkStateLabel(LinkState state);

class LinkChip : public MvPressable {
    Q_OBJECT
public:
    explicit LinkChip(std::function<void()> onRetry, QWidget *parent = nullptr);
    void setState(LinkState state);
    LinkState state() const { return m_state; }
    // Texts and fonts again (language or scale changed).
    void refresh();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    mutable TextBox m_text;
    LinkState m_state = LinkState::connecting;
};

} // namespace mv
