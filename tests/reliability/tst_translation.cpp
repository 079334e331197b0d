// The English translation is complete: the translation source has a
// finished English rendering of every text lupdate finds in the interface and
// the C++ side, the compiled translation in the resources holds the 18
// contexts with at least their number of pairs, every Chinese text given an
// English rendering in the interface's description translates to that English
// in its context, on the real main window every such text turns English when
// the language is switched, and every page and dialog then shows no Chinese
// but the staff's own data.
#include "cmainapp.h"
#include "cmessager.h"
#include "qmlsetup.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// One row of the contexts table: a context as the translation source names it, and the least
// number of finished messages that contextHoldsItsPairs requires it to hold.
struct ContextCount
{
    // Latin-1 text that serves both as the data row name and as the context given to
    // QTranslator::translate.
    const char *context;
    // A lower bound, not an exact count. A context holding more finished messages passes.
    // HistoryPage with 80 fails if the source holds only 79 finished HistoryPage messages.
    int pairs;
};

// The contexts of the translation and how many pairs each holds.
const ContextCount contexts[] = {
    {"CListModelRoom", 4},
    {"CMessager", 6},
    {"ComboDialog", 2},
    {"DisplayMessagePage", 8},
    {"DisplayRoomPage", 14},
    {"HistoryPage", 80},
    {"HomePage", 5},
    {"MainForm", 3},
    {"ModifyMessageDialog", 3},
    {"main", 1},
    {"ModifyRoomNameDialog", 2},
    {"NavigateBar", 4},
    {"QuestionBoxDialog", 2},
    {"RoomStatusDialog", 6},
    {"RoomStatusPage", 11},
    {"SendMessagePage", 18},
    {"SetRoomStatusDialog", 7},
    {"TunerDialog", 1},
};

// One Chinese source text and the English expected for it in one context. The same Chinese appears
// under several contexts because QTranslator looks a text up by context and source together, so
// each context is checked on its own.
struct Pair
{
    // Latin-1, and part of the data row name.
    const char *context;
    // UTF-8, kept with its line breaks: pairTranslates looks it up exactly as written, while
    // screenTurnsEnglish compares it after simplified().
    const char *chinese;
    // Compared through words() in pairTranslates and byte for byte in glossaryTerm.
    const char *english;
};

