// Object storage: the IM server's form upload (/api/object/initiate_form_data and
// complete_form_data), the storage's multipart POST, which the HTTP front streams to a
// temporary file, and the plain reads of stored objects under /openim/.
//
// A form binds its key, content type, size and expiry with a signature; the POST is
// authorised by the form alone. An object exists only after a whole, matching POST, and
// an object whose form was never completed goes with the form when it runs out.

#include "services_state.h"

#include "args.h"
#include "core.h"
#include "kept_state.h"
#include "routes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace devserver {

namespace {

// Milliseconds, like the clock in d.nowMs() that the expiry is compared with. The lifetime bounds
// the time between granting a form and completing it, since sweepForms drops an uncompleted form
// once its expiry is reached.
constexpr qint64 kFormLifetimeMs = 3'600'000;    // one hour
constexpr qint64 kFieldLimit = 64 * 1024;          // a text field of the form
constexpr qint64 kFormOverhead = 1024 * 1024;      // fields and section headers around the file
// Uploaded content is copied in pieces of this size, so that storing a large object does not need
// memory for all of it.
constexpr qint64 kCopyChunk = 1024 * 1024;

// Derives the signing key for forms by taking the HMAC of a fixed label under the IM secret, so
// the IM secret itself is not the key that signs. A changed imSecret changes every form signature,
// and forms still open under the former secret no longer pass the check in storageUpload.
QByteArray storageSecret(const DevServerPrivate &d)
{
    return QMessageAuthenticationCode::hash("object-storage", d.imSecret, QCryptographicHash::Sha256);
}

// Signs the four values one per line, for example "openim/u1/a.png", 1200, "image/png" and the
// expiry in milliseconds, as lower-case hex. The order and the separator are part of the
// signature: initiate_form_data and storageUpload must both come through here. validName refuses
// control characters, so a granted key cannot contain the separator.
QString signatureOf(const DevServerPrivate &d, const QString &key, qint64 size, const QString &type, qint64 expiry)
{
    const QByteArray text = key.toUtf8() + '\n' + QByteArray::number(size) + '\n' + type.toUtf8() + '\n' +
                            QByteArray::number(expiry);
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text, storageSecret(d), QCryptographicHash::Sha256).toHex());
}

// The storage answers in plain text with an HTTP status, unlike the API routes below, which throw
// ApiError.
HttpResponse refuse(int status, const QString &reason)
{
    return HttpResponse{status, "text/plain; charset=utf-8", reason.toUtf8() + '\n'};
}

// Accepts a relative, slash-separated name: "u1/a.png" passes, while "/u1/a.png", "u1//a.png",
// "u1/" and "u1/../b" are refused, since each segment must be non-empty and neither "." nor "..".
// The limit of 512 counts UTF-16 units, not bytes. loadKeptObjects applies the same rule to stored
// file names.
bool validName(const QString &name)
{
    if (name.isEmpty() || name.size() > 512 || name.startsWith(QLatin1Char('/')))
        return false;
    for (const QString &segment : name.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String("..") || segment == QLatin1String("."))
            return false;
    }
    // Control characters would break the line-based text that signatureOf signs, and a backslash
    // can act as a path separator on some platforms.
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

// Each half has 1 to 127 characters and starts with a letter or digit. Parameters do not pass:
// "text/plain; charset=utf-8" is refused, because neither the semicolon nor the space is in the
// set.
bool validType(const QString &type)
{
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}/"
                                                        "[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}$"));
    return rule.match(type).hasMatch();
}

// The index of the readable objects and their completed forms is kept in the data
// folder's database (the bytes are files in the objects folder), so what was stored
// can be read again after a restart. Forms still open are not kept: an upload cut by a
// restart is made again with a new form.
void keepObject(DevServerPrivate &d, const QString &key, const StoredObject &o)
{
    // Only the bare file name is recorded. loadKeptObjects joins it to the current objects folder,
    // so the records still hold when the data folder has moved.
    const json::object record{{"file", jstr(QFileInfo(o.file).fileName())},
                              {"type", jstr(o.contentType)},
                              {"size", o.size},
                              {"form", jstr(o.formID)}};
    d.db.keep(QStringLiteral("object"), key, toBytes(record));
}

