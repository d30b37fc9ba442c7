// bench_list: a chat-like list of 100,000 rows of mixed heights (text bubbles of one to
// many lines, pictures, day chips) in the lazy list, on the display it is given (xcb
// when DISPLAY is set, e.g. under Xvfb; else offscreen). Prints the time to the first
// laid-out frame; the frame times (wall and the UI thread's CPU time) of a fling through
// the whole history, fast flicks and jumps; pages of older messages prepended; reloads
// (same rows, and a page more); a theme change; and the memory before and after, which
// must not grow with the rows scrolled past.
//
//   bench_list [rows] [fling frames, 0: the whole history]
//   BENCH_NO_BAR=1: without the overlay scroll bar; BENCH_WHERE=1: where the worst frames were

#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace mv;

namespace {

double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0);
}

// CPU time of the calling thread, ms.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

enum class Kind { Text, Picture, Day };
long g_paints = 0; // row paint events

struct Message {
    QString id;
    Kind kind;
    QString text;
    int picture = 0; // picture height, logical px
    bool mine = false;
};

const QStringList kWords{QStringLiteral("好的"),       QStringLiteral("明天见"),     QStringLiteral("收到"),
                         QStringLiteral("我们"),       QStringLiteral("下午三点"),   QStringLiteral("会议室"),
                         QStringLiteral("see you"),    QStringLiteral("thanks!"),    QStringLiteral("🙂"),
                         QStringLiteral("👍"),         QStringLiteral("这个方案"),   QStringLiteral("再看看"),
                         QStringLiteral("deadline"),   QStringLiteral("周末"),       QStringLiteral("爬山"),
                         QStringLiteral("照片发你了"), QStringLiteral("不错"),       QStringLiteral("hmm"),
                         QStringLiteral("可以的"),     QStringLiteral("就这样定了"), QStringLiteral("🎉")};

std::vector<Message> makeHistory(int count)
{
    QRandomGenerator rng(20240601);
    std::vector<Message> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Message m;
        m.id = QStringLiteral("m%1").arg(i);
        const quint32 r = rng.bounded(100);
        if (r < 4) {
            m.kind = Kind::Day;
            m.text = QStringLiteral("%1月%2日").arg(1 + i % 12).arg(1 + i % 28);
        } else if (r < 14) {
            m.kind = Kind::Picture;
            m.picture = 140 + int(rng.bounded(140));
        } else {
            m.kind = Kind::Text;
            // Mostly short, sometimes long messages.
            const int words = rng.bounded(10) < 8 ? 1 + int(rng.bounded(8)) : 10 + int(rng.bounded(60));
            QString t;
            for (int w = 0; w < words; ++w) {
                if (w)
                    t += QLatin1Char(' ');
                t += kWords[int(rng.bounded(kWords.size()))];
            }
            m.text = t;
        }
        m.mine = rng.bounded(2) == 0;
        out.push_back(std::move(m));
    }
    return out;
}

// A message row: a bubble with wrapped text, a picture block or a day chip, laid out
// for its width once and painted from the cached layout.
class BenchRow : public QWidget {
public:
    explicit BenchRow(const Message &m) : m_msg(m)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        if (m.kind != Kind::Picture) {
            m_text.setText(m.text);
            m_text.setFont(uiFont(m.kind == Kind::Day ? 12 : 15, m.kind == Kind::Day ? 600 : 400));
            m_text.setLineHeight(1.35);
            if (m.kind == Kind::Day)
                m_text.setAlignment(Qt::AlignHCenter);
        }
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        switch (m_msg.kind) {
        case Kind::Day:
            return dpi(36);
        case Kind::Picture:
            return dpi(m_msg.picture + 12);
        case Kind::Text:
            break;
        }
        const double textWidth = bubbleMax(width) - dp(24);
        return int(m_text.size(textWidth).height() + dp(16) + dp(12));
    }

protected:
    double bubbleMax(int width) const { return std::min(width * 0.72, dp(420)); }
    void paintEvent(QPaintEvent *) override
    {
        ++g_paints;
        QPainter p(this);
        p.fillRect(rect(), QColor(0xF1F4F9));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        switch (m_msg.kind) {
        case Kind::Day: {
            const QRectF chip(width() / 2.0 - dp(44), dp(6), dp(88), dp(24));
            p.setBrush(QColor(0x15, 0x20, 0x2D, 0x20));
            p.drawRoundedRect(chip, dp(12), dp(12));
            m_text.paint(p, QPointF(chip.left(), chip.top() + dp(2)), chip.width(), QColor(0x687588));
            return;
        }
        case Kind::Picture: {
            const double w = std::min(width() * 0.6, dp(260));
            const QRectF r(m_msg.mine ? width() - w - dp(12) : dp(12), dp(6), w, height() - dp(12));
            p.setBrush(m_msg.mine ? QColor(0x9CC8FF) : QColor(0xC9D3E0));
            p.drawRoundedRect(r, dp(14), dp(14));
            return;
        }
        case Kind::Text:
            break;
        }
        const double textWidth = bubbleMax(width()) - dp(24);
        const QSizeF text = m_text.size(textWidth);
        const double w = text.width() + dp(24);
        const QRectF r(m_msg.mine ? width() - w - dp(12) : dp(12), dp(6), w, height() - dp(12));
        p.setBrush(m_msg.mine ? QColor(0xDDEDFF) : QColor(Qt::white));
        p.drawRoundedRect(r, dp(16), dp(16));
        m_text.paint(p, QPointF(r.left() + dp(12), r.top() + dp(8)), textWidth, QColor(0x15202D));
    }

