/*
 * Turns raw error texts and codes into two separate answers: a sentence for the screen and an
 * ErrorKind for decisions. friendlyError() works on the text alone and goes from exact to vague:
 * exact names, texts already translated, restriction markers, English fragments, and last the
 * script the text is written in. errorKindOf() takes a known code first and looks at the name only
 * when the code decides nothing. Both read restrictions(), so a marker added there reaches both,
 * while the exact names sit in two tables that have to be extended separately.
 */
#include "core/friendly_error.h"

#include "core/lang.h"
#include "core/lang_tables.h"

#include <QHash>

#include <array>
#include <initializer_list>
#include <utility>

namespace mv {

namespace {

using Row = std::pair<const char *, const char *>;

// Exact error names (and a few exact texts) to their source texts.
const QHash<QString, QString> &errorNames()
{
    // Built once, on first use. fromUtf8 is needed because the texts and some of the keys are
    // Chinese. If a name were listed twice the later row would hold, as insert() replaces.
    static const QHash<QString, QString> table = [] {
        // Names are matched whole and with their case. The texts on the right are what L looks up,
        // so a reworded one needs its translations under the new words.
        static constexpr Row rows[] = {
            {"BlockedByPeer", "你已经被对方拉黑"},
            {"AlreadyInBlackList", "已经在黑名单里"},
            {"AddBlackError", "拉黑没有成功"},
            {"AddBlackUserError", "拉黑没有成功"},
            {"RelationshipAlreadyError", "你们已经是好友"},
            {"CanNotAddYourselfError", "不能添加自己"},
            {"ArgsError", "填写的内容不对"},
            {"UserNotExistError", "没有这个用户"},
            {"UserNotFoundError", "没有这个用户"},
            {"RecordNotFoundError", "没有找到这条记录"},
            {"NotFriendError", "你们还不是好友"},
            {"NotInGroupYetError", "还不在这个群里"},
            {"DismissedAlreadyError", "这个群已经解散"},
            {"GroupNotFoundError", "没有这个群"},
            {"JoinGroupError", "暂时不能加入这个群"},
            {"AlreadyInGroupError", "已经在这个群里"},
            {"GroupCountLimitError", "这个群已经满了"},
            {"GroupMutedError", "群主已开启全员禁言"},
            {"GroupMemberMutedError", "你已被禁言"},
            {"NoPermissionError", "没有这个权限"},
            {"DuplicateKeyError", "已经存在了"},
            {"TokenExpiredError", "登录已过期，请重新登录"},
            {"TokenInvalidError", "登录已失效，请重新登录"},
            {"TokenNotExistError", "登录已失效，请重新登录"},
            {"TokenKickedError", "这个账号已在其他设备登录"},
            {"ConnOverMaxNumLimit", "同时在线设备太多了"},
            {"DatabaseError", "服务器忙，请稍后再试"},
            {"ServerInternalError", "服务器忙，请稍后再试"},
            {"CallbackError", "服务器忙，请稍后再试"},
            {"FileUploadedExpiredError", "文件已过期"},
            {"ErrVerifyCodeNotMatch", "验证码不对"},
            {"VerifyCodeNotMatch", "验证码不对"},
            {"ErrVerifyCodeExpired", "验证码已过期，请重新发送"},
            {"VerifyCodeExpired", "验证码已过期，请重新发送"},
            {"ErrVerifyCodeUsed", "验证码已使用，请重新发送"},
            {"VerifyCodeUsed", "验证码已使用，请重新发送"},
            {"ErrVerifyCodeSendFrequently", "发送太频繁，稍后再试"},
            {"VerifyCodeSendFrequently", "发送太频繁，稍后再试"},
            {"ErrAccountNotFound", "这个邮箱还没注册"},
            {"AccountNotFound", "这个邮箱还没注册"},
            {"ErrPassword", "邮箱或密码不对"},
            {"PasswordError", "邮箱或密码不对"},
            {"MvMomentInvalid", "内容不符合要求"},
            {"MvMomentGone", "这条朋友圈已经看不到了"},
            {"MvMomentNotFriend", "只有好友才能点赞和评论"},
            {"MvMomentBusy", "操作太频繁，请稍后再试"},
            {"MvBusy", "服务器繁忙，请稍后操作"},
            {"服务器繁忙，请稍后操作", "服务器繁忙，请稍后操作"},
            {"操作频繁，请 10 分钟后再试", "操作频繁，请 10 分钟后再试"},
            // The IM server's own names for the same refusals.
            {"UserIDNotFoundError", "没有这个用户"},
            {"GroupIDNotFoundError", "没有这个群"},
            {"NotPeersFriend", "你们还不是好友"},
            {"MutedInGroup", "你已被禁言"},
            {"MutedGroup", "群主已开启全员禁言"},
            {"MsgAlreadyRevoke", "这条消息已经撤回了"},
            {"TokenMalformedError", "登录已失效，请重新登录"},
            {"TokenNotValidYetError", "登录已失效，请重新登录"},
            {"TokenUnknownError", "登录已失效，请重新登录"},
            {"mvnewdevice", "新设备需要邮箱验证码"},
            {"新设备需要邮箱验证码", "新设备需要邮箱验证码"},
        };
        QHash<QString, QString> t;
        for (const auto &[name, text] : rows)
            t.insert(QString::fromUtf8(name), QString::fromUtf8(text));
        return t;
    }();
    return table;
}

// Lower-case markers of the own services' restriction errors, in the order tried.
const std::array<std::pair<QString, QString>, 7> &restrictions()
{
    // The markers are searched for in lowered text, so one with a capital letter would never
    // match. The array size must equal the number of rows: a row left over would hold an empty
    // marker, which every text contains, and errors of other kinds would then read as
    // restrictions.
    static const std::array<std::pair<QString, QString>, 7> table{{
        {QStringLiteral("mvaccountmuted"),
         QStringLiteral("账号异常，暂时不能发消息。如有疑问，请联系官方客服邮箱（在「设置 > 版本信息」里）。")},
        {QStringLiteral("mvaccountblocked"), QStringLiteral("账号异常，请联系官方客服邮箱（在「设置 > 版本信息」里）。")},
        {QStringLiteral("mvpeerdeleted"), QStringLiteral("该账号已注销，不能再给他发消息")},
        {QStringLiteral("mvsystemlimit"), QStringLiteral("系统限制，请联系官方客服邮箱（在「设置 > 版本信息」里）。")},
        {QStringLiteral("mvgroupfrozen"), QStringLiteral("这个群已被暂时封禁，暂时不能发言")},
        {QStringLiteral("mvgroupmuted"), QStringLiteral("全员禁言中")},
        {QStringLiteral("mvgrouplocked"), QStringLiteral("系统错误，请联系客服")},
    }};
    return table;
}

// A plain substring search without word boundaries or change of case: callers pass lowered text
// and lower-case words. The words must be Latin-1.
bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (text.contains(QLatin1String(w)))
            return true;
    }
    return false;
}