// The uploaded and completed flags are not recorded, because the completing route is the one
// caller and loadKeptObjects sets both to true. Keeping a form that is still open would make it
// come back as completed.
void keepForm(DevServerPrivate &d, const UploadForm &f)
{
    const json::object record{{"user", jstr(f.userID)}, {"name", jstr(f.name)},         {"key", jstr(f.key)},
                              {"type", jstr(f.contentType)}, {"size", f.size},         {"expiry", f.expiry},
                              {"signature", jstr(f.signature)}};
    d.db.keep(QStringLiteral("form"), f.id, toBytes(record));
}

// Removes the bytes, the index entry and the kept record together; an unknown key does nothing.
// The file goes first because its path is read from the entry that is erased next.
void removeObject(DevServerPrivate &d, const QString &key)
{
    ServicesState &s = servicesOf(d);
    const auto it = s.objects.constFind(key);
    if (it == s.objects.constEnd())
        return;
    QFile::remove(it->file);
    s.objects.erase(it);
    d.db.dropKept(QStringLiteral("object"), key);
}

// One parsed section of a multipart body held in a file.
struct FormSection {
    QByteArray name;
    QByteArray fileName;
    qint64 start = 0; // offset of the content in the file
    QByteArray value; // the content of a text field
};

// Reads a multipart/form-data body from the file: every text field before the file
// section, then the file section, whose content must be exactly `fileSize` bytes followed by
// the closing boundary. Gives the reason of a refusal, or nothing.
std::optional<QString> readForm(QFile &file, const QByteArray &boundary, qint64 fileSize, const QByteArray &fileField,
                                QList<FormSection> *fields, FormSection *fileSection)
{
    // The opening boundary stands at the very start of the body, with no line break before it.
    // Each later one is preceded by CRLF, which belongs to the delimiter and not to the content
    // before it.
    const QByteArray dash = "--" + boundary;
    const QByteArray delimiter = "\r\n" + dash;
    qint64 pos = 0;
    QByteArray head = file.read(dash.size() + 2);
    if (head != dash + "\r\n")
        return QStringLiteral("the body does not begin with the boundary");
    pos = head.size();
    // Each round reads one section starting at pos, the first byte after a boundary line. The
    // bound ends the work on a body made of very many small fields.
    for (int sectionCount = 0; sectionCount < 64; ++sectionCount) {
        // Section headers.
        file.seek(pos);
        // The headers of a section, with the blank line that closes them, must fit in this window;
        // otherwise the section counts as malformed.
        const QByteArray window = file.read(16 * 1024);
        const qsizetype headerEnd = window.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return QStringLiteral("a section header is malformed");
        FormSection section;
        // Splitting at the line feed leaves a carriage return at the end of each line, which
        // trimmed() takes off.
        for (const QByteArray &line : window.left(headerEnd).split('\n')) {
            const QByteArray l = line.trimmed();
            if (!l.toLower().startsWith("content-disposition:"))
                continue;
            // The name must follow a semicolon or the start of the value, so the "name=" inside
            // "filename=" is not taken for it. With form-data; filename="a.png"; name="file" the
            // section name is file.
            static const QRegularExpression nameRule(QStringLiteral("(?:^|;)\\s*name=\"([^\"]*)\""));
            static const QRegularExpression fileRule(QStringLiteral(";\\s*filename=\"([^\"]*)\""));
            const QString text = QString::fromUtf8(l.mid(l.indexOf(':') + 1));
            section.name = nameRule.match(text).captured(1).toUtf8();
            section.fileName = fileRule.match(text).captured(1).toUtf8();
        }
        if (section.name.isEmpty())
            return QStringLiteral("a section has no name");
        // The four bytes are the CRLF CRLF that ends the headers. With pos at 30 and headerEnd at
        // 50 the content starts at offset 84.
        section.start = pos + headerEnd + 4;
        if (section.name == fileField) {
            // The file section: exactly the granted size, then the closing boundary.
            if (file.size() < section.start + fileSize + delimiter.size() + 2)
                return QStringLiteral("the file section is shorter than the granted size");
            // The content is skipped by its granted size and not searched, so a file may itself
            // contain bytes that look like the boundary.
            file.seek(section.start + fileSize);
            const QByteArray tail = file.readAll();
            // Only the closing boundary, with or without a final line break, may follow. This
            // catches a file of another size and also any field sent after the file.
            if (tail != delimiter + "--" && tail != delimiter + "--\r\n")
                return QStringLiteral("the file section does not have the granted size");
            *fileSection = section;
            return std::nullopt;
        }
        // A text field: small, ends at the next delimiter.
        file.seek(section.start);
        // Reading the delimiter's length beyond the limit lets a value of exactly kFieldLimit
        // bytes pass, while one byte more leaves the delimiter incomplete and is refused.
        const QByteArray rest = file.read(kFieldLimit + delimiter.size());
        const qsizetype end = rest.indexOf(delimiter);
        if (end < 0)
            return QStringLiteral("a form field is too long or not closed");
        section.value = rest.left(end);
        fields->append(section);
        // pos now stands just after the boundary text. The next two bytes decide: "--" ends the
        // body, CRLF opens another section.
        pos = section.start + end + delimiter.size();
        file.seek(pos);
        const QByteArray after = file.read(2);
        if (after == "--")
            return QStringLiteral("the body has no file section");
        if (after != "\r\n")
            return QStringLiteral("a boundary is malformed");
        pos += 2;
    }
    return QStringLiteral("too many sections");
}

