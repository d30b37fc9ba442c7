/*
 * Holds a text selection that can run across several messages, as an anchor and a focus, each a
 * message ordinal and a position in its text. Every change ends in publish, which makes the area
 * the current owner, stores the selected text in one place shared by all areas and emits the
 * signal. Message texts are fetched through m_lookup when needed.
 */
#include "ui/kit/text_selection.h"

#include "ui/kit/rich_text.h"
#include "ui/toolkit/long_press.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace mv {

namespace {

QPointer<TextSelectionArea> &owner()
{
    static QPointer<TextSelectionArea> area;
    return area;
}

QString &selected()
{
    static QString text;
    return text;
}

} // namespace

QString selectedMessageText() { return selected(); }
bool hasMessageSelection() { return !selected().trimmed().isEmpty(); }

TextSelectionArea::TextSelectionArea(QObject *parent) : QObject(parent)
{
    MvLongPress::setSelectionProbe([] { return hasMessageSelection(); });
}

TextSelectionArea::~TextSelectionArea()
{
    // Another area may have published since, and its text must stay. The pointer still matches
    // here, as QPointer is reset later, in the QObject destructor.
    if (owner() == this || owner().isNull())
        selected().clear();
}

void TextSelectionArea::begin(Point at)
{
    m_anchor = at;
    m_focus = at;
    publish();
}

void TextSelectionArea::extend(Point to)
{
    if (!m_anchor)
        return;
    if (m_focus && *m_focus == to)
        return;
    m_focus = to;
    publish();
}

void TextSelectionArea::selectAll(int ordinal)
{
    m_anchor = Point{ordinal, 0};
    m_focus = Point{ordinal, int(m_lookup ? m_lookup(ordinal).size() : 0)};
    publish();
}

void TextSelectionArea::clear()
{
    if (!m_anchor && !m_focus)
        return;
    m_anchor.reset();
    m_focus.reset();
    publish();
}

TextRange TextSelectionArea::rangeFor(int ordinal, int length) const
{
    if (!active())
        return {};
    auto less = [](const Point &a, const Point &b) {
        return a.ordinal < b.ordinal || (a.ordinal == b.ordinal && a.pos < b.pos);
    };
    // Puts the points in reading order, since a drag can run backwards: anchor (4, 2) and focus
    // (2, 5) select message 2 from 5 on, all of 3 and the first 2 units of 4.
    const Point from = less(*m_anchor, *m_focus) ? *m_anchor : *m_focus;
    const Point to = less(*m_anchor, *m_focus) ? *m_focus : *m_anchor;
    if (ordinal < from.ordinal || ordinal > to.ordinal)
        return {};
    // Clamped, as a stored position may lie beyond the length given.
    const int s = ordinal == from.ordinal ? std::clamp(from.pos, 0, length) : 0;
    const int e = ordinal == to.ordinal ? std::clamp(to.pos, 0, length) : length;
    return e > s ? TextRange{s, e} : TextRange{};
}

QString TextSelectionArea::selectedText() const
{
    if (!active() || !m_lookup)
        return {};
    const int lo = std::min(m_anchor->ordinal, m_focus->ordinal);
    const int hi = std::max(m_anchor->ordinal, m_focus->ordinal);
    QStringList parts;
    for (int o = lo; o <= hi; ++o) {
        const QString text = m_lookup(o);
        const TextRange r = rangeFor(o, int(text.size()));
        if (r.end > r.start)
            parts << text.mid(r.start, r.end - r.start);
    }
    return parts.join(QStringLiteral("\n\n"));
}

bool TextSelectionArea::copy() const
{
    const QString text = selectedText();
    if (text.isEmpty())
        return false;
    if (auto *clip = QGuiApplication::clipboard())
        clip->setText(text);
    return true;
}

void TextSelectionArea::publish()
{
    owner() = this;
    // Stored before the signal, so listeners read the new text.
    selected() = selectedText();
    emit selectionChanged();
}

} // namespace mv