// Covers the basic block of CJK ideographs only. Japanese kana lie outside it, so a text purely in
// kana gives false; rarer ideographs stored as surrogate pairs are not seen either.
bool hasIdeograph(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

bool hasAsciiLetter(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
            return true;
    }
    return false;
}

// True when the text is the translation, its "%s" places filled with any values.
bool fillsTranslation(const QString &text, const QString &translation)
{
    if (!translation.contains(QLatin1String("%s")))
        return text == translation;
    // The fixed words must make at least half of the text: a short pattern ("Send %s",
    // "%s: %s") would otherwise take any raw error that happens to start alike.
    const qsizetype fixedSize = QString(translation).remove(QStringLiteral("%s")).size();
    // For "Sent %s of %s" the fixed words make 9 characters, which admits a text of up to 18. A
    // pattern with fewer than 4 fixed characters never matches.
    if (fixedSize < 4 || fixedSize * 2 < text.size())
        return false;
    const QStringList fixed = translation.split(QStringLiteral("%s"));
    // The length test keeps head and tail from sharing characters: against "ab%sba" the text "aba"
    // starts and ends right but is one character short.
    if (!text.startsWith(fixed.first()) || !text.endsWith(fixed.last())
        || text.size() < fixed.first().size() + fixed.last().size())
        return false;
    // The middle pieces must follow in order between head and tail; taking the leftmost hit each
    // time leaves the most room for the rest. "Sent 3 of 12" against "Sent %s of %s": the search
    // starts at 5, finds " of " at 6 and moves on to 10, within the end at 12.
    qsizetype at = fixed.first().size();
    const qsizetype end = text.size() - fixed.last().size();
    for (qsizetype i = 1; i + 1 < fixed.size(); ++i) {
        at = text.indexOf(fixed[i], at);
        if (at < 0 || at + fixed[i].size() > end)
            return false;
        at += fixed[i].size();
    }
    return at <= end;
}