// Walks all forms, since they are indexed by ID and not by key. The pointer leads into s.forms, so
// use it before that map is changed. Completed forms are found too, which keeps their names taken.
const UploadForm *formOfKey(const ServicesState &s, const QString &key)
{
    for (const UploadForm &f : s.forms) {
        if (f.key == key)
            return &f;
    }
    return nullptr;
}

} // namespace

// Fills the form and object maps from the kept records, then clears the objects folder of files
// that no record names. Without a persistent database it returns at once, so the clearing is never
// done on the strength of records that do not exist.
void loadKeptObjects(DevServerPrivate &d)
{
    ServicesState &s = servicesOf(d);
    if (!d.db.persistent())
        return;
    eachRecord(d, QStringLiteral("form"), [&s](const QString &id, const json::object &o) {
        UploadForm f;
        f.id = id;
        f.userID = textAt(o, "user");
        f.name = textAt(o, "name");
        f.key = textAt(o, "key");
        f.contentType = textAt(o, "type");
        f.size = integerAt(o, "size");
        f.expiry = integerAt(o, "expiry");
        f.signature = textAt(o, "signature");
        // Only completed forms are written to the database. Both flags must be set, because
        // storageRead hides an object whose form is not completed and sweepForms would drop the
        // form after its expiry.
        f.uploaded = true;
        f.completed = true;
        s.forms.insert(f.id, f);
    });
    QSet<QString> files;
    eachRecord(d, QStringLiteral("object"), [&s, &files](const QString &key, const json::object &o) {
        const QString file = textAt(o, "file");
        // The recorded name must be a single path segment, so that the path built from it stays
        // inside the objects folder.
        if (!validName(file) || file.contains(QLatin1Char('/')))
            return;
        files.insert(file);
        s.objects.insert(key, StoredObject{s.objectDir() + QLatin1Char('/') + file, textAt(o, "type"),
                                           integerAt(o, "size"), textAt(o, "form")});
    });
    // Files no record names are uploads whose form was never completed before a stop.
    for (const QString &name : QDir(s.objectDir()).entryList(QDir::Files)) {
        // This has to come after the object records are read: with the set still empty, every
        // stored file would be deleted. Objects from putObject are recorded at once and so are in
        // the set.
        if (!files.contains(name))
            QFile::remove(s.objectDir() + QLatin1Char('/') + name);
    }
}

QString ServicesState::objectDir() const
{
    return dataDir.isEmpty() ? QString() : dataDir + QStringLiteral("/objects");
}

// Drops forms whose time has run out without completion, along with any bytes uploaded for them.
// It is called at the start of the upload, read, initiate and complete handlers, so expiry takes
// effect with the next such request. Completed forms stay, whatever their expiry.
void sweepForms(DevServerPrivate &d)
{
    ServicesState &s = servicesOf(d);
    const qint64 now = d.nowMs();
    for (auto it = s.forms.begin(); it != s.forms.end();) {
        if (!it->completed && it->expiry <= now) {
            removeObject(d, it->key);
            // erase() gives the iterator to the next form, so only the other branch advances.
            it = s.forms.erase(it);
        } else {
            ++it;
        }
    }
}

