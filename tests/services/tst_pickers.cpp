// The pickers: the dialog asked for each kind, the 24 MiB line between bytes and a
// path, the 1 GiB refusal with its text, the album limit with its toast, the video
// length asked of the program, and every pick counted as time outside the app lock.

#include "test_main.h"
#include "run_task.h"

#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "bridge/native_call.h"
#include "core/lang.h"
#include "services/pickers.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/overlay_host.h"

#include "embed/local_messenger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;
using embed::MethodReply;
using embed::Value;

namespace {
// Channel on which the video test both scripts the answer for the length and counts the calls; the
// two uses must name the same channel.
const QString kMedia = QStringLiteral("zindle/media");

// Creates the file in dir, or replaces one of the same name, and returns its full path. The
// content is only the letter p or an unwritten stretch, so a type such as image/png in the tests
// can only come from the file name.
QString sparseFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    if (size <= 4096)
        f.write(QByteArray(size, 'p'));
    else
        f.resize(size); // large sizes cost no disk
    return path;
}
} // namespace

Q_DECLARE_METATYPE(FileDialogRequest)

class TestPickers : public QObject {
    Q_OBJECT
private slots:
    // Qt runs this before each test function and again before each data row. The messenger pair
    // comes first because the fake program sits on its host end and the bridge is bound to its app
    // end.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_pair = std::make_unique<embed::LocalMessengerPair>();
        m_native = std::make_unique<FakeNative>(m_pair->host());
        NativeBridge::bind(m_pair->app());
        // One object serves all tests, so requests and choices of the previous test or row are
        // cleared here; otherwise the size and first-request checks would see old entries.
        m_asked.clear();
        m_chosen.clear();
        m_outside = 0;
        // -1 means the dialog was not asked, which differs from 0, a dialog asked without being
        // counted as outside.
        m_insideAtAsk = -1;
        // Stands in for the file dialog: it notes the request, notes how many outside stretches
        // are open at that moment, and answers at once with m_chosen. An empty m_chosen plays a
        // cancelled dialog.
        fileDialogRunner() = [this](FileDialogRequest r) -> QCoro::Task<QStringList> {
            m_asked << r;
            m_insideAtAsk = m_outside;
            co_return QStringList(m_chosen); // a copy: the list is asked again
        };
        // Counts a stretch outside the application around the work it is given. The count goes up
        // before the work starts, so the dialog asked inside it sees 1.
        pickerOutside() = [this](std::function<QCoro::Task<void>()> work) -> QCoro::Task<void> {
            ++m_outside;
            // The destructor lowers the count when the coroutine leaves this scope, by a normal
            // end or by an exception from the awaited work. That is why the count is back at 0
            // even after a pick that fails.
            struct Down {
                int &n;
                ~Down() { --n; }
            } down{m_outside};
            co_await work();
        };
        // The refusal text expected first in sizeLimits is the Chinese one, so each test starts in
        // that language.
        mvApplyLang(MvLang::zh);
    }
    // Undoes init in reverse: the two hooks capture this object and are emptied, the bridge lets
    // go of the messenger, then the fake program is destroyed before the pair whose host end it
    // was given.
    void cleanup()
    {
        mvApplyLang(MvLang::zh);
        fileDialogRunner() = nullptr;
        pickerOutside() = nullptr;
        NativeBridge::unbind();
        m_native.reset();
        m_pair.reset();
    }

    // The kind is a list of accepted types as text; both types together ask for the media filter,
    // pictures alone for a narrower one.
    void dialogPerKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("filter");
        QTest::newRow("pictures and videos") << "image/*,video/*" << int(FileDialogRequest::Filter::media);
        QTest::newRow("pictures") << "image/*" << int(FileDialogRequest::Filter::pictures);
        QTest::newRow("any file") << "*/*" << int(FileDialogRequest::Filter::any);
    }
    // Follows one small file through the single picker: one dialog, for one file, with the right
    // filter, then name, type, content, size and path in the result.
    void dialogPerKind()
    {
        QFETCH(QString, kind);
        QFETCH(int, filter);
        m_chosen = {sparseFile(m_dir, QStringLiteral("shot.png"), 100)};
        const std::optional<PickedFile> file = zt::awaitToEnd(pickLocalFile(kind));
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(int(m_asked.first().filter), filter);
        QVERIFY(!m_asked.first().many);
        QCOMPARE(m_insideAtAsk, 1); // the pick counted as outside the application
        QCOMPARE(m_outside, 0);
        QVERIFY(file);
        QCOMPARE(file->name, QStringLiteral("shot.png"));
        QCOMPARE(file->type, QStringLiteral("image/png"));
        // 100 bytes is far below the line for reading, so the content is held in memory, and the
        // path is given as well.
        QCOMPARE(file->bytes.size(), 100);
        QCOMPARE(file->size, int64_t(100));
        QCOMPARE(file->path, m_chosen.first());
    }

    // Both limits include their own value. 24 * 1024 * 1024 = 25165824 bytes is still read into
    // memory, and 1024 * 1024 * 1024 = 1073741824 bytes is still accepted, though by path only.
    // 2147483648 is twice that and is refused.
    void sizeLimits_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("outcome"); // "bytes", "path" or the refusal
        QTest::newRow("24 MiB read") << "*/*" << qint64(25165824) << "bytes";
        QTest::newRow("30 MiB by path") << "*/*" << qint64(31457280) << "path";
        QTest::newRow("1 GiB exactly") << "*/*" << qint64(1073741824) << "path";
        QTest::newRow("2 GiB refused") << "*/*" << qint64(2147483648) << "文件不能超过 1 GB";
        QTest::newRow("picture of 30 MiB") << "image/*" << qint64(31457280) << "path";
    }
    void sizeLimits()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(QString, outcome);
        m_chosen = {sparseFile(m_dir, QStringLiteral("big.jpg"), size)};
        const auto out = zt::launch(pickLocalFile(kind));
        // Allows 20 seconds, since one row reads 24 MiB from disk.
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 20000));
        if (outcome == QLatin1String("bytes") || outcome == QLatin1String("path")) {
            // Two levels are checked: the outer value says the task ended with a result, the inner
            // one that a file was picked and not cancelled.
            QVERIFY(out->value && *out->value);
            const PickedFile &f = **out->value;
            QCOMPARE(f.size, int64_t(size));
            // Past the line the content stays empty while size and length() still give the full
            // number, so callers must not take the size from bytes.
            QCOMPARE(f.bytes.size(), outcome == QLatin1String("bytes") ? size : 0);
            QCOMPARE(f.path, m_chosen.first());
            QCOMPARE(f.length(), int64_t(size));
            return;
        }
        const std::optional<PickException> e = out->template errorAs<PickException>();
        QVERIFY(e);
        QCOMPARE(e->message, outcome);
        // The same file is picked again after a change of language: the text follows the language
        // at the time of the refusal.
        mvApplyLang(MvLang::en);
        const auto again = zt::launch(pickLocalFile(kind));
        QVERIFY(QTest::qWaitFor([&] { return again->done; }, 20000));
        QCOMPARE(again->template errorAs<PickException>()->message, QStringLiteral("Files can't be larger than 1 GB"));
    }

    // A cancelled dialog is an empty result, not an error. The camera kind fails here with the
    // error of the call to the program, and that must not be mistaken for a refusal by the picker.
    void cancelledAndCameraKinds()
    {
        m_chosen = {};
        QCOMPARE(zt::awaitToEnd(pickLocalFile(QStringLiteral("*/*"))), std::nullopt);
        const auto camera = zt::launch(pickLocalFile(QStringLiteral("camera")));
        QVERIFY(QTest::qWaitFor([&] { return camera->done; }));
        QVERIFY(camera->template errorAs<NativeCallException>());
        QVERIFY(!camera->template errorAs<PickException>());
        QCOMPARE(m_outside, 0);
    }

    // Videos carry their length from the program; other files ask nothing.
    void videoLengthAskedOnlyForVideos()
    {
        m_native->reply(kMedia, QStringLiteral("videoSeconds"), MethodReply::success(Value(int64_t(42))));
        // The upper-case ending shows that the type is found without regard to case; a .MOV file
        // is reported as video/mp4.
        m_chosen = {sparseFile(m_dir, QStringLiteral("CLIP.MOV"), 300), sparseFile(m_dir, QStringLiteral("a.png"), 10)};
        const PickedFiles got = zt::awaitToEnd(pickLocalFiles(9));
        QCOMPARE(got.files.size(), 2);
        QCOMPARE(got.files[0].type, QStringLiteral("video/mp4"));
        QCOMPARE(got.files[0].seconds, int64_t(42));
        // The picture keeps 0 seconds although the program would answer 42, and the count of 1
        // shows it was not asked about it.
        QCOMPARE(got.files[1].seconds, int64_t(0));
        QCOMPARE(m_native->count(kMedia, QStringLiteral("videoSeconds")), 1);
        QVERIFY(m_asked.first().many);
        QCOMPARE(int(m_asked.first().filter), int(FileDialogRequest::Filter::media));
    }

    // Twelve chosen with a limit of nine: nine files, three more, and the toast.
    void albumLimit_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("toast");
        QTest::newRow("zh") << int(MvLang::zh) << "一次最多 9 个";
        QTest::newRow("en") << int(MvLang::en) << "Up to 9 at a time";
    }
    void albumLimit()
    {
        QFETCH(int, lang);
        QFETCH(QString, toast);
        mvApplyLang(MvLang(lang));
        // Makes p0.jpg to p11.jpg. The first nine are kept in the order chosen, so the last one is
        // p8.jpg and 12 - 9 = 3 are reported as more.
        for (int i = 0; i < 12; ++i)
            m_chosen << sparseFile(m_dir, QStringLiteral("p%1.jpg").arg(i), 10);
        const PickedFiles many = zt::awaitToEnd(pickLocalFiles(9));
        QCOMPARE(many.files.size(), 9);
        QCOMPARE(many.more, int64_t(3));
        QCOMPARE(many.files.last().name, QStringLiteral("p8.jpg"));

        QWidget window;
        auto *overlay = new OverlayHost(&window);
        overlay->resize(400, 300);
        window.resize(400, 300);
        window.show();
        // The notice is shared and outlives a pick, so it is emptied first; a toast found
        // afterwards must come from this pick.
        toastNotice().set(std::nullopt);
        const QList<PickedFile> album = zt::awaitToEnd(pickFromAlbum(overlay));
        QCOMPARE(album.size(), 9);
        QVERIFY(toastNotice().value());
        QCOMPARE(toastNotice().value()->text, toast);
        // The screen went away meanwhile: no toast.
        toastNotice().set(std::nullopt);
        // Hiding the window only suppresses the toast; the nine files are still returned.
        window.hide();
        QCOMPARE(zt::awaitToEnd(pickFromAlbum(overlay)).size(), 9);
        QVERIFY(!toastNotice().value());
    }

    // One pick only through the single picker; a missing file gives nothing.
    void oneFromTheMultiPicker()
    {
        // The path is never created on disk, as when a file is deleted between choosing and
        // reading.
        m_chosen = {m_dir.filePath(QStringLiteral("vanished.png"))};
        const PickedFiles none = zt::awaitToEnd(pickLocalFiles(1));
        QCOMPARE(none.files.size(), 0);
        // A file that cannot be found is not counted as one over the limit.
        QCOMPARE(none.more, int64_t(0));
        QVERIFY(!m_asked.first().many);
    }

private:
    // Shared by all tests of the class, and files stay in it between them; a name used twice is
    // simply overwritten. No test may create vanished.png here.
    QTemporaryDir m_dir;
    std::unique_ptr<embed::LocalMessengerPair> m_pair;
    // Declared after m_pair so that it is also destroyed before it, as in cleanup.
    std::unique_ptr<FakeNative> m_native;
    QList<FileDialogRequest> m_asked;
    QStringList m_chosen;
    // Number of outside stretches open now; 0 whenever no pick is running.
    int m_outside = 0;
    // Value of m_outside when the dialog was last asked, or -1 if it was not.
    int m_insideAtAsk = -1;
};

ZINDLE_TEST(TestPickers)
#include "tst_pickers.moc"