// Every text with an English rendering, in the context (component or
// class) that shows it.
const Pair pairs[] = {
    {"CListModelRoom", "客户端", "Client"},
    {"NavigateBar", "记录", "History"},
    {"HistoryPage", "包房时间线", "Room timeline"},
    {"HistoryPage", "每小时呼叫", "Calls per hour"},
    {"HistoryPage", "导出", "Export"},
    {"HistoryPage", "今天", "Today"},
    {"HistoryPage", "全部包房", "All rooms"},
    {"HistoryPage", "开房数", "Rooms open"},
    {"HistoryPage", "员工接单", "Floor staff"},
    {"HistoryPage", "已读时间", "Read at"},
    {"CListModelRoom", "服务器", "Server"},
    {"CListModelRoom", "离线", "Offline"},
    {"CListModelRoom", "已锁房", "Locked"},
    {"CMessager", "发送消息", "Send message"},
    {"CMessager", "此消息已存在！", "This message is already saved."},
    {"CMessager", "保存消息", "Save message"},
    {"CMessager", "消息保存成功", "Message saved."},
    {"CMessager", "结束时间必须大于当前时间！", "The end time must be later than now."},
    {"CMessager", "消息已发送", "Message sent."},
    {"ComboDialog", "打开串口", "Open serial port"},
    {"ComboDialog", "打开失败！", " could not be opened."},
    {"DisplayMessagePage", "消\n息\n列\n表", "Saved\nmessages"},
    {"DisplayMessagePage", "消息", "Message"},
    {"DisplayMessagePage", "间隔时间", "Interval"},
    {"DisplayMessagePage", "开始时间", "Starts"},
    {"DisplayMessagePage", "结束时间", "Ends"},
    {"DisplayMessagePage", "操作", "Actions"},
    {"DisplayMessagePage", "修改", "Edit"},
    {"DisplayMessagePage", "删除", "Delete"},
    {"DisplayRoomPage", "包\n房\n列\n表", "Rooms"},
    {"DisplayRoomPage", "全选", "All"},
    {"DisplayRoomPage", "包房名称", "Room"},
    {"DisplayRoomPage", "设备IP", "STB address"},
    {"DisplayRoomPage", "音量", "Volume"},
    {"DisplayRoomPage", "类型", "Type"},
    {"DisplayRoomPage", "状态", "State"},
    {"DisplayRoomPage", "操作", "Actions"},
    {"DisplayRoomPage", "已开", "Open"},
    {"DisplayRoomPage", "发布火警", "Raise fire alarm"},
    {"DisplayRoomPage", "解除火警", "End fire alarm"},
    {"DisplayRoomPage", "火警将发往所有包房和火警主机。",
     "The alarm goes to every room and to the fire panel."},
    {"DisplayRoomPage", "所有包房恢复正常。", "The rooms go back to normal."},
    {"HomePage", "消息管理器", "Korvella"},
    {"HomePage", "登录", "Log in"},
    {"HomePage", "提示", "Notice"},
    {"HomePage", "密码错误", "Wrong password"},
    {"HomePage", "Hasmeer消息管理器 ", "Hasmeer Korvella "},
    {"MainForm", "退出", "Quit"},
    {"MainForm", "退出消息管理器？", "Quit Korvella?"},
    {"MainForm", "退出后不再播报呼叫，定时锁房也不会发送，直到重新启动本程序。",
     "Calls are no longer announced and timed locks are not sent until Korvella is started again."},
    {"ModifyMessageDialog", "修改消息", "Edit message"},
    {"ModifyMessageDialog", "取消", "Cancel"},
    {"ModifyMessageDialog", "确定", "OK"},
    {"main", "Hasmeer消息管理器", "Hasmeer Korvella"},
    {"ModifyRoomNameDialog", "包房名称：", "Room name:"},
    {"ModifyRoomNameDialog", "修改包房名称", "Rename room"},
    {"NavigateBar", "房态", "Rooms"},
    {"NavigateBar", "消息管理", "Messages"},
    {"NavigateBar", "设备日志", "Device logs"},
    {"NavigateBar", "消息管理器 ", "Korvella "},
    {"NavigateBar", "设置", "Settings"},
    {"NavigateBar", "区域管理", "Areas"},
    {"QuestionBoxDialog", "取消", "Cancel"},
    {"QuestionBoxDialog", "确定", "OK"},
    {"QuestionBoxDialog", "否", "No"},
    {"RoomStatusDialog", "开房", "Open room"},
    {"RoomStatusDialog", "调节音量", "Set volume"},
    {"RoomStatusDialog", "禁用串烧", "Disable DJ medley"},
    {"RoomStatusDialog", "重启", "Restart"},
    {"RoomStatusDialog", "关机", "Shut down"},
    {"RoomStatusDialog", "修改包房名称", "Rename room"},
    {"RoomStatusPage", "呼叫管理", "Service calls"},
    {"RoomStatusPage", "全部标记已读？", "Mark all read?"},
    {"RoomStatusPage", "清空已读呼叫？", "Clear read calls?"},
    {"RoomStatusPage", "房态控制", "Room state control"},
    {"RoomStatusPage", "自动", "Auto"},
    {"RoomStatusPage", "手动", "Manual"},
    {"RoomStatusPage", "已开", "Open"},
    {"RoomStatusPage", "已锁房", "Locked"},
    {"RoomStatusPage", "离线", "Offline"},
    {"SendMessagePage", "发\n送\n消\n息", "New\nmessage"},
    {"SendMessagePage", "发送消息", "Send message"},
    {"SendMessagePage", "全选所有包房", "All rooms"},
    {"SendMessagePage", "次数: ", "Times: "},
    {"SendMessagePage", "间隔: ", "Every: "},
    {"SendMessagePage", " 秒", " s"},
    {"SendMessagePage", "开始: ", "Starts: "},
    {"SendMessagePage", "结束: ", "Ends: "},
    {"SendMessagePage", "（建议间隔时间不低于%1秒）", "(at least %1 s apart is best)"},
    {"SendMessagePage", "发送\n即时消息", "Send\nnow"},
    {"SendMessagePage", "发送\n定时消息", "Send\nat times"},
    {"SendMessagePage", "保存消息", "Save"},
    {"SendMessagePage", "发送即时消息", "Send now"},
    {"SendMessagePage", "发送消息不能为空", "Type a message first."},
    {"SendMessagePage", "消息已发送", "Message sent."},
    {"SendMessagePage", "请选择至少一个包房", "Choose at least one room."},
    {"SendMessagePage", "结束时间必须大于开始时间60秒以上",
     "The end must be at least 60 s after the start."},
    {"SendMessagePage", "发送定时消息", "Send at times"},
    {"SendMessagePage", "结束时间必须大于开始时间60秒",
     "The end must be at least 60 s after the start."},
    {"SetRoomStatusDialog", "取消", "Cancel"},
    {"SetRoomStatusDialog", "确定", "OK"},
    {"TunerDialog", "调节音量", "Set volume"},
    {"RoomStatusDialog", "%1 的机顶盒将重新启动。", "The set-top box of %1 restarts."},
    {"RoomStatusDialog", "%1 的机顶盒将关机，之后须到包房里重新打开电源。",
     "The set-top box of %1 shuts down and must be switched on again at the room."},
    {"FireAlarmLayer", "火警", "FIRE"},
    {"FireAlarmLayer", "发布时间 %1", "Raised at %1"},
    {"FireAlarmLayer", "解除火警", "End fire alarm"},
    {"FireAlarmLayer", "引导客人从最近的安全出口撤离", "Guide guests to the nearest exit"},
    {"CrashNotice", "机顶盒崩溃", "STB crash"},
    {"CrashNotice", "共 %1 条崩溃通知", "%1 crash notices"},
};