private:
    const Message &m_msg;
    mutable TextBox m_text;
};

// The rows from `first` to the end of the messages; older pages come in by lowering
// `first`.
class History : public LazyListSource {
public:
    History(const std::vector<Message> &m, int first) : m_messages(m), m_first(first) {}
    void reveal(int count) { m_first -= count; }
    int rowCount() const override { return int(m_messages.size()) - m_first; }
    QString rowKey(int i) const override { return at(i).id; }
    QWidget *buildRow(int i) override { return new BenchRow(at(i)); }
    double estimateRow(int i) const override
    {
        const Message &m = at(i);
        return m.kind == Kind::Day ? 36 : m.kind == Kind::Picture ? m.picture + 12 : 56;
    }

private:
    const Message &at(int i) const { return m_messages[std::size_t(m_first + i)]; }
    const std::vector<Message> &m_messages;
    int m_first;
};

struct Stats {
    std::vector<double> ms;
    std::vector<double> cpu;
    void add(double v) { ms.push_back(v); }
    void add(double v, double c)
    {
        ms.push_back(v);
        cpu.push_back(c);
    }
    double cpuAvg() const
    {
        double sum = 0;
        for (double v : cpu)
            sum += v;
        return cpu.empty() ? 0 : sum / double(cpu.size());
    }
    double cpuMax() const { return cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end()); }
    double pct(double q)
    {
        if (ms.empty())
            return 0;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[std::min(s.size() - 1, std::size_t(q * double(s.size())))];
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    int argmax() const { return ms.empty() ? -1 : int(std::max_element(ms.begin(), ms.end()) - ms.begin()); }
    double avg() const
    {
        double sum = 0;
        for (double v : ms)
            sum += v;
        return ms.empty() ? 0 : sum / double(ms.size());
    }
    int over(double limit) const { return int(std::count_if(ms.begin(), ms.end(), [limit](double v) { return v > limit; })); }
};

// One frame, as one turn of the event loop: pending layout and painting, the rest of
// the posted events, and the rows that left dropped.
void frame()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Times one step: wall and thread CPU.
struct Timer {
    QElapsedTimer wall;
    double cpu0 = 0;
    void start()
    {
        cpu0 = threadCpuMs();
        wall.restart();
    }
    void stop(Stats &into) const { into.add(wall.nsecsElapsed() / 1e6, threadCpuMs() - cpu0); }
};

