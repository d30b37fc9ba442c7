#include "account/auth_inputs.h"

#include "core/lang.h"

#include <QLineEdit>
#include <QValidator>

namespace mv {

namespace {

// Drops the characters the field does not take and cuts the text to the limit,
// keeping the cursor where the user left it.
class DroppingValidator : public QValidator {
public:
    DroppingValidator(bool (*drop)(QChar), int limit, QObject *parent) : QValidator(parent), m_drop(drop), m_limit(limit)
    {
    }

    State validate(QString &input, int &pos) const override
    {
        QString kept;
        kept.reserve(input.size());
        int cursor = pos;
        for (int i = 0; i < input.size(); ++i) {
            if (m_drop && m_drop(input.at(i))) {
                if (i < pos)
                    --cursor;
                continue;
            }
            kept.append(input.at(i));
        }
        if (kept.size() > m_limit) {
            int cut = m_limit;
            // Never leave half of a surrogate pair at the end.
            if (cut > 0 && kept.at(cut - 1).isHighSurrogate())
                --cut;
            kept.truncate(cut);
        }
        input = kept;
        pos = std::clamp(cursor, 0, int(kept.size()));
        return Acceptable;
    }

private:
    bool (*m_drop)(QChar);
    int m_limit;
};

bool isSpace(QChar c) { return c.isSpace(); }
bool isNotDigit(QChar c) { return c < QLatin1Char('0') || c > QLatin1Char('9'); }

void limit(QLineEdit *edit, int max, bool (*drop)(QChar))
{
    if (!edit)
        return;
    // With characters to drop, the validator drops them first and then cuts, so a pasted
    // text is not cut short by characters that would have been dropped anyway.
    if (drop)
        edit->setValidator(new DroppingValidator(drop, max, edit));
    else
        edit->setMaxLength(max);
}

} // namespace

void mvEmailInput(QLineEdit *edit)
{
    limit(edit, 64, &isSpace);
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
