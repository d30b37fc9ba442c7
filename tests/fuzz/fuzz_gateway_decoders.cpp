// libFuzzer target for everything the gateway reads from the network: frames, push
// records and message payloads. Any input must either decode or be refused with a
// format error; a crash, an over-read (under AddressSanitizer) or any other exception
// is a finding.
//
// The first byte picks what the rest of the input is: a push record, a gateway frame,
// or a message payload (two more bytes give its content type).

#include "core/gateway_frames.h"
#include "core/group_notice_texts.h"
#include "core/json.h"
#include "core/proto_codec.h"
#include "core/push_decoder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void decodePush(const QByteArray &bytes)
{
    try {
        for (const auto &m : mv::decodePushedText(bytes)) {
            m.mediaLabel();
            mv::groupNoticeBody(m);
            mv::groupNoticePictures(m);
        }
    } catch (const mv::ProtoFormatError &) {
    }
    try {
        mv::decodeRevokedClientMsgIDs(bytes);
    } catch (const mv::ProtoFormatError &) {
    }
    try {
        mv::decodePushedNotices(bytes);
    } catch (const mv::ProtoFormatError &) {
    }
}

void decodeFrame(const QByteArray &bytes)
{
    const auto frame = mv::decodeFrame(bytes);
    if (!frame)
        return;
    mv::frameReq(*frame);
    mv::isSendAck(*frame, QStringLiteral("m-1"));
    mv::ackFailure(*frame);
    const auto *data = mv::jsonAt(*frame, "data").if_string();
    if (!data)
        return;
    const auto push = QByteArray::fromBase64Encoding(QByteArray(data->data(), qsizetype(data->size())),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (push)
        decodePush(*push);
}

void decodePayload(int64_t contentType, const QByteArray &bytes)
{
    mv::MessagePayload p;
    p.contentType = contentType;
    p.content = QString::fromUtf8(bytes);
    if (const auto m = mv::messageFromPayload(p)) {
        m->mediaLabel();
        mv::groupNoticeShownText(*m);
    }
    mv::groupNoticeText(contentType, p.content);
    mv::groupNameHint(p.content);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    try {
        // fromRawData: no copy, so a read past the input is a read past the fuzzer's buffer.
        const QByteArray rest = QByteArray::fromRawData(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
        switch (data[0] % 3) {
        case 0:
            decodePush(rest);
            break;
        case 1:
            decodeFrame(rest);
            break;
        default:
            if (size >= 3) {
                const int64_t type = int64_t(data[1]) << 8 | data[2];
                decodePayload(type, QByteArray::fromRawData(reinterpret_cast<const char *>(data) + 3, qsizetype(size - 3)));
            }
            break;
        }
    } catch (...) {
        std::abort(); // only format errors may leave a decoder, and they are caught above
    }
    return 0;
}
