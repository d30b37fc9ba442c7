#pragma once

class QWidget;

namespace mv {

// While one lives, children a visible widget gains and shows are shown the way the
// toolkit shows the children of a widget that is itself being shown: without asking
// the display server where the pointer is for each one. That question is a round trip
// which waits until the server has drawn whatever came before it, so a list that shows
// a row or two a frame while the pointer rests over it would wait on the server in
// every frame. The rows shown this way get no enter event until the pointer moves.
class QuietShow {
public:
    explicit QuietShow(QWidget *parent);
    ~QuietShow();
    QuietShow(const QuietShow &) = delete;
    QuietShow &operator=(const QuietShow &) = delete;

private:
    QWidget *m_parent;
    bool m_was;
};

} // namespace mv
