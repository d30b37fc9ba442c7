// Thousands of mutated push records and gateway frames through the decoders: every
// input either decodes or is refused with a format error, nothing crashes, and no
// decoder reads a byte past the end of its input (the input ends at a page that may not
// be read, so a read past it faults).

#include "test_main.h"
#include "wire_builders.h"
#include "tst_gateway_support.h"

#include "core/clock.h"
#include "core/gateway_frames.h"
#include "core/group_notice_texts.h"
#include "core/json.h"
#include "core/im_gateway.h"
#include "core/outgoing_message.h"
#include "core/proto_codec.h"
#include "core/push_decoder.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace mv;

namespace {

// Bytes placed so that the first byte after them lies on a page that cannot be read.
class GuardedBytes {
public:
    // The body is the input size rounded up to whole pages, and one more page follows as the
    // guard; the input is laid against the end of the body. With 4096-byte pages, 10 bytes give
    // body 4096, a mapping of 8192 and a start at offset 4086. Empty input gives body 0: the
    // mapping is the guard page alone and the zero-length copy touches nothing.
    explicit GuardedBytes(const QByteArray &bytes)
    {
#ifdef Q_OS_UNIX
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t body = ((size_t(bytes.size()) + page - 1) / page) * page;
        m_size = body + page;
        void *p = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // Without a mapping the input is still decoded from an ordinary copy, only with no guard
        // behind it. m_base stays null, which tells the destructor that there is nothing to unmap.
        if (p == MAP_FAILED) {
            m_copy = bytes;
            m_view = QByteArray::fromRawData(m_copy.constData(), m_copy.size());
            return;
        }
        m_base = static_cast<char *>(p);
        mprotect(m_base + body, page, PROT_NONE);
        char *start = m_base + body - size_t(bytes.size());
        memcpy(start, bytes.constData(), size_t(bytes.size()));
        // fromRawData neither copies nor adds a terminator, so the view is valid only while this
        // object lives, and code that counts on a zero after the last byte meets the guard page.
        m_view = QByteArray::fromRawData(start, bytes.size());
#else
        m_copy = bytes;
        m_view = QByteArray::fromRawData(m_copy.constData(), m_copy.size());
#endif
    }
    ~GuardedBytes()
    {
#ifdef Q_OS_UNIX
        if (m_base)
            munmap(m_base, m_size);
#endif
    }
    // A copy would unmap the same pages a second time and leave the other object's view dangling.
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;
    // A byte array over the guarded bytes (no copy).
    const QByteArray &bytes() const { return m_view; }

private:
    char *m_base = nullptr;
    size_t m_size = 0;
    QByteArray m_copy;
    QByteArray m_view;
};

using zt::varintOf;
using zt::ld;

// Push records of every kind the client reads, made with the record writers.
QList<QByteArray> seedPushes()
{
    // The four seeds differ in depth: a push with two outer entries, a push whose one entry
    // repeats its inner field, a bare pull list and a bare message. mutatedPushRecords first
    // decodes them unchanged, so a new seed has to be valid input.
    OutgoingText text;
    text.clientMsgID = QStringLiteral("m1");
    text.sendID = QStringLiteral("u1");
    text.recvID = QStringLiteral("u2");
    text.senderName = QStringLiteral("Ann");
    text.sendTime = 1700000000000;
    text.text = QStringLiteral("你好 hello");
    text.quote.text = QStringLiteral("q");
    text.serviceKind = QStringLiteral("react");
    text.card = QStringLiteral(R"({"type":"groupNotice","images":[{"url":"http:\/\/a","w":"3"}],"hint":"h"})");
    text.mentions.insert(QStringLiteral("u2"), QStringLiteral("Bo"));
    OutgoingText typing = text;
    typing.contentType = 113;
    typing.onlineOnly = true;
    typing.presence = QStringLiteral("here");
    OutgoingMedia media;
    media.clientMsgID = QStringLiteral("m2");
    media.sendID = QStringLiteral("u1");
    media.groupID = QStringLiteral("g1");
    media.sessionType = 3;
    media.mediaKind = QStringLiteral("video");
    media.url = QStringLiteral("http://x/v.mp4");
    media.size = 123456;
    media.seconds = 12;
    media.albumID = QStringLiteral("al");
    media.albumCount = 2;
    OutgoingMedia file = media;
    file.mediaKind = QStringLiteral("file");
    file.mediaName = QStringLiteral("a.pdf");
    file.caption = QStringLiteral("see");

    const QByteArray created =
        ld("0a", "u1") + ld("1a", "g1") + ld("22", "n1") + QByteArray::fromHex("58dd0b") +
        ld("62", R"({"opUser":{"nickname":"Ann"},"group":{"groupName":"G"},"memberList":[{"nickname":"Bo"}]})");
    const QByteArray revoke = ld("0a", "u1") + ld("22", "rv") + QByteArray::fromHex("58b510") +
                              ld("62", R"({"detail":{"clientMsgID":"m0"}})");
    // A small varint field, then a tag with eight raw bytes and a tag with four, the fixed-width
    // kinds of the protobuf wire format. A decoder has to step over each by its own width to get
    // through pull2.
    const QByteArray fixedFields = QByteArray::fromHex("0801") + QByteArray::fromHex("11") + QByteArray(8, 'x') +
                                   QByteArray::fromHex("1d") + QByteArray(4, 'y');

    const QByteArray pull1 = ld("0a", encodeTextMessage(text)) + ld("0a", encodeMediaMessage(media)) +
                             ld("0a", encodeTextMessage(typing));
    const QByteArray pull2 = ld("0a", created) + ld("0a", revoke) + ld("0a", encodeMediaMessage(file)) + fixedFields;
    const QByteArray push = ld("0a", ld("0a", "si_u1_u2") + ld("12", pull1)) + ld("12", ld("0a", "sg_g1") + ld("12", pull2));
    return {push, ld("0a", ld("0a", "c") + ld("12", pull1) + ld("12", pull2)), pull1, encodeTextMessage(text)};
}

QByteArray frameOf(const json::object &o) { return toJsonBytes(o); }

// A notification content whose detail is JSON text.
QByteArray detailTextContent(const char *detail)
{
    // The inner JSON is assigned as a string, so it is escaped on output and a reader has to parse
    // twice: the content, then the text in detail.
    json::object o;
    o["detail"] = detail;
    return toJsonBytes(o);
}

QList<QByteArray> seedFrames(const QList<QByteArray> &pushes)
{
    QList<QByteArray> out;
    for (const auto &p : pushes) {
        json::object o;
        o["reqIdentifier"] = 2001;
        o["data"] = json::string(p.toBase64().constData());
        out << frameOf(o);
    }
    // These three carry no record: numbers given as text, an empty data, no data at all. The id
    // m-1 is the one mutatedFrames passes to isSendAck.
    out << QByteArray(R"({"reqIdentifier":1003,"msgIncr":"m-1","errCode":"0","errMsg":"","data":""})");
    out << QByteArray(R"({"reqIdentifier":"1001","errCode":1001,"errMsg":"ArgsError"})");
    out << QByteArray(R"({"reqIdentifier":2002})");
    return out;
}

// One random change of the bytes: flips, overwrites with edge values, insertions,
// deletions, truncation, duplicated runs and splices from another input.
QByteArray mutate(QByteArray b, QRandomGenerator &rnd, const QByteArray &other)
{
    // One to four changes are stacked. Size and position are taken afresh in each round because
    // the round before may have changed the length. The position lies in 0 to n-1, or is 0 once
    // the input is empty, so the cases that need a byte check n first.
    const int rounds = 1 + int(rnd.bounded(4));
    for (int i = 0; i < rounds; ++i) {
        const qsizetype n = b.size();
        const qsizetype at = n ? qsizetype(rnd.bounded(quint32(n))) : 0;
        switch (rnd.bounded(8)) {
        case 0:
            if (n)
                b[at] = char(b[at] ^ char(1 << rnd.bounded(8)));
            break;
        case 1: {
            static const char edges[] = {'\x00', '\x7f', '\x80', '\xff', '\x0b', '\x0c', '\x0f', '\x09'};
            if (n)
                b[at] = edges[rnd.bounded(8)];
            break;
        }
        case 2:
            b.insert(at, char(rnd.bounded(256)));
            break;
        case 3:
            // The length stays inside the array: with n 10 and at 7 the bound is min(8, 3), so one
            // to three bytes go.
            if (n)
                b.remove(at, 1 + qsizetype(rnd.bounded(quint32(qMin<qsizetype>(8, n - at)))));
            break;
        case 4:
            b.truncate(at);
            break;
        case 5:
            // Bytes of 0xff all carry the varint continuation bit. A 64-bit varint takes at most
            // ten bytes, so a run of up to twelve can exceed that limit.
            b.insert(at, QByteArray(1 + int(rnd.bounded(12)), '\xff'));
            break;
        case 6:
            if (n > 1) {
                const qsizetype len = 1 + qsizetype(rnd.bounded(quint32(qMin<qsizetype>(16, n - at))));
                b.insert(at, b.mid(at, len));
            }
            break;
        default:
            // Joins the head of this input to a tail of the other, cut at unrelated offsets, so a
            // length written in the head may now span foreign bytes.
            if (!other.isEmpty()) {
                const qsizetype from = qsizetype(rnd.bounded(quint32(other.size())));
                b = b.left(at) + other.mid(from);
            }
            break;
        }
    }
    return b;
}

// Runs every record decoder over the bytes; false when one fails with anything other
// than a format error.
bool decodeAll(const QByteArray &input, int *decoded)
{
    // The guarded copy outlives all three decoder calls. Each decoder has its own try block,
    // because a format error in the first must not keep the other two from seeing the same bytes.
    const GuardedBytes guarded(input);
    const QByteArray &bytes = guarded.bytes();
    try {
        const auto messages = decodePushedText(bytes);
        for (const auto &m : messages) {
            m.mediaLabel();
            groupNoticeBody(m);
            groupNoticePictures(m);
        }
        // Counts only input that got through decodePushedText and the helpers above. A refusal
        // also makes decodeAll return true, so callers need this number to tell decoding from
        // refusing.
        ++*decoded;
    } catch (const ProtoFormatError &) {
    } catch (...) {
        return false;
    }
    try {
        decodeRevokedClientMsgIDs(bytes);
    } catch (const ProtoFormatError &) {
    } catch (...) {
        return false;
    }
    try {
        decodePushedNotices(bytes);
    } catch (const ProtoFormatError &) {
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace

// The generators start from fixed values, so a failing run repeats with the same inputs. Another
// draw in mutate or another seed input changes the inputs that follow.
class TestProtoMutation : public QObject {
    Q_OBJECT
private slots:
    void mutatedPushRecords()
    {
        QRandomGenerator rnd(0x5eed);
        const QList<QByteArray> seeds = seedPushes();
        int decoded = 0;
        for (const auto &seed : seeds)
            QVERIFY(decodeAll(seed, &decoded));
        // Proves that the four seeds are valid before they are mutated; the true from decodeAll
        // alone would not show it.
        QCOMPARE(decoded, seeds.size());
        decoded = 0;
        const int runs = 4000;
        for (int i = 0; i < runs; ++i) {
            const QByteArray &seed = seeds[i % seeds.size()];
            const QByteArray input = mutate(seed, rnd, seeds[(i + 1) % seeds.size()]);
            QVERIFY2(decodeAll(input, &decoded), qPrintable(input.toHex()));
        }
        // The mutations reach past the first bytes: a good share still decodes.
        QVERIFY2(decoded > runs / 20, qPrintable(QString::number(decoded)));
    }

    void mutatedFrames()
    {
        QRandomGenerator rnd(0xf4a3e);
        const QList<QByteArray> seeds = seedFrames(seedPushes());
        int objects = 0;
        for (int i = 0; i < 3000; ++i) {
            const QByteArray &seed = seeds[i % seeds.size()];
            const GuardedBytes guarded(mutate(seed, rnd, seeds[(i + 3) % seeds.size()]));
            const auto frame = decodeFrame(guarded.bytes());
            if (!frame)
                continue;
            ++objects;
            frameReq(*frame);
            isSendAck(*frame, QStringLiteral("m-1"));
            ackFailure(*frame);
            const auto *data = jsonAt(*frame, "data").if_string();
            if (!data)
                continue;
            const auto bytes = QByteArray::fromBase64Encoding(QByteArray(data->data(), qsizetype(data->size())),
                                                              QByteArray::AbortOnBase64DecodingErrors);
            if (!bytes)
                continue;
            int decoded = 0;
            QVERIFY(decodeAll(*bytes, &decoded));
        }
        // Keeps the test from passing idle: if decodeFrame refused everything, the calls above
        // would not have run.
        QVERIFY(objects > 0);
    }

    void mutatedPayloads()
    {
        QRandomGenerator rnd(0xc0de);
        const QList<QByteArray> contents = {
            R"({"content":"hi","mentions":{"u1":" A ","":"x"},"card":{"type":"groupNotice"},"service":"pin"})",
            R"({"sourcePicture":{"url":"http:\/\/p","type":"gif","size":1.5e3},"albumIndex":"2","albumCount":2.0})",
            R"({"videoUrl":"","snapshotUrl":"http:\/\/s","duration":"9","snapshotWidth":-3})",
            detailTextContent(R"({"opUser":{"nickname":"A"},"memberList":[{"userID":"u"},5,null]})"),
            R"({"invitedUserList":[{"nickname":"B"}],"entrantUser":{"userID":7}})",
        };
        // The literal 10 in the index must follow the length of this array. As 5 divides 10, each
        // type keeps meeting the same base content: 101 and 113 get the first, 104 and 1510 the
        // fourth.
        const int types[] = {101, 102, 103, 104, 105, 113, 1501, 1509, 1510, 2101};
        for (int i = 0; i < 3000; ++i) {
            MessagePayload p;
            p.contentType = types[i % 10];
            // fromUtf8 replaces invalid sequences instead of failing, so broken bytes still reach
            // the readers as text. Results are not compared: the test passes when nothing throws
            // or crashes.
            p.content = QString::fromUtf8(mutate(contents[i % contents.size()], rnd, contents[(i + 2) % contents.size()]));
            if (auto m = messageFromPayload(p)) {
                m->mediaLabel();
                groupNoticeShownText(*m);
            }
            groupNoticeText(p.contentType, p.content);
            groupNameHint(p.content);
        }
    }

    void mutatedFramesOverALiveLink()
    {
        VirtualClock clock;
        // This clock is not advanced here, while the QTRY macros wait in real time. The inner
        // scope destroys the gateway and the fake before the clock is uninstalled.
        Clock::install(&clock);
        {
            gwtest::FakeGateway fake;
            QVERIFY(fake.listen());
            Session session;
            session.userID = QStringLiteral("u1");
            session.token = QStringLiteral("t");
            ImGateway gw(session, fake.url());
            QSignalSpy link(&gw, &ImGateway::link);
            auto done = gwtest::run(gw.connect());
            QTRY_VERIFY(gw.isAlive());
            QTRY_COMPARE(gw.framesReceived(), uint64_t(1));

            QRandomGenerator rnd(0x11fe);
            const QList<QByteArray> seeds = seedFrames(seedPushes());
            const int count = 400;
            for (int i = 0; i < count; ++i)
                fake.send(mutate(seeds[i % seeds.size()], rnd, seeds[(i + 1) % seeds.size()]));
            // The one frame received after connecting is the base, so the total is 1 + 400. Frames
            // that cannot be decoded have to be counted too, or it would stop short of 401.
            QTRY_COMPARE_WITH_TIMEOUT(gw.framesReceived(), uint64_t(1 + count), 10000);
            QVERIFY(gw.isAlive());
            // One link signal and one dial, both from connecting, show that bad frames neither
            // dropped the link nor caused a reconnect.
            QCOMPARE(link.size(), 1);
            QCOMPARE(fake.dials.size(), 1);
            gwtest::run(gw.close());
        }
        Clock::install(nullptr);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so the .moc include below is needed; without
// it the meta-object code would be missing at link time.
ZINDLE_TEST(TestProtoMutation)
#include "tst_proto_mutation.moc"
