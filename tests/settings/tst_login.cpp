#include "cconfigfile.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "logindigest.h"
#include "testsupport.h"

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
    void digestForm_data();
    void digestForm();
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

// Stored values that look like a digest but are not well formed count as
// plain passwords: they match only their own text.
void TestLogin::digestForm_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("too many rounds") << QStringLiteral("pbkdf2-sha256$999999999$c2FsdA==$a2V5a2V5");
    QTest::newRow("no rounds") << QStringLiteral("pbkdf2-sha256$0$c2FsdA==$a2V5a2V5");
    QTest::newRow("bad base64") << QStringLiteral("pbkdf2-sha256$10$c2F*sdA==$a2V5a2V5");
    QTest::newRow("missing part") << QStringLiteral("pbkdf2-sha256$10$c2FsdA==");
    QTest::newRow("other scheme") << QStringLiteral("md5$10$c2FsdA==$a2V5a2V5");
}

void TestLogin::digestForm()
{
    QFETCH(QString, stored);
    QVERIFY(!logindigest::isDigest(stored));
    QVERIFY(logindigest::matches(stored, stored));
    QVERIFY(!logindigest::matches(stored, "90586217"));
    const QString good = logindigest::makeDigest("x", 1000);
    QVERIFY(logindigest::isDigest(good));
    QVERIFY(logindigest::matches(good, "x"));
    QVERIFY(!logindigest::matches(good, good));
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
