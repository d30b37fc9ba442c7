/*
 * Runs the application inside the bench process, signs in through its own form with synthesized
 * input and times what gets painted. ProgramWindow puts the secret store, service address, shell
 * and channels in place before it starts the application, and its destructor removes the
 * application before the things it relies on. EventWatch sees the events of the whole application
 * and turns paints and websocket reads into callbacks. The timing functions set those callbacks,
 * run an action, spin the event loop until the wanted frame is out and clear them again, so one
 * watch serves one measurement at a time.
 */
#include "program_window.h"

#include "account/auth_field.h"
#include "account/auth_page.h"
#include "account/auth_widgets.h"
#include "core/endpoints.h"
#include "core/secret_store.h"
#include "home/home_chat_list.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "home/home_page.h"
#include "shell/app_start.h"
#include "shell/root_view.h"
#include "shell/default_seams.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/navigator.h"

// The program's desktop side.
#include "channels.h"
#include "runner_identity.h"
#include "shell.h"
#include "ui_task_queue.h"

#include <QCoreApplication>

#include <malloc.h>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QEvent>
#include <QFile>
#include <QPixmap>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTest>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace bench {

// The clock's starting point is arbitrary, so only the difference between two readings has a
// meaning; changes of the system's date do not make it jump.
int64_t nowNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The time is taken before the widget paints, and returning false lets the paint go on as usual.
bool PaintWatch::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint)
        at.append(nowNs());
    return false;
}

void printGaps(const char *name, QList<int64_t> at)
{
    QList<double> gaps;
    // Paints at 0, 8 and 24 ms give the gaps 8 and 16; the printed frame count adds the one back.
    for (qsizetype i = 1; i < at.size(); ++i)
        gaps.append((at[i] - at[i - 1]) / 1e6);
    std::sort(gaps.begin(), gaps.end());
    if (gaps.isEmpty())
        return;
    // The index is cut to a whole number and capped at the last entry: of 10 sorted gaps p50 takes
    // index 5 and p99 index 9, the worst one.
    const auto pick = [&](double q) { return gaps.at(std::min<qsizetype>(gaps.size() - 1, qsizetype(q * gaps.size()))); };
    std::printf("%s: frames %lld, p50 %.1f ms, p99 %.1f ms, worst %.1f ms (goal: none over 8 ms) load %s\n", name,
                static_cast<long long>(gaps.size() + 1), pick(0.5), pick(0.99), gaps.last(),
                qPrintable(loadAverage()));
}

// Each value stands for a frame of its own here, so the count is printed without the extra one
// that printGaps() adds.
void printTimes(const char *name, QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.isEmpty())
        return;
    const auto pick = [&](double q) { return ms.at(std::min<qsizetype>(ms.size() - 1, qsizetype(q * ms.size()))); };
    std::printf("%s: frames %lld, p50 %.1f ms, p99 %.1f ms, worst %.1f ms (goal: none over 8 ms) load %s\n", name,
                static_cast<long long>(ms.size()), pick(0.5), pick(0.99), ms.last(), qPrintable(loadAverage()));
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line "VmRSS: 20480 kB" leaves "20480" as its first field, which gives 20 MiB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double heapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    // Adds the blocks the allocator maps on their own to those in use inside its arenas; large
    // allocations would be missing from the first number alone.
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double cpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // 2 s and 500,000,000 ns make 2500 ms.
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void useProfileIn(const QString &folder)
{
    // The folder is created before the variable points to it; an empty sub stands for the profile
    // folder itself.
    const auto set = [&](const char *name, const QString &sub) {
        const QString path = folder + sub;
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    };
    set("HOME", QString());
    set("XDG_CONFIG_HOME", QStringLiteral("/.config"));
    set("XDG_DATA_HOME", QStringLiteral("/.local/share"));
    set("XDG_CACHE_HOME", QStringLiteral("/.cache"));
    set("XDG_STATE_HOME", QStringLiteral("/.local/state"));
    // Another program of this kind running on the machine must not take the start over.
    set("XDG_RUNTIME_DIR", QStringLiteral("/run"));
    // The XDG rules want the runtime folder to be open to its owner alone.
    QFile::setPermissions(folder + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

namespace {

// Sleeps in the event loop until an event comes or at most ms pass (no busy loop: the
// bench's own waiting must not count in the program's processor time).
void waitForEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // Events are handled as they come, but the loop is left when the timer fires, so an early
    // event does not shorten the wait.
    loop.exec();
}

} // namespace

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is checked before the clock, so one that already holds returns true without
    // running the event loop.
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        // Sets how often the condition is looked at. The frame timings are stamped inside the
        // callbacks, so this step does not add to them.
        waitForEvents(10);
    }
    return true;
}

void runFor(int ms)
{
    QElapsedTimer t;
    t.start();
    // What is left is worked out anew after each wait, so a timer that fires a little early is
    // made up for: at 290 of 300 ms another 10 follow.
    for (qint64 left = ms; left > 0; left = ms - t.elapsed())
        waitForEvents(int(left));
}

