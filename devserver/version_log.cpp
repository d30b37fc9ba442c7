/*
 * Keeps a versioned record of a keyed set so that a client can fetch only what changed. refresh
 * compares the current set with the stored entries and stamps the differences with the next
 * version; since then sorts entries into inserted, updated and deleted by holding those stamps
 * against the client's version. It sees only what the last refresh recorded. idHash is separate
 * and condenses an ID list into one number.
 */
#include "version_log.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>

namespace devserver {

void VersionLog::refresh(const QHash<QString, QByteArray> &current)
{
    if (m_id.isEmpty()) {
        // A log ID like the real server's: 24 hex digits, new for each log.
        const quint64 a = QRandomGenerator::system()->generate64();
        const quint32 b = QRandomGenerator::system()->generate();
        m_id = QStringLiteral("%1%2").arg(a, 16, 16, QLatin1Char('0')).arg(b, 8, 16, QLatin1Char('0'));
    }
    bool changed = false;
    // All changes found in one call share this version, and a call that finds none leaves
    // m_version alone.
    const quint64 next = m_version + 1;
    for (auto it = current.constBegin(); it != current.constEnd(); ++it) {
        // Creates the entry for a new key; a changedAt of 0 marks it as not yet stamped.
        Entry &e = m_entries[it.key()];
        if (!e.deleted && e.changedAt != 0 && e.item == it.value())
            continue;
        // A key that returns after deletion counts as a fresh insertion.
        if (e.changedAt == 0 || e.deleted)
            e.insertedAt = next;
        e.item = it.value();
        e.deleted = false;
        e.changedAt = next;
        changed = true;
    }
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->deleted || current.contains(it.key()))
            continue;
        // The entry stays as a marker without content, since a removed key could not be reported
        // by since().
        it->item.clear();
        it->deleted = true;
        it->changedAt = next;
        changed = true;
    }
    if (changed)
        m_version = next;
}

VersionLog::Delta VersionLog::since(const QString &clientID, quint64 clientVersion) const
{
    Delta d;
    // A log ID that differs, or a version ahead of this log, gives the client no usable base, so
    // it gets every live key as inserted.
    d.full = clientID.isEmpty() || clientID != m_id || clientVersion > m_version;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        const Entry &e = it.value();
        if (d.full) {
            if (!e.deleted)
                d.inserted.append(it.key());
            continue;
        }
        // For a client at version 5, an entry inserted at 3 and changed at 7 is updated, one
        // inserted at 6 is inserted, and one last changed at 5 is skipped.
        if (e.changedAt <= clientVersion)
            continue;
        if (e.deleted) {
            // One that came and went since is nothing the client knew of.
            if (e.insertedAt <= clientVersion)
                d.deleted.append(it.key());
        } else if (e.insertedAt > clientVersion) {
            d.inserted.append(it.key());
        } else {
            d.updated.append(it.key());
        }
    }
    std::sort(d.inserted.begin(), d.inserted.end());
    std::sort(d.updated.begin(), d.updated.end());
    std::sort(d.deleted.begin(), d.deleted.end());
    return d;
}

// The hash depends on the order of the IDs, as they are written into the JSON array as given.
quint64 idHash(const QStringList &ids)
{
    if (ids.isEmpty())
        return 0;
    QByteArray json = "[";
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i > 0)
            json += ',';
        json += '"';
        const QByteArray utf8 = ids[i].toUtf8();
        for (qsizetype k = 0; k < utf8.size(); ++k) {
            const char c = utf8[k];
            const auto u = static_cast<unsigned char>(c);
            // Escaped as Go's JSON writer escapes them.
            if (c == '"' || c == '\\') {
                json += '\\';
                json += c;
            } else if (c == '\n') {
                json += "\\n";
            } else if (c == '\r') {
                json += "\\r";
            } else if (c == '\t') {
                json += "\\t";
            } else if (u < 0x20 || c == '<' || c == '>' || c == '&') {
                json += QByteArray("\\u00") + QByteArray::number(u, 16).rightJustified(2, '0');
            } else if (u == 0xE2 && k + 2 < utf8.size() && quint8(utf8[k + 1]) == 0x80
                       && (quint8(utf8[k + 2]) == 0xA8 || quint8(utf8[k + 2]) == 0xA9)) {
                json += quint8(utf8[k + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                // U+2028 and U+2029 take three UTF-8 bytes; the loop's own step passes the first.
                k += 2;
            } else {
                json += c;
            }
        }
        json += '"';
    }
    json += ']';
    const QByteArray sum = QCryptographicHash::hash(json, QCryptographicHash::Md5);
    // Takes the first 8 of the 16 digest bytes, most significant first.
    quint64 out = 0;
    for (int i = 0; i < 8; ++i)
        out = out << 8 | quint8(sum[i]);
    return out;
}

} // namespace devserver
