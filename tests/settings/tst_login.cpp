#include "cconfigfile.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "logindigest.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

QString storedPassword()
{
    CConfigFile file("korvella.conf", "korvellaConfig");
    QString value;
    if (!file.getString("loginPassword", value))
        return QStringLiteral("<none>");
    return value;
}

// Runs korvella-passwd in the current directory with input on stdin.
int runTool(const QByteArray &input, QByteArray *errors = nullptr)
{
    QProcess tool;
    tool.setProgram(QString::fromLocal8Bit(qgetenv("KORVELLA_BINARY_DIR"))
                    + QStringLiteral("/tools/passwd/korvella-passwd"));
    tool.setWorkingDirectory(QDir::currentPath());
    tool.start();
    if (!tool.waitForStarted())
        return -1;
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(30000))
        return -1;
    if (errors)
        *errors = tool.readAllStandardError();
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT
private slots:
    void defaultWithoutTheKey();
    void toolStoresADigest();
    void plainValueIsUpgraded();
    void toolBesideRunningManager();
    void malformedDigest_data();
    void malformedDigest();
    void plainValues_data();
    void plainValues();
    void roundsBound();
    void checkOffTheWindowThread_data();
    void checkOffTheWindowThread();
};

void TestLogin::defaultWithoutTheKey()
{
    // The application's own file: nothing in it yet.
    CMessager messager;
    QVERIFY(messager.checkLoginPassword("90586217"));
    QVERIFY(!messager.checkLoginPassword("90586218"));
    QVERIFY(!messager.checkLoginPassword(""));
    QCOMPARE(storedPassword(), QStringLiteral("<none>"));
}

void TestLogin::toolStoresADigest()
{
    testsupport::TempWorkDir dir;
    dir.writeFile("config/korvella.conf", R"({"korvellaConfig":{"baudRate":"4800"}})");
    const QString password = QStringLiteral("front-desk 7");
    QByteArray errors;
    QCOMPARE(runTool(password.toUtf8() + "\n", &errors), 0);
    QVERIFY2(errors.contains("password stored"), errors.constData());

    const QString stored = storedPassword();
    QVERIFY(logindigest::isDigest(stored));
    QVERIFY(stored.startsWith(QStringLiteral("pbkdf2-sha256$")));
    QVERIFY(!stored.contains(QStringLiteral("front-desk")));
    CConfigFile config("korvella.conf", "korvellaConfig");
    QString other;
    QVERIFY(config.getString("baudRate", other));
    QCOMPARE(other, QStringLiteral("4800"));
    QVERIFY(logindigest::checkPassword(config, password));
    QVERIFY(!logindigest::checkPassword(config, "90586217"));
    QVERIFY(!logindigest::checkPassword(config, password + " "));
    QCOMPARE(storedPassword(), stored); // a digest is never rewritten

    // A second run salts afresh; empty input is refused and changes nothing.
    QCOMPARE(runTool(password.toUtf8() + "\r\n"), 0);
    const QString again = storedPassword();
    QVERIFY(again != stored);
    QVERIFY(logindigest::matches(again, password));
    QVERIFY(runTool("\n") != 0);
    QVERIFY(runTool("") != 0);
    QCOMPARE(storedPassword(), again);
}

void TestLogin::plainValueIsUpgraded()
{
    testsupport::TempWorkDir dir;
    dir.writeFile("config/korvella.conf", R"({"korvellaConfig":{"loginPassword":"open-1234"}})");
    {
        CConfigFile config("korvella.conf", "korvellaConfig");
        QVERIFY(!logindigest::checkPassword(config, "90586217"));
        QVERIFY(!logindigest::checkPassword(config, "open-123"));
    }
    QCOMPARE(storedPassword(), QStringLiteral("open-1234")); // failures write nothing
    {
        CConfigFile config("korvella.conf", "korvellaConfig");
        QVERIFY(logindigest::checkPassword(config, "open-1234"));
    }
    const QString stored = storedPassword();
    QVERIFY(logindigest::isDigest(stored));
    QVERIFY(!stored.contains(QStringLiteral("open-")));
    CConfigFile config("korvella.conf", "korvellaConfig");
    QVERIFY(logindigest::checkPassword(config, "open-1234"));
    QVERIFY(!logindigest::checkPassword(config, "90586217"));
    QCOMPARE(storedPassword(), stored);
}

