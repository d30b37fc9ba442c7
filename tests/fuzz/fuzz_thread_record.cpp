// libFuzzer target for a stored thread record: what the chat list reads back from the
// settings store at start. Any record must read without a crash, and what is written
// of a thread read from it must read back to the same thread: read, write, read and
// write again gives the same bytes. A record that grows, shrinks or changes on every
// round would change the stored chat list each time it is saved.
//
// The first byte picks the thread key (a direct chat or a group); the rest is the
// record's text as the store keeps it.

#include "core/json.h"
#include "threads/thread.h"
#include "threads/thread_store.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A thread as the store's reader makes it from one record: titled by the record, or
// by its ID when the record has no title.
mv::ThreadPtr readThread(const QString &key, const mv::json::object &stored)
{
    const auto [id, isGroup] = mv::idOfThreadKey(key);
    const mv::json::value *title = stored.if_contains("title");
    auto thread = std::make_shared<mv::Thread>(id, isGroup, title && !title->is_null() ? mv::jsonText(*title) : id);
    mv::applyStored(*thread, stored);
    return thread;
}

QByteArray written(const mv::Thread &thread) { return mv::toJsonBytes(mv::storedThread(thread)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QString key = (data[0] & 1) ? QStringLiteral("g:g1") : QStringLiteral("u:u1");
    // The store keeps a record as text: it comes back through QString, as here.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const std::optional<mv::json::object> record = mv::parseJsonObject(text.toUtf8());
    if (!record)
        return 0;
    const QByteArray first = written(*readThread(key, *record));
    const std::optional<mv::json::object> again = mv::parseJsonObject(first);
    if (!again) {
        std::fprintf(stderr, "a written record does not read back as an object:\n%s\n", first.constData());
        std::abort();
    }
    const QByteArray second = written(*readThread(key, *again));
    if (first != second) {
        std::fprintf(stderr, "a record changes between two rounds:\nfirst:  %s\nsecond: %s\n", first.constData(),
                     second.constData());
        std::abort();
    }
    return 0;
}