void print(const char *name, Stats &s)
{
    std::printf("  %-28s wall avg %.3f ms, p50 %.3f, p99 %.3f, max %.3f; cpu avg %.3f, max %.3f ms; over 8 ms: %d\n",
                name, s.avg(), s.pct(0.5), s.pct(0.99), s.max(), s.cpuAvg(), s.cpuMax(), s.over(8));
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyUiFontFamilies();
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 100'000;
    const int flingFrames = argc > 2 ? std::max(0, atoi(argv[2])) : 0;
    constexpr int kPage = 50, kPages = 40; // older pages prepended later

    QWidget window;
    window.resize(480, 860);
    auto *list = new LazyList(&window);
    list->setGeometry(window.rect());
    list->setBackground(QColor(0xF1F4F9));
    list->setBottomAnchored(true);
    if (qEnvironmentVariableIsSet("BENCH_NO_BAR")) // without the overlay bar, scrolling only moves pixels
        list->setScrollBarShown(false);
    window.show();
    settleFrames();
    const double memStart = rssMiB();

    QElapsedTimer t;
    t.start();
    const std::vector<Message> messages = makeHistory(rows + kPage * kPages);
    const double dataMs = t.nsecsElapsed() / 1e6;
    History history(messages, kPage * kPages);
    const double memData = rssMiB();

    t.restart();
    list->setSource(&history);
    const double sourceMs = t.nsecsElapsed() / 1e6;
    list->ensureLayout();
    window.repaint();
    const double layoutMs = t.nsecsElapsed() / 1e6;
    frame();

    std::printf("bench_list (%s): %d rows, viewport %dx%d, scale %.2f\n", qPrintable(QGuiApplication::platformName()),
                rows, list->width(), list->height(), UiEnv::instance().scale());
    std::printf("  history built in %.1f ms; list set up (keys, estimates) in %.2f ms; first frame laid out and painted "
                "after %.2f ms\n",
                dataMs, sourceMs, layoutMs);
    std::printf("  content extent %.0f px (estimates until rows are seen), %d rows built\n",
                double(list->contentHeight()), list->builtCount());

    // Warm up the caches (fonts, glyphs) away from the measured runs.
    for (int i = 0; i < 60; ++i) {
        list->scrollBy(90);
        frame();
    }
    list->jumpTo(0);
    frame();
    const double memBefore = rssMiB();

    // A fling towards the oldest messages, 90 px per frame (5,400 px/s at 60 Hz): through
    // the whole history unless a number of frames is given.
    Stats fling;
    Timer timer;
    g_paints = 0;
    int maxBuilt = 0;
    for (int i = 0; flingFrames ? i < flingFrames : list->offset() < list->maxOffset() - 0.5; ++i) {
        timer.start();
        list->scrollBy(90);
        frame();
        timer.stop(fling);
        maxBuilt = std::max(maxBuilt, list->builtCount());
    }
    const double memAfterFling = rssMiB();
    const double paintsPerFrame = fling.ms.empty() ? 0 : double(g_paints) / double(fling.ms.size());

    // Fast flicks: 600 px per frame, both ways.
    Stats flick;
    for (int i = 0; i < 1500; ++i) {
        timer.start();
        list->scrollBy(i % 400 < 200 ? 600 : -600);
        frame();
        timer.stop(flick);
        maxBuilt = std::max(maxBuilt, list->builtCount());
    }

    // Jumps to messages anywhere in the history, placed at 0.45 from the newest edge.
    Stats jumps;
    QRandomGenerator rng(7);
    for (int i = 0; i < 200; ++i) {
        const QString key = history.rowKey(int(rng.bounded(quint32(history.rowCount()))));
        timer.start();
        list->jumpToKey(key, 0.45);
        frame();
        timer.stop(jumps);
        maxBuilt = std::max(maxBuilt, list->builtCount());
    }

    // Older pages arriving at the top while the reader sits near the oldest rows: the
    // list call alone, then with the frame.
    list->jumpTo(list->maxOffset());
    frame();
    Stats prependCall, prependFrame;
    for (int i = 0; i < kPages / 2; ++i) {
        history.reveal(kPage);
        timer.start();
        list->insertRows(0, kPage);
        timer.stop(prependCall);
        frame();
        timer.stop(prependFrame);
    }
    // Reloads: the same rows, then with one more page of older rows.
    Stats reloadSame, reloadPage;
    for (int i = 0; i < 10; ++i) {
        timer.start();
        list->reload();
        timer.stop(reloadSame);
        frame();
    }
    for (int i = 0; i < kPages / 2; ++i) {
        history.reveal(kPage);
        timer.start();
        list->reload();
        timer.stop(reloadPage);
        frame();
    }
    // Theme changes: every built row told and repainted.
    Stats theme;
    for (int i = 0; i < 20; ++i) {
        timer.start();
        UiEnv::instance().setSystemDark(i % 2 == 0);
        frame();
        timer.stop(theme);
    }
    const double memAfter = rssMiB();

    std::printf("  rows repainted per fling frame: %.1f (the overlay scroll bar's strip)\n", paintsPerFrame);
    print(qPrintable(QStringLiteral("fling, %1 frames of 90 px:").arg(fling.ms.size())), fling);
    print("flicks, 600 px:", flick);
    print("jumps to random keys:", jumps);
    print(qPrintable(QStringLiteral("prepend %1 rows (call):").arg(kPage)), prependCall);
    print(qPrintable(QStringLiteral("prepend %1 rows (+frame):").arg(kPage)), prependFrame);
    print("reload, same rows:", reloadSame);
    print(qPrintable(QStringLiteral("reload, %1 rows more:").arg(kPage)), reloadPage);
    print("theme change (+frame):", theme);
    if (qEnvironmentVariableIsSet("BENCH_WHERE"))
        std::printf("  worst frames at fling %d, flick %d, jump %d\n", fling.argmax(), flick.argmax(), jumps.argmax());
    std::printf("  longest scrolling frame once laid out: %.3f ms (goal: none over 8 ms)\n",
                std::max({fling.max(), flick.max(), jumps.max()}));
    std::printf("  rows built at most: %d (of %d)\n", maxBuilt, history.rowCount());
    std::printf("  memory (RSS): start %.1f MiB, with history %.1f MiB, before scrolling %.1f MiB, after the fling %.1f "
                "MiB, after everything %.1f MiB\n",
                memStart, memData, memBefore, memAfterFling, memAfter);
    return 0;
}
