#pragma once
// The readers block of the message menu: the heading "谁看过", then the faces of the
// first five readers (with "..." when there are more) or "还没有其他人看过"; one press
// target whose tap opens the readers dialog.

#include "services/read_times.h"
#include "ui/kit/kit_pressable.h"

#include <functional>

namespace mv {

class JbText;

class MenuReadersBlock : public JbFocusPressable {
    Q_OBJECT
public:
    // At most this many faces are shown in the block.
    static constexpr int kShownFaces = 5;

    MenuReadersBlock(const QList<SeenReader> &readers, std::function<void()> onTap, QWidget *parent = nullptr);

    // The user IDs whose faces the block shows, in order.
    QStringList shownReaders() const { return m_shown; }
    // True when "..." follows the faces.
    bool hasMore() const { return m_more; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_shown;
    bool m_more = false;
};

} // namespace mv
