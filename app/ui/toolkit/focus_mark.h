#pragma once
// FocusMark: the control that has the keys inside a part of a page that builds its
// controls again (an action done, new data shown), found again among the new controls by
// its kind and name, else by its place among the controls of its kind. A keyboard user goes
// on from the control they used instead of from wherever the focus fell when it went.
//
//     m_refocus.note(m_controls);          // before the old controls go
//     ... build the new ones ...
//     if (!m_busy) m_refocus.restore(m_controls);

#include <QApplication>
#include <QByteArray>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <optional>

namespace mv {

class FocusMark {
public:
    // Notes the focused control when it is inside `area` (a mark already noted is kept: a
    // busy page builds itself more than once before its controls take keys again). The
    // keys wait on the area itself while its controls go: a focused control hidden hands
    // them on to the next one, and a scroll area around it would run there.
    void note(QWidget *area)
    {
        QWidget *f = QApplication::focusWidget();
        if (!f || !area || f == area || !area->isAncestorOf(f))
            return;
        if (!m_mark) {
            Mark m;
            m.kind = f->metaObject()->className();
            m.name = f->accessibleName();
            m.place = int(controlsOf(area, m.kind).indexOf(f));
            m_mark = m;
        }
        area->setFocus(Qt::OtherFocusReason);
    }

    // Gives the keys to the control that stands for the noted one, unless the user has
    // put them on a control of `area` meanwhile. The mark is used up either way. Done in
    // the next turn: controls just added to a shown layout show only then.
    void restore(QWidget *area)
    {
        if (!m_mark || !area)
            return;
        const Mark m = *m_mark;
        m_mark.reset();
        QMetaObject::invokeMethod(area, [area, m] { give(area, m); }, Qt::QueuedConnection);
    }

private:
    struct Mark {
        QByteArray kind;
        QString name;
        int place = -1;
    };
    static void give(const QWidget *area, const Mark &m)
    {
        if (QWidget *f = QApplication::focusWidget(); f && f != area && area->isAncestorOf(f))
            return;
        const QList<QWidget *> same = controlsOf(area, m.kind);
        for (QWidget *w : same) {
            if (w->accessibleName() == m.name) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        if (m.place >= 0 && m.place < same.size())
            same.at(m.place)->setFocus(Qt::OtherFocusReason);
    }
    // The shown, enabled controls of a kind that take keys, in the order they were made.
    static QList<QWidget *> controlsOf(const QWidget *area, const QByteArray &kind)
    {
        QList<QWidget *> out;
        for (QWidget *w : area->findChildren<QWidget *>()) {
            if (w->metaObject()->className() == kind && w->isVisibleTo(area) && w->isEnabled()
                && (w->focusPolicy() & Qt::TabFocus))
                out.append(w);
        }
        return out;
    }
    std::optional<Mark> m_mark;
};

} // namespace mv
