#include "account/auth_inputs.h"

#include "core/lang.h"
#include "ui/toolkit/text_tools.h"

#include <QLineEdit>
#include <QValidator>

namespace mv {

namespace {

// The filters of a field, in order: characters to drop, and a length limit counted in
// characters as the user sees them (a cut never splits one). `cutFirst`: the limit runs
// before the drop (the e-mail field), else after it (the code field).
class InputFilters : public QValidator {
public:
    InputFilters(bool (*drop)(QChar), int limit, bool cutFirst, QObject *parent)
        : QValidator(parent), m_drop(drop), m_limit(limit), m_cutFirst(cutFirst)
    {
    }

    State validate(QString &input, int &pos) const override
    {
        QString text = input;
        int cursor = pos;
        if (m_cutFirst)
            cut(text, cursor);
        dropChars(text, cursor);
        if (!m_cutFirst)
            cut(text, cursor);
        input = text;
        pos = std::clamp(cursor, 0, int(text.size()));
        return Acceptable;
    }

private:
    void cut(QString &text, int &cursor) const
    {
        if (graphemeCount(text) <= m_limit)
            return;
        text = graphemeLeft(text, m_limit);
        cursor = std::min(cursor, int(text.size()));
    }
    void dropChars(QString &text, int &cursor) const
    {
        if (!m_drop)
            return;
        QString kept;
        kept.reserve(text.size());
        for (int i = 0; i < text.size(); ++i) {
            if (m_drop(text.at(i))) {
                if (i < cursor)
                    --cursor;
                continue;
            }
            kept.append(text.at(i));
        }
        text = kept;
    }

    bool (*m_drop)(QChar);
    int m_limit;
    bool m_cutFirst;
};

bool isSpace(QChar c) { return c.isSpace(); }
bool isNotDigit(QChar c) { return c < QLatin1Char('0') || c > QLatin1Char('9'); }

void limit(QLineEdit *edit, int max, bool (*drop)(QChar), bool cutFirst = false)
{
    if (edit)
        edit->setValidator(new InputFilters(drop, max, cutFirst, edit));
}

} // namespace

void mvEmailInput(QLineEdit *edit)
{
    // Cut at 64 first, then the blanks go: a long pasted text can end shorter than 64.
    limit(edit, 64, &isSpace, true);
    if (edit)
        edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
}

void mvPasswordInput(QLineEdit *edit)
{
    limit(edit, 32, nullptr);
    if (edit)
        edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

void mvNicknameInput(QLineEdit *edit) { limit(edit, 20, nullptr); }

void mvCodeInput(QLineEdit *edit)
{
    limit(edit, 6, &isNotDigit);
    if (edit)
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
}

std::optional<QString> passwordProblem(const QString &password)
{
    if (password.size() >= 6 && password.size() <= 32)
        return std::nullopt;
    return L(QStringLiteral("密码需要 %s 到 %s 位"), 6, 32);
}

} // namespace mv
