#pragma once
// The test hook of the overlays: a script that answers dialogs and choice sheets the
// way a person would, so that every question flow (confirm-twice included) runs in a
// test without a person. While a DialogScript exists, each dialog that opens is
// answered after its first frame by the next step of the script; every dialog it
// answered is logged with its kind, title, body and labels.
//
//     DialogScript script;
//     script.next().tap(L("删除"));                       // first dialog: press 删除
//     script.next().toggle(L("为所有人删除")).tap(L("删除"));
//     script.next().dismiss();                            // barrier tap / back
//
// A dialog that opens when no step is left is dismissed and reported in problems().

#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace mv {

class Route;

// Implemented by every dialog and choice sheet of the kit.
class ScriptTarget {
public:
    virtual ~ScriptTarget() = default;
    virtual QString scriptKind() const = 0;
    virtual QString scriptTitle() const = 0;
    virtual QString scriptBody() const { return QString(); }
    // The labels a person can tap, in the order shown.
    virtual QStringList scriptLabels() const = 0;
    // Acts like a tap on the button, row or option with that label; false when there
    // is none.
    virtual bool scriptTap(const QString &label) = 0;
    // Acts like a tap on a checkbox option; false when there is none.
    virtual bool scriptToggle(const QString &label)
    {
        Q_UNUSED(label);
        return false;
    }
};

class DialogScript {
public:
    struct Seen {
        QString kind;
        QString title;
        QString body;
        QStringList labels;
    };

    class Step {
    public:
        Step &tap(const QString &label);
        Step &toggle(const QString &label);
        Step &dismiss();

    private:
        friend class DialogScript;
        enum class Kind { Tap, Toggle, Dismiss };
        std::vector<std::pair<Kind, QString>> m_actions;
    };

    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript &) = delete;
    DialogScript &operator=(const DialogScript &) = delete;

    // The answer to the next dialog that opens.
    Step &next();

    const std::vector<Seen> &seen() const { return m_seen; }
    const QStringList &problems() const { return m_problems; }
    int stepsLeft() const { return int(m_steps.size() - m_used); }

    // The script in force, or nullptr.
    static DialogScript *current();
    // Called by the navigator after the first frame of a route whose page is a
    // ScriptTarget.
    void answer(ScriptTarget *target, Route *route);

private:
    std::vector<Step> m_steps;
    std::size_t m_used = 0;
    std::vector<Seen> m_seen;
    QStringList m_problems;
    DialogScript *m_previous = nullptr;
};

} // namespace mv
