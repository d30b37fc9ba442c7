/*
 * Matches "@name" mentions against an index of known people, cuts long messages into pieces, and
 * holds the composer's text with its selection and composition range. A lookup goes from the
 * character after an '@' to the entries filed under it, longest key first. resolve() uses this to
 * rewrite a text and collect the mentioned users, while the draft hands the candidates from near()
 * to mentionRanges() to learn what to colour. The draft's setters for text, selection and
 * composition emit changed() only when a value differs.
 */
#include "chat/mention.h"

#include "core/lang.h"
#include "ui/kit/rich_text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace mv {

MentionBook::MentionBook(const QString &myID, const QString &myName, QList<Mention> people)
    : m_people(std::move(people))
{
    // Label and name both lead to the person, and either is written out as the name.
    for (const Mention &m : std::as_const(m_people)) {
        add(m.label, m.name, m.userID);
        add(m.name, m.name, m.userID);
    }
    add(myName, myName, myID);
    // Longest key first, so with keys Ann and Anna the text "@Anna" finds Anna. The stable sort
    // keeps insertion order among equal lengths, so when two people share a key the earlier one
    // wins.
    for (auto &list : m_index) {
        std::stable_sort(list.begin(), list.end(),
                         [](const MentionEntry &a, const MentionEntry &b) { return a.key.size() > b.key.size(); });
    }
}

// Stands in for a missing book, so that colouredRanges() can use m_book without a null check.
std::shared_ptr<const MentionBook> MentionBook::empty()
{
    static const auto book = std::make_shared<const MentionBook>();
    return book;
}

void MentionBook::add(const QString &rawKey, const QString &rawNick, const QString &userID)
{
    const QString key = rawKey.trimmed();
    const QString nick = rawNick.trimmed();
    if (key.isEmpty() || userID.isEmpty() || nick.isEmpty())
        return;
    QList<MentionEntry> &list = m_index[key.left(1)];
    // A label equal to the name is filed once; different users may share a key.
    for (const MentionEntry &e : std::as_const(list)) {
        if (e.key == key && e.userID == userID)
            return;
    }
    list.append({key, nick, userID});
}

// Gathers candidates by first character only, not confirmed matches; two '@' before the same
// letter add the same entries twice.
QList<MentionEntry> MentionBook::near(const QString &text) const
{
    QList<MentionEntry> out;
    for (qsizetype at = text.indexOf(QLatin1Char('@')); at >= 0 && at + 1 < text.size();
         at = text.indexOf(QLatin1Char('@'), at + 1)) {
        const auto it = m_index.constFind(text.mid(at + 1, 1));
        if (it != m_index.constEnd())
            out.append(*it);
    }
    return out;
}

// With label "Bob W" and name "Bob", "@Bob W hi" becomes "@Bob hi" and the map pairs the user's ID
// with "Bob".
std::pair<MentionMap, QString> MentionBook::resolve(const QString &text) const
{
    if (!text.contains(QLatin1Char('@')))
        return {MentionMap(), text};
    MentionMap map;
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype at = text.indexOf(QLatin1Char('@'), pos);
        if (at < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        out += QStringView(text).mid(pos, at - pos);
        const MentionEntry *hit = nullptr;
        if (at + 1 < text.size()) {
            const auto it = m_index.constFind(text.mid(at + 1, 1));
            if (it != m_index.constEnd()) {
                for (const MentionEntry &e : *it) {
                    if (QStringView(text).mid(at + 1).startsWith(e.key)) {
                        hit = &e;
                        break;
                    }
                }
            }
        }
        // Only the '@' is consumed, so in "@@Ann" the second one can still match.
        if (!hit) {
            out += QLatin1Char('@');
            pos = at + 1;
            continue;
        }
        out += QLatin1Char('@') + hit->nick;
        map.insert(hit->userID, hit->nick);
        pos = at + 1 + hit->key.size();
    }
    return {map, out};
}

MentionMap mentionsInChunk(const QString &chunk, const MentionMap &mentions)
{
    MentionMap out;
    for (const auto &[userID, name] : mentions) {
        if (!name.isEmpty() && chunk.contains(name))
            out.insert(userID, name);
    }
    return out;
}

namespace {

bool isWhite(QChar c) { return c.isSpace(); }

QString trimmedEnd(QStringView s)
{
    qsizetype n = s.size();
    while (n > 0 && isWhite(s[n - 1]))
        --n;
    return s.left(n).toString();
}

QStringView trimmedStart(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && isWhite(s[i]))
        ++i;
    return s.mid(i);
}

