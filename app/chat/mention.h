#pragma once
// Mentions of a group chat: the people who can be mentioned (`Mention`), the chat's
// index of them by the first character of each name (`MentionBook`) with its rewrite
// of a typed text into "@" + name and the map of mentioned users, the composer's text
// controller that carries the open chat's book (`MentionDraft`), and the send-side
// helpers that cut a long text into chunks the gateway takes and keep for each chunk
// only the mentions that occur in it.

#include "core/text_message.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>

namespace mv {

// The user ID of the entry that mentions everyone.
inline constexpr auto kMentionAll = "AtAllTag";

struct Mention {
    QString userID; // kMentionAll for everyone
    QString label;  // shown and indexed
    QString name;   // written after "@"
    QString face;
    QString role;   // "群主" / "管理员" (translated) or empty
    bool isAll() const { return userID == QLatin1String(kMentionAll); }
    bool operator==(const Mention &) const = default;
};

struct MentionEntry {
    QString key;  // what may follow "@"
    QString nick; // the name that replaces it
    QString userID;
    bool operator==(const MentionEntry &) const = default;
};

class MentionBook {
public:
    MentionBook() = default;
    MentionBook(const QString &myID, const QString &myName, QList<Mention> people);
    // The book of every chat that is not a group, and the composer's book at start.
    static std::shared_ptr<const MentionBook> empty();

    const QList<Mention> &people() const { return m_people; }
    const QHash<QString, QList<MentionEntry>> &index() const { return m_index; }
    // For every "@" that is not the last character, in text order, every entry under
    // the character after it (duplicates kept).
    QList<MentionEntry> near(const QString &text) const;
    // The mentioned users (ID → name) and the text with each "@key" written "@nick".
    std::pair<MentionMap, QString> resolve(const QString &text) const;

private:
    void add(const QString &key, const QString &nick, const QString &userID);

    QList<Mention> m_people;
    QHash<QString, QList<MentionEntry>> m_index;
};

// The entries of the map whose name occurs in the chunk, in the map's order.
MentionMap mentionsInChunk(const QString &chunk, const MentionMap &mentions);

// Cuts a text above 4,096 UTF-16 units into chunks: at the last line break, else the
// last space, in the second half of each window, else at the window's end — moved
// back so that it never splits a surrogate pair or a user-perceived character.
QStringList splitLongText(const QString &text);
inline constexpr int kChunkUnits = 4096;
// The most one send or one paste takes, in UTF-16 units (16 chunks). A longer text is
// refused whole with longTextRefusal(): pasted by mistake it would tie up the composer
// and the link for minutes and arrive as hundreds of messages.
inline constexpr int kLongTextMaxUnits = 16 * kChunkUnits;
// The toast of a refused text (translated).
QString longTextRefusal();

// The composer's text controller: text, selection and the input method's composing
// range, with the open chat's mention book. The home controller owns it; the composer
// field mirrors it both ways.
class MentionDraft : public QObject {
    Q_OBJECT
public:
    explicit MentionDraft(QObject *parent = nullptr);

    const QString &text() const { return m_text; }
    int selectionStart() const { return std::min(m_base, m_extent); }
    int selectionEnd() const { return std::max(m_base, m_extent); }
    int caret() const { return m_extent; }
    bool collapsed() const { return m_base == m_extent; }
    // Sets the text with the caret at its end.
    void setText(const QString &text);
    // Sets the text and the selection (clamped to the text).
    void setValue(const QString &text, int base, int extent);
    void setSelection(int base, int extent);
    void clear() { setText({}); }
    // Replaces the selection (or appends at the end when the caret is outside the text)
    // and puts the caret right after the inserted text.
    void insertAtSelection(const QString &inserted);

    // The input method's composing range; a non-empty one means a word is being composed.
    void setComposing(int start, int end);
    bool composing() const { return m_composeEnd > m_composeStart; }

    std::shared_ptr<const MentionBook> book() const { return m_book; }
    void setBook(std::shared_ptr<const MentionBook> book);
    // The ranges to colour as mentions (start, length); none while a word is composed or
    // without "@".
    QList<std::pair<int, int>> colouredRanges() const;

signals:
    void changed();

private:
    QString m_text;
    int m_base = 0;
    int m_extent = 0;
    int m_composeStart = -1;
    int m_composeEnd = -1;
    std::shared_ptr<const MentionBook> m_book;
};

} // namespace mv
