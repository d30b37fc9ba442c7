/*
 * Plays prepared answers into dialogs. next() appends a step and the step's own calls append
 * actions to it; answer() logs each dialog, takes the next unused step and performs its actions
 * through the ScriptTarget. A new script takes over as the current one and hands back to the
 * previous one when destroyed, so scripts nest.
 */
#include "ui/toolkit/dialog_script.h"

#include "ui/toolkit/navigator.h"

#include <QPointer>

namespace mv {

namespace {
DialogScript *g_current = nullptr;
}

DialogScript::Step &DialogScript::Step::tap(const QString &label)
{
    m_actions.emplace_back(Kind::Tap, label);
    return *this;
}

DialogScript::Step &DialogScript::Step::toggle(const QString &label)
{
    m_actions.emplace_back(Kind::Toggle, label);
    return *this;
}

DialogScript::Step &DialogScript::Step::dismiss()
{
    m_actions.emplace_back(Kind::Dismiss, QString());
    return *this;
}

DialogScript::DialogScript() : m_previous(g_current) { g_current = this; }

DialogScript::~DialogScript()
{
    if (g_current == this)
        g_current = m_previous;
}

DialogScript::Step &DialogScript::next()
{
    m_steps.emplace_back();
    // The reference holds only until next() is called again, as the vector may then move its
    // steps.
    return m_steps.back();
}

DialogScript *DialogScript::current() { return g_current; }

void DialogScript::answer(ScriptTarget *target, Route *route)
{
    QPointer<Route> guard(route);
    m_seen.push_back({target->scriptKind(), target->scriptTitle(), target->scriptBody(), target->scriptLabels()});
    if (m_used >= m_steps.size()) {
        m_problems << QStringLiteral("unexpected dialog: %1").arg(target->scriptTitle());
        if (guard)
            guard->close();
        return;
    }
    // Copied, and counted as used before it runs: a tap may open another dialog or add steps.
    const Step step = m_steps[m_used++];
    for (const auto &[kind, label] : step.m_actions) {
        // A tap may close the route; the actions left are then skipped without a report.
        if (!guard || guard->isDone())
            break;
        switch (kind) {
        case Step::Kind::Tap:
            if (!target->scriptTap(label))
                m_problems << QStringLiteral("no \"%1\" in \"%2\"").arg(label, m_seen.back().title);
            break;
        case Step::Kind::Toggle:
            if (!target->scriptToggle(label))
                m_problems << QStringLiteral("no option \"%1\" in \"%2\"").arg(label, m_seen.back().title);
            break;
        case Step::Kind::Dismiss:
            guard->dismiss();
            break;
        }
    }
}

} // namespace mv
