// Error texts: the ordered rules of friendlyError, the name table, and the two tests
// that recognise a restriction text and the new-device refusal in any language.

#include "test_main.h"

#include "core/chat_api_exception.h"
#include "core/friendly_error.h"
#include "core/lang.h"

#include <QTest>

using namespace mv;

namespace {
QString s(const char *text) { return QString::fromUtf8(text); }
} // namespace

class TestFriendlyError : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_lang = mvLang();
        m_explicit = mvLangExplicit();
    }
    void cleanupTestCase() { mvApplyLang(m_explicit ? std::optional<MvLang>(m_lang) : std::nullopt); }

    // Rows give the source text; the result must be L of it in the language shown.
    void rulesInOrder_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("source"); // "" for nothing to tell
        auto row = [](const char *name, const char *error, const char *source) {
            QTest::newRow(name) << s(error) << s(source);
        };
        row("empty", "", "");
        row("blanks only", "  \n ", "");
        // Table names, exact after trimming.
        row("table name with blanks", "  TokenExpiredError \n", "登录已过期，请重新登录");
        row("table name in lower case goes to the token rule", "tokenexpirederror", "登录已失效，请重新登录");
        row("blocked by peer", "BlockedByPeer", "你已经被对方拉黑");
        row("add black user", "AddBlackUserError", "拉黑没有成功");
        row("user not found", "UserNotFoundError", "没有这个用户");
        row("group muted", "GroupMutedError", "群主已开启全员禁言");
        row("server internal", "ServerInternalError", "服务器忙，请稍后再试");
        row("verify code used", "VerifyCodeUsed", "验证码已使用，请重新发送");
        row("err password", "ErrPassword", "邮箱或密码不对");
        row("moment gone", "MvMomentGone", "这条朋友圈已经看不到了");
        row("busy name", "MvBusy", "服务器繁忙，请稍后操作");
        row("busy text", "服务器繁忙，请稍后操作", "服务器繁忙，请稍后操作");
        row("rate text", "操作频繁，请 10 分钟后再试", "操作频繁，请 10 分钟后再试");
        row("new device marker", "mvnewdevice", "新设备需要邮箱验证码");
        // The IM server's own names (a real deployment answers with these).
        row("real: muted in group", "MutedInGroup", "你已被禁言");
        row("real: muted group", "MutedGroup", "群主已开启全员禁言");
        row("real: not peers friend", "NotPeersFriend", "你们还不是好友");
        row("real: blocked by peer", "BlockedByPeer", "你已经被对方拉黑");
        row("real: group ID not found", "GroupIDNotFoundError", "没有这个群");
        row("real: user ID not found", "UserIDNotFoundError", "没有这个用户");
        row("real: token expired", "TokenExpiredError", "登录已过期，请重新登录");
        row("real: token kicked", "TokenKickedError", "这个账号已在其他设备登录");
        row("real: token malformed", "TokenMalformedError", "登录已失效，请重新登录");
        row("real: record not found", "RecordNotFoundError", "没有找到这条记录");
        // Restriction markers anywhere, any case, in table order.
        row("muted account in a longer text", "Send refused: MvAccountMuted (see terms)",
            "账号异常，暂时不能发消息。如有疑问，请联系官方客服邮箱（在「设置 > 版本信息」里）。");
        row("blocked account", "mvaccountblocked", "账号异常，请联系官方客服邮箱（在「设置 > 版本信息」里）。");
        row("deleted peer", "error: MVPEERDELETED", "该账号已注销，不能再给他发消息");
        row("system limit", "mvSystemLimit", "系统限制，请联系官方客服邮箱（在「设置 > 版本信息」里）。");
        row("frozen group", "mvgroupfrozen", "这个群已被暂时封禁，暂时不能发言");
        row("muted group", "mvgroupmuted", "全员禁言中");
        row("locked group", "mvgrouplocked", "系统错误，请联系客服");
        row("first marker wins", "mvgroupmuted mvaccountmuted",
            "账号异常，暂时不能发消息。如有疑问，请联系官方客服邮箱（在「设置 > 版本信息」里）。");
        row("marker before cancel", "cancelled: mvpeerdeleted", "该账号已注销，不能再给他发消息");
        // Cancel and pickers.
        row("cancelled picker", "User cancelled the picker", "");
        row("cancel before timeout", "Request cancelled after timeout", "");
        row("no children", "There are no children here", "这里没有可选择的内容");
        row("pick from child", "Cannot pick from this child", "这里没有可选择的内容");
        // Permissions: the specific ones before the general one.
        row("camera before general permission", "PERMISSION_DENIED: Camera access", "没有相机权限");
        row("photo library access", "photo library access is off", "没有相册权限");
        row("gallery permission", "Gallery permission missing", "没有相册权限");
        row("microphone denied", "Microphone denied", "没有麦克风权限");
        row("permission denied", "permission denied", "没有权限");
        row("access denied", "Access Denied", "没有权限");
        row("not authorized", "User is not authorized", "没有权限");
        row("camera alone is no permission", "camera busy", "操作没有完成");
        // Messages and blacklist.
        row("already revoked", "MsgAlreadyRevoke", "这条消息已经撤回了");
        row("already revoke words", "message already revoked", "这条消息已经撤回了");
        row("blocked by peer words", "you are blocked by peer", "你已经被对方拉黑");
        row("already in black", "user already in blacklist", "已经在黑名单里");
        row("add black words", "add_black failed", "拉黑没有成功");
        // Transport.
        row("timed out", "Connection timed out", "请求超时，请稍后再试");
        row("timeout", "TimeoutException after 20s", "请求超时，请稍后再试");
        row("connection refused", "SocketException: Connection refused", "网络异常，请检查");
        row("host lookup", "Failed host lookup: 'api'", "网络异常，请检查");
        row("unreachable", "Network is unreachable", "网络异常，请检查");
        row("reset", "Connection reset by peer", "网络异常，请检查");
        // Password, token, codes, accounts.
        row("password error", "password error", "邮箱或密码不对");
        row("wrong password", "Wrong password", "邮箱或密码不对");
        row("password alone", "invalid password", "操作没有完成");
        row("password with token", "password token missing", "登录已失效，请重新登录");
        row("token", "token is invalid", "登录已失效，请重新登录");
        row("code too frequent", "verify code sent too frequently", "发送太频繁，稍后再试");
        row("code expired", "verify code expired", "验证码已过期，请重新发送");
        row("code used", "VerifyCode already used", "验证码已使用，请重新发送");
        row("code mismatch", "verifyCode mismatch", "验证码不对");
        row("email unregistered", "Email unregistered", "这个邮箱还没注册");
        row("account not found", "account not found", "这个邮箱还没注册");
        // Whatever is left.
        row("known Chinese source text", "发送失败", "发送失败");
        row("Chinese mixed with Latin", " 服务器说：bad thing ", "服务器说：bad thing");
        row("Latin letters", "Something odd happened", "操作没有完成");
        row("digits only", " 404 ", "404");
        row("punctuation only", "?!", "?!");
        row("other script only", "Ошибка", "Ошибка");
    }
    void rulesInOrder()
    {
        QFETCH(QString, error);
        QFETCH(QString, source);
        for (const MvLang lang : {MvLang::zh, MvLang::en, MvLang::ja}) {
            mvApplyLang(lang);
            QCOMPARE(friendlyError(error), source.isEmpty() ? QString() : L(source));
        }
    }

    // What a user reads for the real server's refusals in English, not "操作没有完成".
    void realServerNamesInEnglish_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("english");
        QTest::newRow("muted in group") << s("MutedInGroup") << s("You've been muted");
        QTest::newRow("muted group") << s("MutedGroup") << s("The group owner has muted all members");
    }
    void realServerNamesInEnglish()
    {
        QFETCH(QString, error);
        QFETCH(QString, english);
        mvApplyLang(MvLang::en);
        QCOMPARE(friendlyError(error), english);
    }

    void theRestrictionMarkerWinsOverEveryLaterRule()
    {
        mvApplyLang(MvLang::zh);
        QCOMPARE(friendlyError(s("Token expired: MVGROUPFROZEN")), s("这个群已被暂时封禁，暂时不能发言"));
    }

    void aChineseTextThatIsNoKeyComesBackInEveryLanguage()
    {
        for (const MvLang lang : {MvLang::zh, MvLang::en, MvLang::zhHant, MvLang::ja}) {
            mvApplyLang(lang);
            QCOMPARE(friendlyError(s("  服务器自己的说明  ")), s("服务器自己的说明"));
        }
    }

    // A text L made before the language changed is shown again with its words, never
    // filtered into another rule's text; a Chinese source text follows the language.
    void aTextMadeBeforeALanguageChange_data()
    {
        QTest::addColumn<int>("madeIn");
        QTest::addColumn<int>("shownIn");
        QTest::addColumn<QString>("source");
        const QString timeout = s("请求超时，请稍后再试");
        const QString removed = s("你被移出过这个群，需要群成员重新邀请");
        for (const QString &source : {timeout, removed}) {
            for (const auto &[made, shown] : {std::pair{MvLang::en, MvLang::ja}, std::pair{MvLang::ja, MvLang::en},
                                              std::pair{MvLang::en, MvLang::zh}, std::pair{MvLang::zh, MvLang::en}}) {
                QTest::addRow("%s, %s then %s", source == timeout ? "timeout" : "removed",
                              qPrintable(mvLangName(made)), qPrintable(mvLangName(shown)))
                    << int(made) << int(shown) << source;
            }
        }
    }
    void aTextMadeBeforeALanguageChange()
    {
        QFETCH(int, madeIn);
        QFETCH(int, shownIn);
        QFETCH(QString, source);
        const QString made = tableL(MvLang(madeIn), source);
        mvApplyLang(MvLang(shownIn));
        const QString expected = MvLang(madeIn) == MvLang::zh ? tableL(MvLang(shownIn), source) : made;
        QCOMPARE(friendlyError(made), expected);
    }

    void translatedTexts()
    {
        mvApplyLang(MvLang::en);
        QCOMPARE(friendlyError(s("TokenExpiredError")), L("登录已过期，请重新登录"));
        QVERIFY(friendlyError(s("TokenExpiredError")) != s("登录已过期，请重新登录"));
        QCOMPARE(friendlyError(s("PERMISSION_DENIED: Camera access")), tableL(MvLang::en, s("没有相机权限")));
    }

    void restrictionTexts()
    {
        const QString muted = s("全员禁言中");
        mvApplyLang(MvLang::en);
        QVERIFY(isRestrictionText(muted));
        QVERIFY(isRestrictionText(tableL(MvLang::en, muted)));
        QVERIFY(!isRestrictionText(tableL(MvLang::ja, muted)));
        QVERIFY(isRestrictionText(s("该账号已注销，不能再给他发消息")));
        QVERIFY(!isRestrictionText(s("全员禁言中。")));
        QVERIFY(!isRestrictionText(QString()));
        mvApplyLang(MvLang::ja);
        QVERIFY(isRestrictionText(tableL(MvLang::ja, muted)));
        QVERIFY(isRestrictionText(friendlyError(s("mvgroupmuted"))));
    }

    void newDeviceLogin()
    {
        const QString refusal = s("新设备需要邮箱验证码");
        mvApplyLang(MvLang::en);
        QVERIFY(isNewDeviceLogin(refusal));
        QVERIFY(isNewDeviceLogin(s("登录失败：") + refusal));
        QVERIFY(isNewDeviceLogin(tableL(MvLang::en, refusal)));
        QVERIFY(isNewDeviceLogin(s("error MvNewDevice")));
        QVERIFY(isNewDeviceLogin(friendlyError(s("mvnewdevice"))));
        QVERIFY(!isNewDeviceLogin(tableL(MvLang::ja, refusal)));
        QVERIFY(!isNewDeviceLogin(s("新设备")));
    }

    // The kind of a refusal comes from the reply's code or name, never from the shown
    // text: the group service's own words count as its names, in whatever language the
    // client shows; a translated text passed back in is no name.
    void kindOfAReply_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("lang");
        const auto row = [](const char *tag, qint64 code, const QString &name, ErrorKind kind) {
            for (const MvLang lang : {MvLang::zh, MvLang::en, MvLang::ja})
                QTest::addRow("%s, %s", tag, qPrintable(mvLangName(lang))) << code << name << int(kind) << int(lang);
        };
        row("already in the group, service words", 1004, s("已经在这个群里"), ErrorKind::AlreadyMember);
        row("already in the group, error name", 0, s("AlreadyInGroupError"), ErrorKind::AlreadyMember);
        row("removed before", 1004, s("你被移出过这个群，需要群成员重新邀请"), ErrorKind::RemovedFromGroup);
        row("the group is full", 1004, s("这个群已经满了"), ErrorKind::Other);
        row("already in the group, English text", 1004, tableL(MvLang::en, s("已经在这个群里")), ErrorKind::Other);
        row("removed, Japanese text", 1004, tableL(MvLang::ja, s("你被移出过这个群，需要群成员重新邀请")),
            ErrorKind::Other);
        row("not friends by code", 1303, s("你们还不是好友"), ErrorKind::NotFriend);
    }
    void kindOfAReply()
    {
        QFETCH(qint64, code);
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(int, lang);
        mvApplyLang(MvLang(lang));
        QCOMPARE(int(errorKindOf(code, name)), kind);
        const ChatApiException refused(friendlyError(name), code, name);
        QCOMPARE(int(refused.kind), kind);
    }

private:
    MvLang m_lang = MvLang::zh;
    bool m_explicit = false;
};

ZINDLE_TEST(TestFriendlyError)
#include "tst_friendly_error.moc"