// The glossary's terms (language/GLOSSARY.md), exactly, in the contexts that
// show them: states, commands, calls, fees, areas, room types, the search
// code and the fire alarm.
const Pair glossary[] = {
    // room states
    {"RoomStatusPage", "已开", "Open"},
    {"RoomTile", "已开", "Open"},
    {"DisplayRoomPage", "已开", "Open"},
    {"HistoryPage", "已开", "Open"},
    {"RoomStatusPage", "已锁房", "Locked"},
    {"RoomTile", "已锁房", "Locked"},
    {"CListModelRoom", "已锁房", "Locked"},
    {"HistoryPage", "已锁房", "Locked"},
    {"RoomStatusPage", "离线", "Offline"},
    {"RoomTile", "离线", "Offline"},
    {"CListModelRoom", "离线", "Offline"},
    {"RoomTile", "不限时", "No time limit"},
    {"RoomTile", "剩 %1", "%1 left"},
    {"DisplayRoomPage", "剩 %1 分", "%1 min left"},
    // commands
    {"SetRoomStatusDialog", "开房", "Open room"},
    {"SetRoomStatusDialog", "锁房", "Lock room"},
    {"RoomStatusDialog", "开房", "Open room"},
    {"RoomStatusDialog", "禁用串烧", "Disable DJ medley"},
    {"RoomStatusDialog", "启用串烧", "Enable DJ medley"},
    {"RoomStatusDialog", "调节音量", "Set volume"},
    {"RoomStatusDialog", "重启", "Restart"},
    {"RoomStatusDialog", "关机", "Shut down"},
    {"RoomStatusDialog", "修改包房名称", "Rename room"},
    {"SetRoomStatusDialog", "不限时", "No time limit"},
    {"HistoryPage", "锁房", "Room locked"},
    {"HistoryPage", "定时锁房", "Timed lock"},
    {"HistoryPage", "调节音量", "Volume set"},
    {"RoomStatusDialog", "关闭机顶盒？", "Shut down room?"},
    {"RoomStatusDialog", "重启机顶盒？", "Restart room?"},
    {"SetRoomStatusDialog", "%1 将在 %2 锁房。改为不限时？",
     "%1 locks at %2. Keep it open without a limit?"},
    // calls and fees
    {"RoomStatusPage", "呼叫管理", "Service calls"},
    {"RoomStatusPage", "缴费提醒", "Fee reminder"},
    {"RoomStatusPage", "版权支付", "Copyright fee"},
    {"RoomStatusPage", "版权费已缴", "Copyright fee paid"},
    {"HistoryPage", "版权费已缴", "Copyright fee paid"},
    // areas, room types, search code
    {"NavigateBar", "区域管理", "Areas"},
    {"NavigateBar", "房型管理", "Room types"},
    {"RoomDataEditDialog", "简拼", "Search code"},
    {"SetRoomStatusDialog", "简拼：", "Search code: "},
    {"RoomScreenDialog", "输入包房简拼", "Enter the search code"},
    {"AreaAdministrationPage", "排序号", "Sort number"},
    {"HouseTypeManagementPage", "排序号", "Sort number"},
    {"ModifyAreaDialog", "排序号", "Sort number"},
    {"RoomEditDialog", "排序号", "Sort number"},
    {"RoomDataEditDialog", "排序号", "Sort number"},
    {"SetRoomStatusDialog", "排序号：", "Sort number: "},
    // fire alarm
    {"DisplayRoomPage", "发布火警", "Raise fire alarm"},
    {"DisplayRoomPage", "发布火警？", "Raise fire alarm?"},
    {"DisplayRoomPage", "火警串口", "Fire panel port"},
    {"DisplayRoomPage", "无串口", "No port"},
    {"FireAlarmLayer", "解除火警", "End fire alarm"},
};

// Words of the first English draft that the glossary replaced: none of them
// may come back in any translation.
const char *const unwantedWords[] = {
    "Get a room",   "Forbidden",      "Opened",         "Calling Manager", "Messager",
    "Modification", "Sending Volume", "Password Error", "IntervalTime",    "StartTime",
    "EndTime",      "RoomName",       "Initials",       "Whether",
};
// Chinese the glossary (language/GLOSSARY_ZH.md) replaced: an open room is
// 已开, a locked one 已锁房, the timed lock 定时锁房, the sort number 排序号;
// questions say what happens instead of asking "是否…" or "确定要…吗".
const char *const unwantedChinese[] = {
    "关房",     "开房中",   "一直开",     "排序序号", "排列序号",
    "包厢",     "需缴费",   "版权费未缴", "取消火警", "发送音量",
    "修改名称", "关闭包房", "是否",       "确定要",   "当前打开页面",
};

// Whole translations that are not used: "Tip" titles and "Ok" beside "OK".
const char *const unwantedTexts[] = {"Tip", "Ok", "Online"};

// Line breaks and spacing belong to the layout, not to the words; the
// English renderings are compared without regard to case.
QString words(const QString &text)
{
    // simplified() turns every run of whitespace, line breaks included, into one space and trims
    // both ends, and toCaseFolded() removes case. "Saved\nmessages" and "saved messages" both
    // become "saved messages", and " could not be opened." loses its leading space.
    return text.simplified().toCaseFolded();
}

