/*
 * Builds a PDF, a ZIP and a text file in memory and puts them as file messages into the chat of
 * two accounts. On loading, each file's bytes go into storage first, and the key that comes back
 * becomes part of the address in the message. Restoring runs the other way: it takes the key out
 * of a kept message and stores the bytes again if storage lacks that key. Both take the bytes from
 * one builder with no random part, so restored files keep the size their message states. The
 * naming of the objects ties the two paths together and must change in both at once.
 */
#include "demo_files.h"

#include "core.h"
#include "services_state.h"

#include <QRandomGenerator>

#include <array>
#include <optional>

namespace devserver {

namespace {

// A one-page PDF whose text is the title, with its cross-reference table.
QByteArray pdfBytes(const QByteArray &title)
{
    // The title goes into a PDF string literal unescaped, so it must hold no backslash and no
    // unbalanced parenthesis.
    const QByteArray stream = "BT /F1 24 Tf 72 720 Td (" + title + ") Tj ET";
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The table needs the byte position where each object begins, so it is noted before the
        // object is appended. Object 1 follows the 9-byte header line and gets offset 9.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Readers find an entry by multiplication, so each must be exactly 20 bytes: ten digits, five
    // digits, the letter and a two-byte line end. Offset 9 becomes "0000000009 00000 n" plus space
    // and newline.
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// The CRC-32 that ZIP asks for, one byte at a time through a table built on the first call. The
// ASCII text "123456789" gives 0xCBF43926, a handy check after a change.
quint32 crc32(const QByteArray &bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : bytes)
        c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void le16(QByteArray &out, quint32 v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void le32(QByteArray &out, quint32 v)
{
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

// A ZIP archive holding the files uncompressed (stored).
QByteArray zipBytes(const QList<std::pair<QByteArray, QByteArray>> &files)
{
    QByteArray out;
    QByteArray directory;
    for (const auto &[name, data] : files) {
        // Taken before the local header is written, because the central directory must point at
        // that header and not at the data. Offsets and sizes are 32-bit fields, so the whole
        // archive has to stay below 4 GiB.
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32(data);
        // Writes both kinds of header, as the central one repeats the local fields and adds a few.
        // The order of the calls is the byte layout; moving one breaks the archive.
        const auto header = [&](QByteArray &to, bool central) {
            le32(to, central ? 0x02014b50 : 0x04034b50);
            if (central)
                le16(to, 20); // made by
            le16(to, 20);     // needed to extract
            le16(to, 0x0800); // names in UTF-8
            le16(to, 0);      // stored
            le16(to, 0);      // time
            le16(to, 0x21);   // date: 1980-01-01
            le32(to, crc);
            le32(to, quint32(data.size()));
            le32(to, quint32(data.size()));
            le16(to, quint32(name.size()));
            le16(to, 0); // extra
            if (central) {
                le16(to, 0); // comment
                le16(to, 0); // disk
                le16(to, 0); // internal attributes
                le32(to, 0); // external attributes
                le32(to, offset);
            }
            to += name;
        };
        header(out, false);
        out += data;
        header(directory, true);
    }
    // The directory's position is the length of all local entries, so it must be read before the
    // directory is appended.
    const quint32 start = quint32(out.size());
    out += directory;
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    // The entry count appears twice, for this disk and for the whole archive; they are equal as
    // there is one disk.
    le16(out, quint32(files.size()));
    le16(out, quint32(files.size()));
    le32(out, quint32(directory.size()));
    le32(out, start);
    le16(out, 0);
    return out;
}

// Readable lines up to about the size, so that the download takes a moment.
QByteArray filler(qsizetype size)
{
    QByteArray out;
    out.reserve(size + 64);
    // Stops after the first line that reaches the size, so the result ends on a whole line and can
    // run slightly over. A size of zero gives no bytes.
    for (int line = 1; out.size() < size; ++line)
        out += "Zindle demo data, line " + QByteArray::number(line) + ": the quick brown fox jumps over the lazy dog.\n";
    return out;
}

struct DemoFile {
    QString from;
    QString to;
    QString name;
    QString type;
    QByteArray bytes;
    // Empty means that the message gets neither a caption nor a text field.
    QString caption;
};

QList<DemoFile> demoFiles(const QString &alice, const QString &bob)
{
    const QByteArray notes = QStringLiteral("会议纪要\n\n1. 演示版本下周发布。\n2. 文件下载要显示进度。\n3. 下次会议：周五下午。\n")
                                 .toUtf8();
    // The PDF's filler comes after its end marker with "%" before each line, which makes it PDF
    // comments. Standing behind everything else, it leaves the offsets in the cross-reference
    // table valid.
    return QList<DemoFile>{
        {bob, alice, QStringLiteral("2026 季度报告.pdf"), QStringLiteral("application/pdf"),
         pdfBytes("Zindle quarterly report") + "%" + filler(600'000).replace('\n', "\n%"), QStringLiteral("季度报告，请看一下")},
        {alice, bob, QStringLiteral("演示素材.zip"), QStringLiteral("application/zip"),
         zipBytes({{"readme.txt", "Zindle demo archive.\n"}, {"data.txt", filler(3'000'000)}}), QString()},
        {bob, alice, QStringLiteral("会议纪要.txt"), QStringLiteral("text/plain"), notes, QString()},
    };
}

} // namespace

void loadFileDemo(DevServerPrivate &d, const QString &alice, const QString &bob)
{
    if (alice.isEmpty() || bob.isEmpty())
        return;
    const QList<DemoFile> files = demoFiles(alice, bob);
    // Starts one step early because the loop adds 45 seconds before use: three files land at 90
    // and 45 seconds ago and at the present moment.
    qint64 at = d.nowMs() - qint64(files.size()) * 45'000;
    for (const DemoFile &f : files) {
        at += 45'000;
        // One random id serves as object name, uuid and message id. A second call would draw new
        // ids and not recognise the first set.
        const QString id = QString::number(QRandomGenerator::system()->generate64(), 16);
        // restoreFileDemo matches this exact pattern of sender, "/demo/", id, dash and file name.
        const QString key = putObject(d, f.from + QStringLiteral("/demo/") + id + QLatin1Char('-') + f.name, f.type, f.bytes);
        if (key.isEmpty())
            continue;
        // The address as an upload gives it; the app points it at the service it uses.
        const QString url = QStringLiteral("http://127.0.0.1:10005/openim/") + key;
        json::object content{{"uuid", jstr(id)},
                             {"sourceUrl", jstr(url)},
                             {"fileName", jstr(f.name)},
                             {"fileSize", qint64(f.bytes.size())},
                             {"filePath", ""}};
        if (!f.caption.isEmpty()) {
            content["caption"] = jstr(f.caption);
            content["text"] = jstr(f.caption);
        }
        MsgRecord m;
        m.sendID = f.from;
        m.recvID = f.to;
        m.clientMsgID = id;
        m.senderPlatformID = 5;
        m.senderNickname = d.db.users.value(f.from).nickname;
        m.msgFrom = 100;
        m.contentType = content::File;
        m.content = toBytes(content);
        m.sendTime = m.createTime = at;
        m.sessionType = SingleChat;
        d.store(DevServerPrivate::singleConversation(f.from, f.to), m);
    }
}

void restoreFileDemo(DevServerPrivate &d)
{
    const User *alice = d.userByEmail(QStringLiteral("alice@zindle.example"));
    const User *bob = d.userByEmail(QStringLiteral("bob@zindle.example"));
    if (!alice || !bob)
        return;
    std::optional<QList<DemoFile>> files; // made only when one is missing
    const QString prefix = QStringLiteral("http://127.0.0.1:10005/openim/");
    const auto conv = d.db.conversations.constFind(DevServerPrivate::singleConversation(alice->userID, bob->userID));
    if (conv == d.db.conversations.constEnd())
        return;
    ServicesState &s = servicesOf(d);
    for (const auto &[seq, m] : conv->messages) {
        if (m.contentType != content::File)
            continue;
        const auto content = parseJson(m.content);
        if (!content || !content->is_object())
            continue;
        const QString url = textAt(content->get_object(), "sourceUrl");
        const QString fileName = textAt(content->get_object(), "fileName");
        if (!url.startsWith(prefix))
            continue;
        const QString key = url.mid(prefix.size());
        // Only the demo's own names: "openim/<sender>/demo/<id>-<file name>".
        const QString name = key.mid(QStringLiteral("openim/").size());
        // Storage puts "openim/" before the name it is given, so the name without it is what
        // putObject needs to arrive at the same key. Checking the sender's folder and the file
        // name ending keeps ordinary uploads out.
        if (!key.startsWith(QLatin1String("openim/")) || s.objects.contains(key) ||
            !name.startsWith(m.sendID + QStringLiteral("/demo/")) || !name.endsWith(QLatin1Char('-') + fileName))
            continue;
        if (!files)
            files = demoFiles(alice->userID, bob->userID);
        // File name and sender must both match a demo file; otherwise nothing is stored for this
        // message.
        for (const DemoFile &f : *files) {
            if (f.name == fileName && f.from == m.sendID)
                putObject(d, name, f.type, f.bytes);
        }
    }
}

} // namespace devserver