// Stores bytes made by the server itself, with no form. The empty form ID lets storageRead serve
// the object at once. Returns the key, or an empty string when the file cannot be opened or wholly
// written.
QString putObject(DevServerPrivate &d, const QString &name, const QString &contentType, const QByteArray &bytes)
{
    ServicesState &s = servicesOf(d);
    const QString key = QStringLiteral("openim/") + name;
    // Hashing the key turns a name with slashes into one flat file name. The same name gives the
    // same path, so storing it again replaces the earlier bytes.
    const QString path = s.objectDir() + QLatin1Char('/') +
                         QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    const StoredObject object{path, contentType, bytes.size(), QString()};
    s.objects.insert(key, object);
    keepObject(d, key, object);
    return key;
}

// The largest body accepted for an upload path, or 0 for a request that is not an upload. The
// form's fields and headers get room on top of the object: a maximum of 100 MiB gives a limit of
// 101 MiB.
qint64 streamedBodyLimit(DevServerPrivate &d, const QByteArray &method, const QString &path)
{
    if (method != "POST")
        return 0;
    if (path == QLatin1String("/openim/openim") || path == QLatin1String("/openim/openim/openim"))
        return d.options.maxObjectSize + kFormOverhead;
    return 0;
}

// Uses up one of the planned drops, and only for a request that streamedBodyLimit counts as an
// upload, so other traffic does not lower the count.
bool takeUploadDrop(DevServerPrivate &d, const QByteArray &method, const QString &path)
{
    ServicesState &s = servicesOf(d);
    if (s.uploadDrops <= 0 || streamedBodyLimit(d, method, path) <= 0)
        return false;
    --s.uploadDrops;
    return true;
}

