#pragma once
// Input rules of the fields that collect credentials: what may be typed or pasted
// into them, and the password length rule of new passwords.

#include <QString>

#include <optional>

class QLineEdit;

namespace mv {

// Limits count characters as the user sees them.
// An e-mail field: cut to 64 characters, then white space dropped, as it is typed or
// pasted.
void mvEmailInput(QLineEdit *edit);
// A password field: at most 32 characters.
void mvPasswordInput(QLineEdit *edit);
// The sign-up nickname: at most 20 characters.
void mvNicknameInput(QLineEdit *edit);
// A mailed-code field: digits only (others are dropped), at most 6.
void mvCodeInput(QLineEdit *edit);

// None when the password has 6 to 32 UTF-16 code units, else "密码需要 6 到 32 位".
std::optional<QString> passwordProblem(const QString &password);

} // namespace mv