bool settle(int windowMs, double busyMs, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The limit is checked only between windows, so the call can outlast timeoutMs by up to one
    // window.
    while (t.elapsed() < timeoutMs) {
        const double before = cpuMs();
        runFor(windowMs);
        // With the defaults a window passes when at most 30 ms of processor time went by in 1000
        // ms, about 3% of one core.
        if (cpuMs() - before <= busyMs)
            return true;
    }
    return false;
}

void grabIfAsked(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("BENCH_GRAB_DIR");
    // Grabbing renders the window again, which sends paint events; done during a measurement, it
    // would be counted there.
    if (!folder.isEmpty() && window)
        window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

double timeToFlushedFrame(EventWatch &watch, const std::function<void()> &change)
{
    int64_t shownNs = 0;
    bool painted = false;
    watch.onPaint = [&](QWidget *) { painted = true; };
    watch.onFrame = [&] {
        // A frame call queued before the change may still arrive, so a frame counts only after a
        // paint seen here, and only the first one is kept.
        if (painted && !shownNs)
            shownNs = nowNs();
    };
    // Taken before the change, so the work it does itself is part of the figure.
    const int64_t startNs = nowNs();
    change();
    const bool shown = waitUntil([&] { return shownNs != 0; }, 10'000);
    // Both callbacks refer to locals of this function and must not outlive it, also after a
    // time-out.
    watch.onPaint = nullptr;
    watch.onFrame = nullptr;
    return shown ? double(shownNs - startNs) / 1e6 : -1;
}

void printFigure(const char *name, double value, const char *unit, const QString &goal)
{
    std::printf("%-58s %9.2f %-4s  goal %-10s  load %s\n", name, value, unit, qPrintable(goal),
                qPrintable(loadAverage()));
    // Flushed line by line, so the figures so far are kept if the run ends early.
    std::fflush(stdout);
}

// --- The window ---

ProgramWindow::ProgramWindow(const QString &apiRoot) : m_apiRoot(apiRoot)
{
    setWindowTitle(QString::fromUtf8(mv::kDisplayName));
}

ProgramWindow::~ProgramWindow()
{
    // The application goes first, while the channels, shell and secret store still exist. Left to
    // the QWidget destructor, it would be deleted after this class's members.
    delete findChild<mv::ZindleApp *>(QString(), Qt::FindDirectChildrenOnly);
    // Set only once start() has brought the shell and channels up; a window that was never started
    // has nothing to take down.
    if (m_registered) {
        mv::UnregisterChannels();
        mv::ShutdownShell();
    }
    // The installed pointer is a plain one into m_secrets, which is destroyed right after this
    // body.
    mv::installSecretStore(nullptr);
}

bool ProgramWindow::start()
{
    m_secrets = std::make_unique<mv::MemorySecretStore>();
    // Installed before appMain(), as is the address below, so the application finds both when it
    // starts; m_secrets stays the owner.
    mv::installSecretStore(m_secrets.get());
    mv::Endpoints::setApiRootOverride(m_apiRoot);
    // The program's window, as its main() and its window's create() set it up.
    resize(mv::kWindowWidth, mv::kWindowHeight);
    mv::SetUiWindow(this);
    mv::InitShell(this, [](const QByteArray &) {});
    mv::RegisterChannels(m_channels.host(), this, this);
    m_registered = true;
    // The application's seams as its entry point makes them; the home screen is noted
    // as the shell hands a confirmed sign-in over to it.
    m_seams = mv::makeShellSeams();
    // Called for each home screen that opens. The stamps are taken before the page is constructed,
    // so building it counts in what is measured from them.
    m_seams->homePage = [this](const mv::Seams &shell, const mv::Session &session, bool fresh,
                               const QString &openKey) -> QWidget * {
        m_homeOpenedNs = nowNs();
        m_homeOpenedCpuMs = cpuMs();
        ++m_homesOpened;
        auto *page = new mv::HomePage(shell, session, fresh, openKey);
        // A QPointer, so home() turns null once the page is deleted, while the count of opened
        // screens stays.
        m_home = page;
        return page;
    };
    // On refusal the shell and channels remain up until the destructor, which sees m_registered.
    if (mv::appMain({}, m_channels.app(), this, m_seams) != 0)
        return false;
    mv::ShowOnFirstFrame(this);
    return true;
}

mv::HomePage *ProgramWindow::home() const { return m_home.data(); }

mv::AuthPage *ProgramWindow::signInPage() const
{
    auto *root = findChild<mv::ZindleApp *>(QString(), Qt::FindDirectChildrenOnly);
    mv::Navigator *nav = root ? root->navigator() : nullptr;
    mv::Route *top = nav ? nav->current() : nullptr;
    QWidget *page = top ? top->page() : nullptr;
    if (!page)
        return nullptr;
    // The first page holds the sign-in page inside it once its start checks are done.
    if (auto *signIn = qobject_cast<mv::AuthPage *>(page))
        return signIn;
    // Null while the first page has no sign-in page in it yet; signIn() polls until there is one.
    return page->findChild<mv::AuthPage *>();
}

bool ProgramWindow::signIn(const QString &email, const QString &password, int timeoutMs)
{
    mv::AuthPage *page = nullptr;
    if (!waitUntil(
            [&] {
                // Looked up anew at each check, because the page on top can change while the event
                // loop runs.
                page = signInPage();
                return page && page->isVisible() && !page->booting() && !page->busy();
            },
            timeoutMs)) {
        auto *root = findChild<mv::ZindleApp *>(QString(), Qt::FindDirectChildrenOnly);
        mv::Route *top = root && root->navigator() ? root->navigator()->current() : nullptr;
        // Names the page on top and, if a sign-in page was found at the last check, which
        // condition held it back.
        std::fprintf(stderr, "no sign-in form: on top %s%s\n", top && top->page() ? top->page()->metaObject()->className() : "nothing",
                     page ? (page->booting() ? " (booting)" : page->busy() ? " (busy)" : " (hidden)") : "");
        return false;
    }
    const auto type = [](mv::AuthField *field, const QString &text) {
        field->edit()->setFocus();
        // With everything selected, the first key typed replaces what the field already held
        // instead of adding to it.
        field->edit()->selectAll();
        QTest::keyClicks(field->edit(), text);
    };
    type(page->emailField(), email);
    type(page->passwordField(), password);
    // The agreement's row holds links to the terms: the box is ticked as the row's
    // own action does it.
    if (!page->agreed())
        page->setAgreed(true);
    // Only presses the button; whether the sign-in succeeds shows later, for example in
    // homesOpened().
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);
    return true;
}

// --- The watch ---

EventWatch::EventWatch() { QCoreApplication::instance()->installEventFilter(this); }

EventWatch::~EventWatch()
{
    // The watch may outlive the application object, and then there is nothing to remove the filter
    // from.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool EventWatch::eventFilter(QObject *watched, QEvent *event)
{
    // The filter runs before the widget gets the event, so onPaint reports a paint that is about
    // to happen.
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
        if (onPaint)
            onPaint(static_cast<QWidget *>(watched));
        // The flag joins the paints of one frame: three widgets painted in it give three onPaint
        // calls but one onFrame.
        if (onFrame && !m_framePosted) {
            // Runs once the event that paints this frame (and flushes it to the
            // display) has returned.
            m_framePosted = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the callback, so paints it causes can queue the next frame
                    // call. onFrame is checked again because it may have been reset since this was
                    // queued.
                    m_framePosted = false;
                    if (onFrame)
                        onFrame();
                },
                Qt::QueuedConnection);
        }
    } else if (event->type() == QEvent::SockAct && onWebSocketData) {
        auto *notifier = qobject_cast<QSocketNotifier *>(watched);
        if (notifier && notifier->type() == QSocketNotifier::Read) {
            // The notifier sits somewhere below the QWebSocket that uses it, so the parents are
            // walked up; read notifiers of other sockets and pipes find none and are not reported.
            for (QObject *o = notifier->parent(); o; o = o->parent()) {
                if (qobject_cast<QWebSocket *>(o)) {
                    onWebSocketData();
                    break;
                }
            }
        }
    }
    // The watch only observes: each event still reaches its receiver.
    return false;
}