// Takes the multipart POST from its temporary file. The checks run from body shape to form fields,
// signature, expiry and earlier use, and nothing is written to the objects folder before all have
// passed. A refused POST leaves the form unused, so the client can try again until it expires.
HttpResponse storageUpload(DevServerPrivate &d, const HttpRequest &request)
{
    ServicesState &s = servicesOf(d);
    sweepForms(d);
    // Passes are spent before failures: with 2 passes and 1 failure set, two uploads go through,
    // the third gets 503 and the fourth is handled normally. Passes are not counted down once no
    // failure is left.
    if (s.uploadFailures > 0 && s.uploadPasses > 0) {
        --s.uploadPasses;
    } else if (s.uploadFailures > 0) {
        --s.uploadFailures;
        return refuse(503, QStringLiteral("the storage is not available"));
    }
    const QByteArray type = request.header("content-type");
    static const QRegularExpression boundaryRule(QStringLiteral("^multipart/form-data;\\s*boundary=\"?([^\";]+)\"?"),
                                                 QRegularExpression::CaseInsensitiveOption);
    // The capture leaves out quotes and stops at a semicolon, so a quoted boundary and a bare one
    // give the same bytes. No match gives an empty boundary, which is refused below.
    const QByteArray boundary = boundaryRule.match(QString::fromLatin1(type)).captured(1).toLatin1();
    if (boundary.isEmpty() || request.bodyFile.isEmpty())
        return refuse(400, QStringLiteral("a multipart form is required"));
    QFile body(request.bodyFile);
    if (!body.open(QIODevice::ReadOnly))
        return refuse(500, QStringLiteral("the body could not be read"));

    // The key comes first; it names the form whose size the file section must have.
    QList<FormSection> fields;
    FormSection fileSection;
    // First pass only to find the key field (fields come before the file).
    {
        // readForm must know the size of the file section before it can parse the body, and that
        // size is in the form the key names. So the key is picked out of the raw start first; the
        // parsed fields are looked up again afterwards.
        const QByteArray start = body.read(kFormOverhead);
        static const QRegularExpression keyRule(QStringLiteral("name=\"key\"\\r\\n\\r\\n([^\\r]*)\\r\\n"));
        const QString key = keyRule.match(QString::fromUtf8(start)).captured(1);
        const UploadForm *form = formOfKey(s, key);
        if (key.isEmpty() || !form)
            return refuse(403, QStringLiteral("no form grants this key"));
        // The search above moved the read position, and readForm expects to start at the first
        // byte.
        body.seek(0);
        if (const auto problem = readForm(body, boundary, form->size, QByteArrayLiteral("file"), &fields, &fileSection))
            return refuse(400, *problem);
    }
    QHash<QString, QString> got;
    for (const FormSection &f : std::as_const(fields)) {
        const QString name = QString::fromUtf8(f.name);
        // A repeated field would otherwise replace the earlier value unseen, and the comparison of
        // counts below could still hold.
        if (got.contains(name))
            return refuse(400, QStringLiteral("the field %1 is given twice").arg(name));
        got.insert(name, QString::fromUtf8(f.value));
    }
    const UploadForm *found = formOfKey(s, got.value(QStringLiteral("key")));
    if (!found)
        return refuse(403, QStringLiteral("no form grants this key"));
    // Taken by reference, because the uploaded flag set at the end must land in the stored form.
    UploadForm &form = s.forms[found->id];
    const QHash<QString, QString> wanted{{QStringLiteral("key"), form.key},
                                         {QStringLiteral("Content-Type"), form.contentType},
                                         {QStringLiteral("expiry"), QString::number(form.expiry)},
                                         {QStringLiteral("signature"), form.signature}};
    // Equal counts together with the loop below mean that the fields are exactly the granted ones.
    // An extra field fails here; a missing one hidden by an extra fails in the loop, where its
    // value reads as empty.
    if (got.size() != wanted.size())
        return refuse(403, QStringLiteral("the fields do not match the form"));
    for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
        if (got.value(it.key()) != it.value())
            return refuse(403, QStringLiteral("the field %1 does not match the form").arg(it.key()));
    }
    // Computed afresh from the form's values, so the signature must also hold under the present
    // secret and not merely equal the stored text.
    const QString expected = signatureOf(d, form.key, form.size, form.contentType, form.expiry);
    if (got.value(QStringLiteral("signature")) != expected)
        return refuse(403, QStringLiteral("the signature does not hold"));
    if (form.expiry <= d.nowMs())
        return refuse(403, QStringLiteral("the form has expired"));
    // A form serves one upload. The second test also covers a key that putObject has filled since
    // the form was granted.
    if (form.uploaded || s.objects.contains(form.key))
        return refuse(409, QStringLiteral("the form was already used"));

    // Copy the file section into the storage.
    const QString path = s.objectDir() + QLatin1Char('/') + form.id;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return refuse(500, QStringLiteral("the object could not be stored"));
    body.seek(fileSection.start);
    qint64 left = form.size;
    // Copies in steps of at most kCopyChunk: 2.5 MiB takes reads of 1, 1 and 0.5 MiB. An empty
    // read with bytes still due counts as a failure, and the partial file is removed so that no
    // index entry could ever point to it.
    while (left > 0) {
        const QByteArray chunk = body.read(std::min(left, kCopyChunk));
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.close();
            QFile::remove(path);
            return refuse(500, QStringLiteral("the object could not be stored"));
        }
        left -= chunk.size();
    }
    out.close();
    // The object enters the index in memory only. It is recorded in the database, and shown to
    // readers, when complete_form_data is called.
    s.objects.insert(form.key, StoredObject{path, form.contentType, form.size, form.id});
    form.uploaded = true;
    return HttpResponse{204, "text/plain", QByteArray()};
}

namespace {

// One byte range of a Range header ("bytes=first-last", "bytes=first-", "bytes=-suffix")
// over an object of `size` bytes: the first byte and the length. Nothing when the
// header is not a single byte range (the whole object is sent then, as the header may
// be ignored); a length of 0 when no byte of the object is in the range.
std::optional<std::pair<qint64, qint64>> byteRange(const QByteArray &header, qint64 size)
{
    const QByteArray h = header.trimmed();
    // Several ranges, or another unit, give nothing, and the caller then sends the whole object.
    if (!h.startsWith("bytes=") || h.contains(','))
        return std::nullopt;
    const QByteArray spec = h.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArray a = spec.left(dash).trimmed();
    const QByteArray b = spec.mid(dash + 1).trimmed();
    bool okA = false;
    bool okB = false;
    const qint64 first = a.toLongLong(&okA);
    const qint64 last = b.toLongLong(&okB);
    // A suffix counts from the end: "-500" gives the last 500 bytes, or all of a 200-byte object
    // as (0, 200). "-0" gives length 0, which storageRead answers with 416, while a lone "-" is no
    // range at all.
    if (a.isEmpty()) {
        if (!okB || last < 0)
            return std::nullopt;
        const qint64 length = std::min(last, size);
        return std::make_pair(size - length, length);
    }
    // A reversed range such as "5-2" is malformed and so ignored, which differs from a valid range
    // beyond the end.
    if (!okA || first < 0 || (!b.isEmpty() && (!okB || last < first)))
        return std::nullopt;
    if (first >= size)
        return std::make_pair(first, qint64(0));
    // A last byte past the end is cut back: "900-2000" over 1000 bytes gives end 999 and so (900,
    // 100). Both ends are inclusive, hence the added one.
    const qint64 end = b.isEmpty() ? size - 1 : std::min(last, size - 1);
    return std::make_pair(first, end - first + 1);
}

} // namespace