// The cut moved back to the nearest user-perceived character boundary; when a single
// character is longer than the whole window, at least never inside a surrogate pair.
qsizetype safeCut(QStringView rest, qsizetype cut)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest.data(), int(rest.size()));
    finder.setPosition(int(cut));
    if (finder.isAtBoundary())
        return cut;
    // A result of 0 must not be returned: the chunk would be empty and splitLongText() would never
    // advance.
    const qsizetype back = finder.toPreviousBoundary();
    if (back > 0)
        return back;
    if (cut > 0 && rest[cut - 1].isHighSurrogate() && cut < rest.size() && rest[cut].isLowSurrogate())
        return cut - 1;
    return cut;
}

} // namespace

QString longTextRefusal() { return L(QStringLiteral("文字太长了，请分几次发送")); }

QStringList splitLongText(const QString &text)
{
    if (text.size() <= kChunkUnits)
        return {text};
    QStringList chunks;
    QStringView rest(text);
    const qsizetype half = kChunkUnits / 2;
    while (rest.size() > kChunkUnits) {
        // One unit beyond the limit, so a break at index 4,096 still gives a full chunk.
        const QStringView window = rest.left(kChunkUnits + 1); // indexes 0 … 4,096
        qsizetype cut = window.lastIndexOf(QLatin1Char('\n'));
        // A break before index 2,048, or none (-1), is passed over to avoid tiny chunks: first
        // newline, then space, then the full length.
        if (cut < half)
            cut = window.lastIndexOf(QLatin1Char(' '));
        if (cut < half)
            cut = kChunkUnits;
        cut = safeCut(rest, cut);
        const QString chunk = trimmedEnd(rest.left(cut));
        if (!chunk.isEmpty())
            chunks << chunk;
        // Also drops the newline or space at the cut, which begins the rest.
        rest = trimmedStart(rest.mid(cut));
    }
    if (!rest.isEmpty())
        chunks << rest.toString();
    // Long text of nothing but whitespace trims away entirely, so it is returned whole.
    if (chunks.isEmpty())
        return {text};
    return chunks;
}

// ---------------------------------------------------------------- MentionDraft

MentionDraft::MentionDraft(QObject *parent) : QObject(parent), m_book(MentionBook::empty()) {}

void MentionDraft::setText(const QString &text) { setValue(text, int(text.size()), int(text.size())); }

void MentionDraft::setValue(const QString &text, int base, int extent)
{
    const int n = int(text.size());
    base = std::clamp(base, 0, n);
    extent = std::clamp(extent, 0, n);
    // Without this check, a listener that writes the same value back would set off changed()
    // again.
    if (text == m_text && base == m_base && extent == m_extent)
        return;
    m_text = text;
    m_base = base;
    m_extent = extent;
    // Dropped before the signal, so listeners don't see a composition reaching past the text.
    if (m_composeEnd > n)
        m_composeStart = m_composeEnd = -1;
    emit changed();
}

void MentionDraft::setSelection(int base, int extent) { setValue(m_text, base, extent); }

void MentionDraft::insertAtSelection(const QString &inserted)
{
    const int start = selectionStart();
    const int end = selectionEnd();
    // Replaces the selection: "ab" over 1 to 3 of "hello" gives "hablo" with the caret at 3.
    const QString next = m_text.left(start) + inserted + m_text.mid(end);
    const int caretAt = start + int(inserted.size());
    setValue(next, caretAt, caretAt);
}

void MentionDraft::setComposing(int start, int end)
{
    if (start == m_composeStart && end == m_composeEnd)
        return;
    m_composeStart = start;
    m_composeEnd = end;
    emit changed();
}

// Emits nothing, so ranges already coloured stay until colouredRanges() is asked again.
void MentionDraft::setBook(std::shared_ptr<const MentionBook> book)
{
    m_book = book ? std::move(book) : MentionBook::empty();
}

QList<std::pair<int, int>> MentionDraft::colouredRanges() const
{
    if (composing() || !m_text.contains(QLatin1Char('@')))
        return {};
    QStringList keys;
    const QList<MentionEntry> entries = m_book->near(m_text);
    for (const MentionEntry &e : entries)
        keys << e.key;
    QList<std::pair<int, int>> out;
    // Converts start and end into start and length.
    for (const TextRange &r : mentionRanges(m_text, keys))
        out.append({r.start, r.end - r.start});
    return out;
}

} // namespace mv