bool within(const QWidget *widget, const QWidget *inside)
{
    // Children at any depth count, and a null on either side gives false.
    return widget && inside && (widget == inside || inside->isAncestorOf(widget));
}

ListPainted waitChatListPainted(ProgramWindow &window, EventWatch &watch, int rows, const std::function<void()> &action,
                                int timeoutMs)
{
    ListPainted out;
    // Tells the home screen the action opens from one already there: with one opened before,
    // list() gives nothing until the count reaches 2.
    const int homesBefore = window.homesOpened();
    bool anyPainted = false;
    bool allPainted = false;
    const auto list = [&window, homesBefore]() -> QWidget * {
        mv::HomePage *home = window.homesOpened() > homesBefore ? window.home() : nullptr;
        return home && home->frame() ? home->frame()->chatList() : nullptr;
    };
    // The list is looked up at each paint, since its screen comes into being only while the
    // action's work runs.
    watch.onPaint = [&](QWidget *painted) {
        auto *chats = static_cast<mv::ChatList *>(list());
        if (!chats || !within(painted, chats->list()))
            return;
        // Counts the keys the list holds, whether or not their rows are in view, so "all" means
        // the list was painted while holding at least that many.
        const qsizetype held = chats->keys().size();
        anyPainted = anyPainted || held > 0;
        allPainted = allPainted || held >= rows;
    };
    watch.onFrame = [&] {
        const int64_t now = nowNs();
        // Zero marks a stamp not yet taken, so later frames do not move it. If the first paint
        // already holds all the rows, both stamps get the same time.
        if (anyPainted && !out.anyRowsNs)
            out.anyRowsNs = now;
        if (allPainted && !out.allRowsNs) {
            out.allRowsNs = now;
            out.allRowsCpuMs = cpuMs();
        }
    };
    // Run with the callbacks already in place, so a paint during the action itself is not missed.
    action();
    waitUntil([&] { return out.allRowsNs != 0; }, timeoutMs);
    watch.onPaint = nullptr;
    watch.onFrame = nullptr;
    return out;
}

} // namespace bench