// True when the text already is a translation L makes of one of the tables' source texts,
// in any language, its "%s" places filled: such a text was made where it was first shown
// and is shown as it stands, never filtered twice. A text made before the language
// changed keeps its words (filtered again, a Latin one would become the generic
// "操作没有完成" and lose what went wrong). A Chinese source text is not matched here: it
// may be a service's own words, which are shown in the language on screen.
bool isShownTranslation(const QString &text)
{
    // Only these languages are searched, so a text made in a further one would go on to be
    // filtered. A text without a match is compared with every entry of all three tables.
    for (const MvLang lang : {MvLang::en, MvLang::zhHant, MvLang::ja}) {
        const LangTable &table = langTable(lang);
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            if (fillsTranslation(text, it.value()))
                return true;
        }
    }
    return false;
}

} // namespace

// The first test that fits gives the answer, so the order of the tests is part of the result.
// Callers must expect an empty string, both for a blank error and for a cancelled action.
QString friendlyError(const QString &error)
{
    const QString text = error.trimmed();
    if (text.isEmpty())
        return QString();
    // Exact names go first because the fragments below are coarser: "TokenKickedError" would
    // otherwise meet the token test and read as an invalid session instead of a sign-in on another
    // device.
    if (const auto it = errorNames().constFind(text); it != errorNames().constEnd())
        return L(*it);
    // Has to precede the fragment tests: an English sentence about a wrong password or an expired
    // code holds the very words searched for below and would be swapped for another message.
    if (isShownTranslation(text))
        return text;
    const QString lower = text.toLower();
    // A marker may stand anywhere in a longer text and in any case: "rpc error: MvGroupMuted"
    // still gets its own message.
    for (const auto &[marker, message] : restrictions()) {
        if (lower.contains(marker))
            return L(message);
    }
    // The stem covers "canceled" and "cancelled" alike. As it is tested before the network words,
    // "request canceled: timeout" gives an empty string, not the timeout message.
    if (lower.contains(QLatin1String("cancel")))
        return QString();
    if (lower.contains(QLatin1String("no children"))
        || (lower.contains(QLatin1String("pick from")) && lower.contains(QLatin1String("child"))))
        return L("这里没有可选择的内容");
    // Counts only together with a device word, so "camera not found" is not reported as a missing
    // permission. The general refusals are tested after the devices, or "camera permission denied"
    // would lose the camera.
    const bool refused = containsAny(lower, {"denied", "permission", "access"});
    if (lower.contains(QLatin1String("camera")) && refused)
        return L("没有相机权限");
    if (containsAny(lower, {"photo", "gallery", "album", "library"}) && refused)
        return L("没有相册权限");
    if (lower.contains(QLatin1String("microphone")) && refused)
        return L("没有麦克风权限");
    if (containsAny(lower, {"permission denied", "access denied", "not authorized"}))
        return L("没有权限");
    if (containsAny(lower, {"msgalreadyrevoke", "already revoke"}))
        return L("这条消息已经撤回了");
    if (containsAny(lower, {"blockedbypeer", "blocked by peer"}))
        return L("你已经被对方拉黑");
    if (containsAny(lower, {"alreadyinblacklist", "already in black"}))
        return L("已经在黑名单里");
    if (containsAny(lower, {"addblack", "add_black", "add black"}))
        return L("拉黑没有成功");
    if (containsAny(lower, {"timeout", "timed out", "time out"}))
        return L("请求超时，请稍后再试");
    if (containsAny(lower, {"network is unreachable", "socketexception", "connection refused", "failed host lookup",
                            "connection reset"}))
        return L("网络异常，请检查");
    // The word password alone is not enough: "password too short" passes on to the later tests.
    if (lower.contains(QLatin1String("password")) && containsAny(lower, {"error", "wrong", "incorrect", "mismatch"}))
        return L("邮箱或密码不对");
    // Takes any text that mentions a token, even one that also speaks of a verify code; a token
    // error that needs its own sentence belongs in errorNames().
    if (lower.contains(QLatin1String("token")))
        return L("登录已失效，请重新登录");
    // With none of the three reasons in the text the code counts as wrong: "verify code already
    // used" gives the used message, a plain "verify code" the wrong-code one.
    if (containsAny(lower, {"verifycode", "verify code"})) {
        if (lower.contains(QLatin1String("frequent")))
            return L("发送太频繁，稍后再试");
        if (lower.contains(QLatin1String("expired")))
            return L("验证码已过期，请重新发送");
        if (lower.contains(QLatin1String("used")))
            return L("验证码已使用，请重新发送");
        return L("验证码不对");
    }
    if (containsAny(lower, {"email unregistered", "accountnotfound", "account not found"}))
        return L("这个邮箱还没注册");
    // One ideograph is enough to take the text for a sentence meant for people, so this test must
    // come before the one for letters: "错误 E12" goes to L, while "HTTP 500" becomes the generic
    // message. A text with neither, such as "500", is returned as it stands.
    if (hasIdeograph(text))
        return L(text);
    if (hasAsciiLetter(text))
        return L("操作没有完成");
    return text;
}