// "none" is a valid name that clears a fault; an unknown name gives no value, so the caller can
// tell the two apart.
std::optional<StorageFault> storageFaultByName(const QString &name)
{
    if (name == QLatin1String("none"))
        return StorageFault::None;
    if (name == QLatin1String("missing"))
        return StorageFault::Missing;
    if (name == QLatin1String("empty"))
        return StorageFault::Empty;
    if (name == QLatin1String("slow"))
        return StorageFault::Slow;
    if (name == QLatin1String("drop"))
        return StorageFault::Drop;
    return std::nullopt;
}

// Faults are looked up by the full request path, such as "/openim/openim/u1/a.png", and not by the
// object key. None removes the entry, so the map holds only faults in force.
void setStorageFault(DevServerPrivate &d, const QString &path, StorageFault fault)
{
    ServicesState &s = servicesOf(d);
    if (fault == StorageFault::None)
        s.storageFaults.remove(path);
    else
        s.storageFaults.insert(path, fault);
}

// Answers a read with the file's path and an optional range, and does not load the bytes here. The
// order matters: missing or uncompleted objects give 404 before the Empty fault, the range or the
// delivery faults are considered.
HttpResponse storageRead(DevServerPrivate &d, const HttpRequest &request)
{
    sweepForms(d);
    ServicesState &s = servicesOf(d);
    // Only the leading "/openim/" is cut: "/openim/openim/u1/a.png" gives the key
    // "openim/u1/a.png".
    const QString key = request.path.mid(QStringLiteral("/openim/").size());
    const StorageFault fault = s.storageFaults.value(request.path, StorageFault::None);
    const auto it = s.objects.constFind(key);
    if (fault == StorageFault::Missing || it == s.objects.constEnd() || !QFileInfo::exists(it->file))
        return HttpResponse{404, "text/plain", "404 page not found"};
    // An uploaded object is there for readers only once its uploader completed it.
    if (!it->formID.isEmpty()) {
        const auto form = s.forms.constFind(it->formID);
        if (form == s.forms.constEnd() || !form->completed)
            return HttpResponse{404, "text/plain", "404 page not found"};
    }
    const QList<QPair<QByteArray, QByteArray>> common{
        qMakePair(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")),
        qMakePair(QByteArrayLiteral("Accept-Ranges"), QByteArrayLiteral("bytes"))};
    if (fault == StorageFault::Empty) {
        HttpResponse r{200, it->contentType.toUtf8(), QByteArray()};
        r.headers = common;
        return r;
    }
    // The size is taken from the file itself, so ranges fit the bytes that are really there.
    const qint64 size = QFileInfo(it->file).size();
    HttpResponse r{200, it->contentType.toUtf8(), QByteArray()};
    r.headers = common;
    if (const QByteArray range = request.header("range"); !range.isEmpty()) {
        if (const auto wanted = byteRange(range, size)) {
            const auto [first, length] = *wanted;
            if (length < 1) {
                HttpResponse refused{416, "text/plain", QByteArray()};
                refused.headers = common;
                refused.headers.append(qMakePair(QByteArrayLiteral("Content-Range"), "bytes */" + QByteArray::number(size)));
                return refused;
            }
            r.status = 206;
            r.fileOffset = first;
            r.fileLength = length;
            r.headers.append(qMakePair(QByteArrayLiteral("Content-Range"),
                                       "bytes " + QByteArray::number(first) + '-' +
                                           QByteArray::number(first + length - 1) + '/' + QByteArray::number(size)));
        }
    }
    r.file = it->file;
    // Status, headers and range stay as for a normal answer; these faults change only the delivery
    // mode.
    if (fault == StorageFault::Slow)
        r.delivery = HttpResponse::Delivery::Slow;
    else if (fault == StorageFault::Drop)
        r.delivery = HttpResponse::Delivery::Drop;
    return r;
}

void registerStorageRoutes(RouteTable &table)
{
    table.add("POST", QStringLiteral("/api/object/initiate_form_data"), Auth::ImToken,
              [](DevServerPrivate &d, const RouteCall &call) {
                  // Sweeping first frees the names of expired forms, which would otherwise count
                  // as duplicates below.
                  sweepForms(d);
                  ServicesState &s = servicesOf(d);
                  const Args a = call.args();
                  const QString name = a.optText("name");
                  const QString type = a.optText("contentType");
                  const qint64 size = a.optInteger("size");
                  if (!validName(name))
                      argsError(QStringLiteral("name is empty or has an empty or \"..\" segment"));
                  if (!validType(type))
                      argsError(QStringLiteral("contentType must be type/subtype"));
                  if (size < 1 || size > d.options.maxObjectSize)
                      argsError(QStringLiteral("size must be between 1 and %1").arg(d.options.maxObjectSize));
                  // The slash is part of the prefix, so user "u1" cannot name objects under
                  // "u10/".
                  if (!name.startsWith(call.who.userID + QLatin1Char('/')))
                      throw ApiError{Err::NoPermission, QStringLiteral("objects are named under the own user ID")};
                  const QString key = QStringLiteral("openim/") + name;
                  // A name is taken by a stored object and also by a form that is still open, so
                  // two uploads cannot be granted for the same key.
                  if (s.objects.contains(key) || formOfKey(s, key))
                      throw ApiError{Err::DuplicateKey, QStringLiteral("an object of this name exists")};
                  UploadForm form;
                  // The counter changes the hashed text for each form, besides the random number.
                  // The first 32 hex digits are kept, and they also serve as the file's name in
                  // the objects folder.
                  form.id = QString::fromLatin1(
                      QCryptographicHash::hash(QByteArray::number(QRandomGenerator::system()->generate64()) +
                                                   QByteArray::number(++s.formCounter),
                                               QCryptographicHash::Sha256)
                          .toHex()
                          .left(32));
                  form.userID = call.who.userID;
                  form.name = name;
                  form.key = key;
                  form.contentType = type;
                  form.size = size;
                  form.expiry = d.nowMs() + kFormLifetimeMs;
                  form.signature = signatureOf(d, key, size, type, form.expiry);
                  s.forms.insert(form.id, form);
                  json::object formData;
                  formData["key"] = jstr(form.key);
                  formData["Content-Type"] = jstr(form.contentType);
                  // Form fields are text, and storageUpload compares this one with the same
                  // decimal string; "expires" below gives the value as a number.
                  formData["expiry"] = jstr(QString::number(form.expiry));
                  formData["signature"] = jstr(form.signature);
                  return d.ok(json::object{{"id", jstr(form.id)},
                                           {"url", kStorageBucketUrl},
                                           {"file", "file"},
                                           {"formData", std::move(formData)},
                                           {"expires", form.expiry},
                                           {"successCodes", json::array{200, 204}}});
              });
    table.add("POST", QStringLiteral("/api/object/complete_form_data"), Auth::ImToken,
              [](DevServerPrivate &d, const RouteCall &call) {
                  sweepForms(d);
                  ServicesState &s = servicesOf(d);
                  const QString id = call.args().text("id");
                  const auto it = s.forms.find(id);
                  // An unknown ID, another user's form and a form without an upload get the same
                  // answer, so the caller learns nothing about forms of others.
                  if (it == s.forms.end() || it->userID != call.who.userID || !it->uploaded)
                      throw ApiError{Err::RecordNotFound, QStringLiteral("no uploaded form of this ID")};
                  // From here readers can see the object and sweepForms leaves it alone.
                  // Completing again gives the same URL, and keep() skips records that have not
                  // changed.
                  it->completed = true;
                  if (const auto object = s.objects.constFind(it->key); object != s.objects.constEnd()) {
                      keepForm(d, *it);
                      keepObject(d, it->key, *object);
                  }
                  // Without a port the URL is only a path. The doubled "openim" is the read prefix
                  // followed by the key's own first segment.
                  const QString root = d.port ? QStringLiteral("http://127.0.0.1:%1").arg(d.port) : QString();
                  return d.ok(json::object{{"url", jstr(root + QStringLiteral("/openim/openim/") + it->name)}});
              });
}

} // namespace devserver