// korvella-passwd run while the program is up: the new password counts at
// the next log-in, and the program's own saves keep it.
void TestLogin::toolBesideRunningManager()
{
    testsupport::TempWorkDir dir;
    dir.writeFile("config/korvella.conf", R"({"korvellaConfig":{"copyrightPayment":"0"}})");
    CConfigFile config("korvella.conf", "korvellaConfig"); // the program's store
    QVERIFY(logindigest::checkPassword(config, "90586217"));
    QCOMPARE(runTool("night shift\n"), 0);
    QVERIFY(!logindigest::checkPassword(config, "90586217"));
    QVERIFY(logindigest::checkPassword(config, "night shift"));
    config.setString("copyrightPayment", QStringLiteral("1"));
    QVERIFY(config.save());
    QVERIFY(logindigest::matches(storedPassword(), "night shift"));

    // Its save comes after the tool's without reading in between.
    QCOMPARE(runTool("day shift\n"), 0);
    config.setString("copyrightPayment", QStringLiteral("0"));
    QVERIFY(config.save());
    QVERIFY(logindigest::matches(storedPassword(), "day shift"));
    QVERIFY(logindigest::checkPassword(config, "day shift"));
}

// Values in digest form that this program cannot check log nobody in: not
// with their own text, not with the factory password, not with the password
// a well-formed digest would have held.
void TestLogin::malformedDigest_data()
{
    QTest::addColumn<QString>("stored");
    const QString good = logindigest::makeDigest("x", 1000);
    const QStringList parts = good.split(QLatin1Char('$'));
    const QString salt = parts.at(2);
    const QString key = parts.at(3);
    auto digest
        = [&](const QString &scheme, const QString &rounds, const QString &s, const QString &k) {
              return QStringList {scheme, rounds, s, k}.join('$');
          };
    QTest::newRow("unknown scheme") << digest("md5", "1000", salt, key);
    QTest::newRow("scheme in capitals") << digest("PBKDF2-SHA256", "1000", salt, key);
    QTest::newRow("crypt style") << QStringLiteral("$6$c2FsdA$a2V5a2V5");
    QTest::newRow("too many rounds") << digest("pbkdf2-sha256", "999999999", salt, key);
    QTest::newRow("millions of rounds") << digest("pbkdf2-sha256", "4000000", salt, key);
    QTest::newRow("one round above the most")
        << digest("pbkdf2-sha256", QString::number(logindigest::maxIterations + 1), salt, key);
    QTest::newRow("rounds overflow") << digest("pbkdf2-sha256", "99999999999999999999", salt, key);
    QTest::newRow("too few rounds") << digest("pbkdf2-sha256", "999", salt, key);
    QTest::newRow("no rounds") << digest("pbkdf2-sha256", "0", salt, key);
    QTest::newRow("negative rounds") << digest("pbkdf2-sha256", "-1000", salt, key);
    QTest::newRow("rounds not a number") << digest("pbkdf2-sha256", "1e3", salt, key);
    QTest::newRow("bad base64 salt") << digest("pbkdf2-sha256", "1000", "c2F*sdA==", key);
    QTest::newRow("bad base64 key") << digest("pbkdf2-sha256", "1000", salt, key + "!");
    QTest::newRow("empty salt") << digest("pbkdf2-sha256", "1000", "", key);
    QTest::newRow("empty key") << digest("pbkdf2-sha256", "1000", salt, "");
    QTest::newRow("missing part") << QStringList {"pbkdf2-sha256", "1000", salt}.join('$');
    QTest::newRow("extra part") << good + QStringLiteral("$x");
    QTest::newRow("scheme only") << QStringLiteral("pbkdf2-sha256$");
}

void TestLogin::malformedDigest()
{
    QFETCH(QString, stored);
    QVERIFY(logindigest::hasDigestForm(stored));
    QVERIFY(!logindigest::isDigest(stored));
    for (const QString &typed :
         {stored, QStringLiteral("90586217"), QStringLiteral("x"), QString()})
        QVERIFY2(!logindigest::matches(stored, typed), qPrintable(typed));

    // Through the log-in check on a stored file: refused, and the value is
    // left as it is for the administrator to see.
    testsupport::TempWorkDir dir;
    QJsonObject inner {{"loginPassword", stored}};
    dir.writeFile("config/korvella.conf",
                  QJsonDocument(QJsonObject {{"korvellaConfig", inner}}).toJson());
    CConfigFile config("korvella.conf", "korvellaConfig");
    QVERIFY(!logindigest::checkPassword(config, stored));
    QVERIFY(!logindigest::checkPassword(config, "90586217"));
    QCOMPARE(storedPassword(), stored);
}