// Expects text made for the screen and compares it through isL() with each restriction message.
// The raw markers are not looked at; errorKindOf() does that.
bool isRestrictionText(const QString &text)
{
    for (const auto &r : restrictions()) {
        if (isL(text, r.second))
            return true;
    }
    return false;
}

// Takes either the sentence for the screen or a raw error with the marker anywhere in it; only the
// marker search ignores case.
bool isNewDeviceLogin(const QString &text)
{
    return hasL(text, QStringLiteral("新设备需要邮箱验证码")) || text.toLower().contains(QLatin1String("mvnewdevice"));
}

// A known code settles the kind and the name is ignored: 1303 with "TokenExpiredError" is
// NotFriend. An unknown code, 0 included, falls through to the name, and an empty name ends as
// Other.
ErrorKind errorKindOf(int64_t code, const QString &name)
{
    switch (code) {
    case 1003: return ErrorKind::DuplicateKey;
    case 1101: return ErrorKind::NoSuchUser;
    case 1301: return ErrorKind::CannotAddSelf;
    case 1302: return ErrorKind::BlockedByPeer;
    case 1303: return ErrorKind::NotFriend;
    case 1304: return ErrorKind::AlreadyFriends;
    case 1501:
    case 1502:
    case 1503:
    case 1504:
    case 1505:
    case 1506:
    case 1507: return ErrorKind::TokenRefused;
    case 20001: return ErrorKind::Password;
    case 20002: return ErrorKind::AccountNotFound;
    case 20005:
    case 20006:
    case 20007:
    case 20008:
    case 20009: return ErrorKind::VerifyCode;
    case 20101: return ErrorKind::NewDevice;
    // The one code that gives Restriction; the other restrictions are recognised by their marker
    // in the name.
    case 20102: return ErrorKind::Restriction;
    default: break;
    }
    // The names, for services that answer without a code of their own.
    static const QHash<QString, ErrorKind> names = {
        {QStringLiteral("DuplicateKeyError"), ErrorKind::DuplicateKey},
        {QStringLiteral("UserIDNotFoundError"), ErrorKind::NoSuchUser},
        {QStringLiteral("UserNotExistError"), ErrorKind::NoSuchUser},
        {QStringLiteral("UserNotFoundError"), ErrorKind::NoSuchUser},
        {QStringLiteral("CanNotAddYourselfError"), ErrorKind::CannotAddSelf},
        {QStringLiteral("NotPeersFriend"), ErrorKind::NotFriend},
        {QStringLiteral("RelationshipAlreadyError"), ErrorKind::AlreadyFriends},
        {QStringLiteral("AlreadyInBlackList"), ErrorKind::AlreadyBlocked},
        {QStringLiteral("AlreadyInGroupError"), ErrorKind::AlreadyMember},
        // The group service answers its refusals with its own words as the name.
        {QStringLiteral("已经在这个群里"), ErrorKind::AlreadyMember},
        {QStringLiteral("你被移出过这个群，需要群成员重新邀请"), ErrorKind::RemovedFromGroup},
        {QStringLiteral("TokenExpiredError"), ErrorKind::TokenRefused},
        {QStringLiteral("TokenInvalidError"), ErrorKind::TokenRefused},
        {QStringLiteral("TokenMalformedError"), ErrorKind::TokenRefused},
        {QStringLiteral("TokenNotValidYetError"), ErrorKind::TokenRefused},
        {QStringLiteral("TokenUnknownError"), ErrorKind::TokenRefused},
        {QStringLiteral("TokenKickedError"), ErrorKind::TokenRefused},
        {QStringLiteral("TokenNotExistError"), ErrorKind::TokenRefused},
        {QStringLiteral("ErrPassword"), ErrorKind::Password},
        {QStringLiteral("PasswordError"), ErrorKind::Password},
        {QStringLiteral("ErrAccountNotFound"), ErrorKind::AccountNotFound},
        {QStringLiteral("AccountNotFound"), ErrorKind::AccountNotFound},
        {QStringLiteral("ErrVerifyCodeNotMatch"), ErrorKind::VerifyCode},
        {QStringLiteral("VerifyCodeNotMatch"), ErrorKind::VerifyCode},
        {QStringLiteral("ErrVerifyCodeExpired"), ErrorKind::VerifyCode},
        {QStringLiteral("VerifyCodeExpired"), ErrorKind::VerifyCode},
        {QStringLiteral("ErrVerifyCodeUsed"), ErrorKind::VerifyCode},
        {QStringLiteral("VerifyCodeUsed"), ErrorKind::VerifyCode},
        {QStringLiteral("ErrVerifyCodeSendFrequently"), ErrorKind::VerifyCode},
        {QStringLiteral("VerifyCodeSendFrequently"), ErrorKind::VerifyCode},
    };
    // Blanks around the name are dropped but its case counts, unlike in the searches further down.
    // A name may have a sentence in errorNames() and still no kind of its own: "ArgsError" comes
    // out as Other.
    const QString trimmed = name.trimmed();
    if (const auto it = names.constFind(trimmed); it != names.constEnd())
        return *it;
    // The own services put a marker into a longer name.
    const QString lower = trimmed.toLower();
    for (const auto &r : restrictions()) {
        if (lower.contains(r.first))
            return ErrorKind::Restriction;
    }
    if (lower.contains(QLatin1String("mvnewdevice")))
        return ErrorKind::NewDevice;
    // BlockedByPeer has no row in the exact names above; it is caught here, along with its spaced
    // form.
    if (containsAny(lower, {"blockedbypeer", "blocked by peer"}))
        return ErrorKind::BlockedByPeer;
    if (containsAny(lower, {"alreadyinblacklist", "already in black"}))
        return ErrorKind::AlreadyBlocked;
    // The timeout and network fragments are the same as in friendlyError(). Change both lists
    // together, or the sentence shown and the kind acted on will disagree.
    if (containsAny(lower, {"timeout", "timed out", "time out"}))
        return ErrorKind::TimedOut;
    if (containsAny(lower, {"network is unreachable", "socketexception", "connection refused", "failed host lookup",
                            "connection reset"}))
        return ErrorKind::Network;
    return ErrorKind::Other;
}

} // namespace mv