// True as soon as one character of the text has the Unicode Han script. Latin letters, digits and
// full-width punctuation alone, such as "！", do not count.
bool hasChinese(const QString &text)
{
    // Static, so the expression is built once and reused by every call from both page tests.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

// The root of the source tree, which the translation source and lupdate's input folders are found
// under.
QString sourceDir()
{
    // Empty when the variable is unset. The paths built on it then start with "/language/" and
    // fail to open: untranslated reports "cannot read", and sourceMessages returns an empty map.
    return qEnvironmentVariable("KORVELLA_SOURCE_DIR");
}

// "context: source" of every current message of a translation source whose
// translation is unfinished or empty (texts no longer in the code are left
// out).
QStringList untranslated(const QString &tsPath)
{
    // Each entry is "context: source", with the source simplified so that a multi-line text fits
    // on one line of the failure message.
    QStringList out;
    QFile file(tsPath);
    // An unreadable file gives a one-entry list, so comparing the result with an empty list still
    // fails and names the path.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read ") + tsPath};
    QXmlStreamReader xml(&file);
    // context and source carry over between elements. A <name> stays in force for every following
    // message until the next one, and each message's <source> replaces the last.
    QString context, source, translation, type;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // In a .ts file, <name> is the context's name element, read before the context's
            // messages.
            if (xml.name() == QLatin1String("name"))
                context = xml.readElementText();
            else if (xml.name() == QLatin1String("source"))
                source = xml.readElementText();
            else if (xml.name() == QLatin1String("translation")) {
                // Empty for a finished translation; otherwise "unfinished", "vanished" or
                // "obsolete".
                type = xml.attributes().value(QLatin1String("type")).toString();
                // IncludeChildElements collects the text of any child elements, such as plural
                // forms, instead of stopping with an error on them.
                translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            // lupdate keeps texts that are no longer in the code and marks them vanished or
            // obsolete; these are not reported.
            const bool gone
                = type == QLatin1String("vanished") || type == QLatin1String("obsolete");
            // <translation type="unfinished">Save</translation> is reported even though it has
            // text, and a finished but empty translation is reported too.
            if (!gone && (type == QLatin1String("unfinished") || translation.isEmpty()))
                out << context + QStringLiteral(": ") + source.simplified();
            // Cleared at each message's end, so a message that has no <translation> element counts
            // as empty and is reported.
            type.clear();
            // Without this, a message with no <translation> element would inherit the previous
            // message's text and escape the empty check.
            translation.clear();
        }
    }
    // Malformed XML ends the loop at the error. Appending the error keeps the list non-empty, so
    // the caller fails.
    if (xml.hasError())
        out << QStringLiteral("%1: %2").arg(tsPath, xml.errorString());
    // Empty only when every current message has a finished, non-empty translation and the XML
    // parsed fully.
    return out;
}

// The finished messages of each context of the translation source that
// lrelease compiles.
QMap<QString, QMap<QString, QString>> sourceMessages()
{
    // Keyed by context, then by exact source text, with the English translation as the value.
    QMap<QString, QMap<QString, QString>> out;
    QFile file(sourceDir() + QStringLiteral("/language/Korvella_EN.ts"));
    // A missing file gives an empty map. contextHoldsItsPairs then fails on the count, and the two
    // word tests fail on their !isEmpty() check.
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&file);
    QString context, source, translation;
    // Set again at every <translation>. Only a translation without a type attribute counts as
    // finished, so unfinished, vanished and obsolete messages are all left out.
    bool finished = true;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("name"))
                context = xml.readElementText();
            else if (xml.name() == QLatin1String("source"))
                source = xml.readElementText();
            else if (xml.name() == QLatin1String("translation")) {
                // The same attribute that untranslated reads.
                const QString type = xml.attributes().value(QLatin1String("type")).toString();
                finished = type.isEmpty();
                // Read as plain text, unlike untranslated, which also gathers child elements.
                translation = xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            // Keys keep the source text unsimplified, line breaks included, because
            // contextHoldsItsPairs passes them straight to translate(). A source repeated within
            // one context keeps the last translation.
            if (finished && !translation.isEmpty())
                out[context].insert(source, translation);
        }
    }
    // Shared by contextHoldsItsPairs, noDraftWords and noAvoidedChinese, each of which parses the
    // file again.
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. initTestCase comes first, and a
// failure there skips all the rest.
class TstTranslation : public QObject
{
    Q_OBJECT

private:
    // Loaded once in initTestCase and only queried through translate(). The shown code never
    // installs it on the application, so it plays no part in switchLanguage.
    QTranslator m_translator;

private slots:
    // Runs before every other test function, so the translator is ready for them.
    void initTestCase()
    {
        // Loads the compiled translation from the Qt resource path that the build embeds.
        QVERIFY2(m_translator.load(QStringLiteral(":/language/Korvella_EN.qm")),
                 "the compiled translation is not in the resources");
    }