// Values without the digest form are the plain passwords an administrator
// typed, "$" signs included.
void TestLogin::plainValues_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("digits") << QStringLiteral("12345678");
    QTest::newRow("dollars inside") << QStringLiteral("pa$$word");
    QTest::newRow("one dollar") << QStringLiteral("price$5");
    QTest::newRow("trailing dollar") << QStringLiteral("cash$");
    QTest::newRow("dollars first") << QStringLiteral("$$cash$");
}

void TestLogin::plainValues()
{
    QFETCH(QString, stored);
    QVERIFY(!logindigest::hasDigestForm(stored));
    QVERIFY(logindigest::matches(stored, stored));
    QVERIFY(!logindigest::matches(stored, "90586217"));
    QVERIFY(!logindigest::matches(stored, stored + " "));
    const QString good = logindigest::makeDigest("x", 1000);
    QVERIFY(logindigest::isDigest(good));
    QVERIFY(logindigest::hasDigestForm(good));
    QVERIFY(logindigest::matches(good, "x"));
    QVERIFY(!logindigest::matches(good, good));
}

// The most rounds allowed keep a check short and lie above what the tool
// writes; a digest of exactly that many still logs in.
void TestLogin::roundsBound()
{
    QVERIFY(logindigest::maxIterations >= 2 * logindigest::defaultIterations);
    QVERIFY(logindigest::maxIterations <= 300000);
    const QString most = logindigest::makeDigest("night", logindigest::maxIterations);
    QVERIFY(logindigest::isDigest(most));
    QVERIFY(logindigest::matches(most, "night"));
    QVERIFY(!logindigest::matches(most, "day"));
}

// The log-in page's check: started, it answers later through
// loginChecked, the window's thread free meanwhile; a second start while one
// runs is ignored; a plain password is still replaced by its digest after a
// success, and a failure writes nothing.
void TestLogin::checkOffTheWindowThread_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    const QString digest = logindigest::makeDigest("late shift");
    QTest::newRow("digest, right") << digest << "late shift" << true;
    QTest::newRow("digest, wrong") << digest << "early shift" << false;
    QTest::newRow("plain, right") << "open-1234"
                                  << "open-1234" << true;
    QTest::newRow("plain, wrong") << "open-1234"
                                  << "open-123" << false;
    QTest::newRow("too many rounds") << logindigest::makeDigest("x", 1000).replace(
        QStringLiteral("$1000$"), QStringLiteral("$4000000$"))
                                     << "x" << false;
}

void TestLogin::checkOffTheWindowThread()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    // the application's own file (the working directory main() made)
    QDir().mkpath(QStringLiteral("config"));
    QFile file(QStringLiteral("config/korvella.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QJsonObject inner {{"loginPassword", stored}};
    QVERIFY(file.write(QJsonDocument(QJsonObject {{"korvellaConfig", inner}}).toJson()) > 0);
    file.close();
    CMessager &messager = *CMainApp::instance()->messager();
    QSignalSpy answers(&messager, &CMessager::loginChecked);
    messager.startLoginCheck(typed);
    messager.startLoginCheck(typed); // ignored: the first is under way
    QCOMPARE(answers.count(), 0); // not on this thread
    QVERIFY(answers.wait(10000));
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.first().first().toBool(), ok);
    QTest::qWait(50);
    QCOMPARE(answers.count(), 1);
    const QString after = storedPassword();
    if (ok && !logindigest::hasDigestForm(stored)) {
        QVERIFY(logindigest::isDigest(after));
        QVERIFY(logindigest::matches(after, typed));
    } else {
        QCOMPARE(after, stored);
    }
}

int main(int argc, char **argv)
{
    testsupport::TempWorkDir workDir;
    int appArgc = 1;
    CMainApp app(appArgc, argv);
    TestLogin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_login.moc"