    // lupdate run over the interface and the C++ side into a copy of the
    // source finds no text without a finished English rendering: a new
    // qsTr() or tr() text fails here until its English is written.
    void sourceHasEveryText()
    {
        // The checked-in source must itself be complete before lupdate adds anything to it.
        const QString ts = sourceDir() + QStringLiteral("/language/Korvella_EN.ts");
        // QCOMPARE against an empty list prints every unfinished "context: source" on failure.
        QCOMPARE(untranslated(ts), QStringList());
        // Searches PATH first; the second call tries one fixed Qt 5 tools directory as a fallback.
        QString lupdate = QStandardPaths::findExecutable(QStringLiteral("lupdate"));
        if (lupdate.isEmpty())
            lupdate = QStandardPaths::findExecutable(QStringLiteral("lupdate"),
                                                     {QStringLiteral("/usr/lib/qt5/bin")});
        // Fails rather than skips, so a machine without lupdate cannot pass this test.
        QVERIFY2(!lupdate.isEmpty(), "lupdate (qttools5-dev-tools) is not installed");
        // The copy lives in a temporary directory, so lupdate never changes the checked-in source.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The copy keeps the file name lupdate is given with -ts.
        const QString copy = dir.filePath(QStringLiteral("Korvella_EN.ts"));
        // Copied before lupdate runs, so the copy starts from every existing translation.
        QVERIFY(QFile::copy(ts, copy));
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // lupdate scans qml/ and src/ and merges what it finds into the copy. New texts come in as
        // unfinished, and texts no longer found become vanished or obsolete. "-locations none"
        // keeps file and line references out.
        process.start(lupdate,
                      {QStringLiteral("-silent"), QStringLiteral("-locations"),
                       QStringLiteral("none"), sourceDir() + QStringLiteral("/qml"),
                       sourceDir() + QStringLiteral("/src"), QStringLiteral("-ts"), copy});
        // Allows up to 60 s for lupdate to scan both trees.
        QVERIFY(process.waitForFinished(60000));
        // With merged channels, readAll() gives lupdate's own messages for the failure text.
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 process.readAll().constData());
        // Anything listed here is a tr() or qsTr() text that exists in the code but has no
        // finished English in the source.
        const QStringList missing = untranslated(copy);
        QVERIFY2(
            missing.isEmpty(),
            qPrintable(QStringLiteral("no English for: ") + missing.join(QStringLiteral("; "))));
    }

    // One data row per entry of the contexts table, named after the context.
    void contextHoldsItsPairs_data()
    {
        // The context the row checks.
        QTest::addColumn<QString>("context");
        // The least number of finished messages the context must hold.
        QTest::addColumn<int>("count");
        for (const ContextCount &c : contexts)
            QTest::newRow(c.context) << QString::fromLatin1(c.context) << c.pairs;
    }
    // Two checks: the source holds enough finished messages for the context, and every one of them
    // is what the compiled file returns.
    void contextHoldsItsPairs()
    {
        // Same spelling as the contexts table entry.
        QFETCH(QString, context);
        // The lower bound from the table.
        QFETCH(int, count);
        // value() of a context that is absent from the source gives an empty map, so the count
        // check fails with 0.
        const QMap<QString, QString> messages = sourceMessages().value(context);
        // Fails when the source lost messages from this context.
        QVERIFY2(messages.size() >= count,
                 qPrintable(QStringLiteral("%1 holds %2 finished pairs of %3")
                                .arg(context)
                                .arg(messages.size())
                                .arg(count)));
        // What the source holds is what the compiled file gives.
        for (auto it = messages.begin(); it != messages.end(); ++it)
            QCOMPARE(
                m_translator.translate(context.toUtf8().constData(), it.key().toUtf8().constData()),
                it.value());
    }

    // One data row per pairs entry, named "context English".
    void pairTranslates_data()
    {
        // The context the row looks up.
        QTest::addColumn<QString>("context");
        // The Chinese source text, UTF-8.
        QTest::addColumn<QString>("chinese");
        // The English expected from the compiled translation.
        QTest::addColumn<QString>("english");
        QMap<QString, int> rows;
        // Walks the pairs table in its written order.
        for (const Pair &p : pairs) {
            // The row name joins context and English, so a failure names the English that was
            // expected.
            const QByteArray name = QByteArray(p.context) + ' ' + p.english;
            QTest::newRow(name.constData())
                << QString::fromLatin1(p.context) << QString::fromUtf8(p.chinese)
                << QString::fromUtf8(p.english);
        }
    }
    // Looks the Chinese up in the compiled translation under its own context and compares the
    // English loosely.
    void pairTranslates()
    {
        // The context the row looks up.
        QFETCH(QString, context);
        // The Chinese source text.
        QFETCH(QString, chinese);
        // The English expected.
        QFETCH(QString, english);
        // The Chinese is passed exactly as in the table, line breaks included, because translate()
        // matches the source text exactly.
        const QString got
            = m_translator.translate(context.toUtf8().constData(), chinese.toUtf8().constData());
        // translate() returns an empty string when the context and source have no finished
        // translation, which yields the clearer message here.
        QVERIFY2(!got.isEmpty(),
                 qPrintable(QStringLiteral("no translation of \"%1\"").arg(chinese)));
        // A loose comparison: "发送\n即时消息" translated as "Send now" matches "Send\nnow", since both
        // become "send now".
        QCOMPARE(words(got), words(english));
    }

    // The glossary's terms translate exactly (case and spacing included).
    void glossaryTerm_data()
    {
        // Same columns as pairTranslates_data, filled from the glossary table.
        QTest::addColumn<QString>("context");
        // The Chinese term, UTF-8.
        QTest::addColumn<QString>("chinese");
        // The exact English required.
        QTest::addColumn<QString>("english");
        // Walks the glossary table in its written order.
        for (const Pair &p : glossary) {
            // Named like the pairTranslates rows.
            const QByteArray name = QByteArray(p.context) + ' ' + p.english;
            QTest::newRow(name.constData())
                << QString::fromLatin1(p.context) << QString::fromUtf8(p.chinese)
                << QString::fromUtf8(p.english);
        }
    }
    // Demands an exact match, unlike pairTranslates.
    void glossaryTerm()
    {
        // The context the term is looked up in.
        QFETCH(QString, context);
        // The Chinese term.
        QFETCH(QString, chinese);
        // The English required.
        QFETCH(QString, english);
        // Compared with no normalizing: "Open Room" fails here, though pairTranslates would accept
        // it for "Open room".
        QCOMPARE(m_translator.translate(context.toUtf8().constData(), chinese.toUtf8().constData()),
                 english);
    }

    // No translation uses a word the glossary replaced.
    void noDraftWords()
    {
        // Each entry is "context: English" for one translation found using a listed word or text.
        QStringList found;
        // Only finished translations count; unfinished ones are left to sourceHasEveryText.
        const QMap<QString, QMap<QString, QString>> all = sourceMessages();
        // Guards against a source that did not load making the test pass vacuously.
        QVERIFY(!all.isEmpty());
        // Looks at every finished translation of every context.
        for (auto c = all.begin(); c != all.end(); ++c) {
            // Each message of the context.
            for (auto m = c->begin(); m != c->end(); ++m) {
                // Simplified, so a listed phrase split across a line break is still found.
                const QString english = m.value().simplified();
                // A case-sensitive substring match: "Room Opened" is caught and "opened" is not.
                for (const char *word : unwantedWords)
                    if (english.contains(QLatin1String(word)))
                        found << QStringLiteral("%1: %2").arg(c.key(), english);
                // Whole-text equality only: "Ok" fails, while "OK" or "Tips" pass.
                for (const char *text : unwantedTexts)
                    if (english == QLatin1String(text))
                        found << QStringLiteral("%1: %2").arg(c.key(), english);
            }
        }
        // Lists every offending translation at once.
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    }

    // No text of the interface uses a word the Chinese glossary avoids, and
    // 在线 (online) is said of connections only, never of an open room. The
    // translation source holds every text of the code (sourceHasEveryText).
    void noAvoidedChinese()
    {
        // Each entry is "context: Chinese" for one source text found using an avoided word.
        QStringList found;
        // Reads the same finished messages as noDraftWords, this time checking the Chinese keys.
        const QMap<QString, QMap<QString, QString>> all = sourceMessages();
        // Guards against an empty source making the test pass vacuously.
        QVERIFY(!all.isEmpty());
        // Looks at every finished message of every context.
        for (auto c = all.begin(); c != all.end(); ++c) {
            // Each message of the context.
            for (auto m = c->begin(); m != c->end(); ++m) {
                // The key is the Chinese source text, not the translation.
                const QString &chinese = m.key();
                // A substring match, so "是否" catches any text that contains it, wherever it
                // stands.
                for (const char *word : unwantedChinese)
                    if (chinese.contains(QString::fromUtf8(word)))
                        found << QStringLiteral("%1: %2").arg(c.key(), chinese);
                // Every "最近在线" is removed first, so only other uses of 在线 are reported: "最近在线 %1"
                // passes, "在线包房" fails.
                if (QString(chinese)
                        .remove(QStringLiteral("最近在线"))
                        .contains(QStringLiteral("在线")))
                    found << QStringLiteral("%1: %2").arg(c.key(), chinese);
            }
        }
        // Lists every offending source text at once.
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    }

    // The real main window: every item that shows one of the texts above
    // shows English once the language is switched (through the language
    // chooser's call), without a restart.
    void screenTurnsEnglish()
    {
        // A fresh engine per test function, built the way setupQmlEngine sets it up for the
        // application object.
        QQmlApplicationEngine engine;
        // Prepares the engine with the application object before any QML loads.
        setupQmlEngine(engine, *CMainApp::instance());
        // Loads the main window from the resources.
        engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
        // A main.qml that fails to load leaves no root objects.
        QVERIFY(!engine.rootObjects().isEmpty());
        // The first root object must be the window: its title is checked as well as the items'
        // texts.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        // Fails if the root object is not a QQuickWindow.
        QVERIFY(window);
        // every page and dialog, made as the program does when each is needed
        QVERIFY(QMetaObject::invokeMethod(
            testsupport::findItem(window->contentItem(), QStringLiteral("mainForm")),
            "makeAllPages"));

        // The sources are simplified because on-screen texts are compared the same way:
        // "消\n息\n列\n表" becomes "消 息 列 表".
        QStringList sources;
        for (const Pair &p : pairs)
            sources << QString::fromUtf8(p.chinese).simplified();
        // An object found showing a listed text, with the source it showed.
        struct Shown
        {
            // A QPointer, so an item destroyed while the language switches reads as null and is
            // skipped rather than used.
            QPointer<QObject> item;
            // The simplified source this object showed.
            QString chinese;
        };
        // Filled before the switch and read again after it.
        QVector<Shown> shown;
        // findChildren is recursive over the window's object tree but leaves out the window
        // itself, which is appended next.
        const QList<QObject *> all = window->findChildren<QObject *>();
        // Copied into a vector so that the window can be appended.
        QVector<QObject *> candidates(all.begin(), all.end());
        // The window is not its own child, so it is added by hand.
        candidates.append(window);
        // Each object is checked once before the switch.
        for (QObject *o : candidates) {
            // For the window its "title" is read, and for every other object its "text".
            const QByteArray property = o == window ? "title" : "text";
            // property() of a missing property gives an invalid QVariant.
            const QVariant v = o->property(property.constData());
            // Objects with no string property of that name are skipped.
            if (v.type() != QVariant::String)
                continue;
            // Simplified to match the simplified sources.
            const QString text = v.toString().simplified();
            for (const QString &s : sources) {
                // The text itself, or the text followed by a value.
                if (text == s || (s.size() >= 2 && text.startsWith(s + QLatin1Char(' ')))) {
                    // Records the object with the first source it matched.
                    shown.append({o, s});
                    // Each object is recorded at most once.
                    break;
                }
            }
        }
        // Used only in the log line below, as a measure of how much of the window was looked at.
        int withText = 0;
        // Counts every candidate with a string "text" property.
        for (QObject *o : candidates)
            withText += o->property("text").type() == QVariant::String;
        // Logs the sizes behind the check that follows.
        qInfo("%d objects, %d with a text, %d showing a listed text", int(candidates.size()),
              withText, int(shown.size()));
        // Requires more than 20 matches, so the test cannot pass while seeing almost none of the
        // texts.
        QVERIFY2(shown.size() > 20, "the window shows too few of the texts");

        // The language changes at run time, with no new engine and no reload.
        CMainApp::instance()->messager()->switchLanguage(QStringLiteral("EN"));
        // One pass of the event loop before the texts are read again.
        QCoreApplication::processEvents();

        // Each entry is "name "text"" for one item still showing Chinese.
        QStringList stillChinese;
        // Goes back over the objects recorded before the switch.
        for (const Shown &s : shown) {
            // Items destroyed since they were recorded are not checked.
            if (!s.item)
                continue;
            // The same property that was read before the switch.
            const QByteArray property = s.item == window ? "title" : "text";
            // Read again after the switch.
            const QString text = s.item->property(property.constData()).toString();
            // Checks only that no Han character remains, not that the expected English appears.
            if (hasChinese(text))
                stillChinese << QStringLiteral("%1 \"%2\"")
                                    .arg(s.item->objectName().isEmpty() ? QString::fromLatin1(
                                             s.item->metaObject()->className())
                                                                        : s.item->objectName(),
                                         text.simplified());
        }
        // Logs how many recorded items were looked at and how many failed.
        qInfo("%d items showed a text of the list; %d still Chinese after the switch",
              int(shown.size()), int(stillChinese.size()));
        // Lists every item that is still Chinese.
        QVERIFY2(stillChinese.isEmpty(), qPrintable(stillChinese.join(QStringLiteral("; "))));

        // Back to Chinese, so that later test functions start from the same language.
        CMainApp::instance()->messager()->switchLanguage(QStringLiteral("ZH"));
    }

    // In English every page and every dialog over it shows no Chinese: the
    // working directory is fresh, so no room, area or message of the staff's
    // own brings any. The language chooser names Chinese in Chinese.
    void everyPageEnglish()
    {
        // A fresh engine for this test function.
        QQmlApplicationEngine engine;
        // Set up the same way as in screenTurnsEnglish.
        setupQmlEngine(engine, *CMainApp::instance());
        // Loads the main window from the resources.
        engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
        // Fails when main.qml does not load.
        QVERIFY(!engine.rootObjects().isEmpty());
        // The first root object must be the window.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        // Fails if it is not a QQuickWindow.
        QVERIFY(window);
        // every page and dialog, made as the program does when each is needed
        QVERIFY(QMetaObject::invokeMethod(
            testsupport::findItem(window->contentItem(), QStringLiteral("mainForm")),
            "makeAllPages"));
        // Switched to English before any page is shown, so every page appears in English from the
        // start.
        CMainApp::instance()->messager()->switchLanguage(QStringLiteral("EN"));
        // Named items are looked up under the window's content item.
        QQuickItem *root = window->contentItem();
        // Finds an item by its objectName under the content item; null when there is none.
        const auto item = [root](const char *name) {
            // The name is Latin-1 text from the tables below.
            return testsupport::findItem(root, QString::fromLatin1(name));
        };
        // Grows with every call of chineseShown, so an item seen on several pages counts each
        // time.
        int textsSeen = 0;
        // Looks over the whole window each time it is called, not just the page or dialog in
        // front.
        const auto chineseShown = [window, &textsSeen]() {
            // Each entry is "name "text"" for one visible item showing Chinese.
            QStringList found;
            // The window title is checked as well as the items.
            if (hasChinese(window->title()))
                found << QStringLiteral("window title \"%1\"").arg(window->title());
            // Every QQuickItem under the window, wherever it sits.
            const QList<QQuickItem *> items = window->findChildren<QQuickItem *>();
            // Each item is checked on every call.
            for (QQuickItem *i : items) {
                // Hidden items, such as pages not shown, are skipped.
                if (!i->isVisible())
                    continue;
                // Items without a "text" property give an empty string and show no Chinese.
                const QString text = i->property("text").toString();
                // Only items with a non-empty text count as seen.
                textsSeen += !text.isEmpty();
                // "中文" is let through: it is the language chooser's name for Chinese.
                if (hasChinese(text) && text != QStringLiteral("中文"))
                    found << QStringLiteral("%1 \"%2\"")
                                 .arg(i->objectName().isEmpty()
                                          ? QString::fromLatin1(i->metaObject()->className())
                                          : i->objectName(),
                                      text.simplified());
            }
            // The failures of this one call, for the caller to prefix with the page or dialog
            // name.
            return found;
        };
        // Its showOtherPage brings the log-in page and the navigation bar forward.
        QQuickItem *mainForm = item("mainForm");
        // Its showNavigationPage opens each page by index.
        QQuickItem *navigateBar = item("navigateBar");
        // Both are needed before any page can be shown.
        QVERIFY(mainForm && navigateBar);

        // A page to open by name, and how to reach it.
        struct Page
        {
            // The page's objectName.
            const char *name;
            // The index passed to navigateBar's showNavigationPage.
            int navigation; // -1: the log-in page
        };
        // Visited in this order; each page is scanned while it is in front.
        const Page pages[] = {
            {"homePage", -1},        {"roomStatusPage", 0},         {"messagerPage", 1},
            {"debugMonitorPage", 2}, {"areaAdministrationPage", 3}, {"houseTypeManagementPage", 4}};
        // every dialog, shown over the page it belongs to
        const char *dialogs[]
            = {"dlgQuestionBox",    "dlgCombo",         "dlgRoomStatus", "dlgCopyrightpayment",
               "dlgModifyRoomName", "dlgModifyMessage", "dlgTuner",      "comboLanguge",
               "dlgRoomScreen",     "dlgRoomEdit",      "dlgModifyArea", "dlgRoomDataEdit",
               "dlgSetRoomStatus"};
        // Each entry is "page or dialog: item "text"".
        QStringList failures;
        // Opens each page in turn and scans the window.
        for (const Page &page : pages) {
            // Looked up by objectName.
            QQuickItem *pageItem = item(page.name);
            // Fails, naming the page, if it is not found.
            QVERIFY2(pageItem, page.name);
            // The log-in page is shown by mainForm directly.
            if (page.navigation < 0) {
                QMetaObject::invokeMethod(
                    mainForm, "showOtherPage",
                    Q_ARG(QVariant, QVariant::fromValue<QObject *>(pageItem)));
            } else {
                // The other pages sit behind the navigation bar, so the bar is brought forward
                // first, but only when it is not already visible.
                if (!navigateBar->isVisible())
                    QMetaObject::invokeMethod(
                        mainForm, "showOtherPage",
                        Q_ARG(QVariant, QVariant::fromValue<QObject *>(navigateBar)));
                // Opens the page by its index in the navigation bar.
                QMetaObject::invokeMethod(
                    navigateBar, "showNavigationPage", Q_ARG(QVariant, page.navigation),
                    Q_ARG(QVariant, QVariant::fromValue<QObject *>(pageItem)));
            }
            // QTRY_COMPARE polls, up to its default timeout, until the page is fully faded in.
            QTRY_COMPARE(pageItem->opacity(), 1.0);
            // Without this wait, the items of the page being left would still be visible and would
            // be counted under this page's name.
            QTest::qWait(250); // the page left fades out
            // Each failure is prefixed with the page's name.
            for (const QString &text : chineseShown())
                failures << QStringLiteral("%1: %2").arg(QLatin1String(page.name), text);
        }
        // the dialogs over the room status board
        QMetaObject::invokeMethod(
            navigateBar, "showNavigationPage", Q_ARG(QVariant, 0),
            Q_ARG(QVariant, QVariant::fromValue<QObject *>(item("roomStatusPage"))));
        // Each dialog is shown, scanned and hidden before the next, so no two dialogs are ever
        // scanned together.
        for (const char *name : dialogs) {
            // Looked up by objectName.
            QQuickItem *dialog = item(name);
            // Fails, naming the dialog, if it is not found.
            QVERIFY2(dialog, name);
            // Each dialog is opened through its own show method.
            QMetaObject::invokeMethod(dialog, "show");
            // Scanned only once the dialog is fully faded in.
            QTRY_COMPARE(dialog->opacity(), 1.0);
            // Each failure is prefixed with the dialog's name.
            for (const QString &text : chineseShown())
                failures << QStringLiteral("%1: %2").arg(QLatin1String(name), text);
            // Closed through its own hide method.
            QMetaObject::invokeMethod(dialog, "hide");
            // Waits until the dialog is hidden before the next one opens.
            QTRY_VERIFY(!dialog->isVisible());
        }
        // Back to Chinese before the final checks.
        CMainApp::instance()->messager()->switchLanguage(QStringLiteral("ZH"));
        // Logs how many non-empty visible texts all the scans looked at.
        qInfo("%d visible texts looked at", textsSeen);
        // Requires more than 200 texts, so a scan that found next to nothing cannot pass.
        QVERIFY(textsSeen > 200);
        // Identical entries are reported once, for example several unnamed items of one class
        // showing the same text on one page.
        failures.removeDuplicates();
        // Lists every page and dialog item that showed Chinese, one per line.
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n"))));
    }
};

KORVELLA_APP_TEST_MAIN(TstTranslation)
#include "tst_translation.moc"
