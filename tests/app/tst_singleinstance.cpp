// Only one copy of the program runs; a crashed copy does not lock it out.
#include "testsupport.h"

#include <QProcess>
#include <QtTest>

class TstSingleInstance : public QObject
{
    Q_OBJECT

    static QString binary()
    {
        return QString::fromLocal8Bit(qgetenv("KORVELLA_BINARY_DIR")) + QStringLiteral("/korvella");
    }

    void startCopy(QProcess &p, const testsupport::TempWorkDir &dir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.setProgram(binary());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start();
        QVERIFY(p.waitForStarted());
    }

private slots:
    void secondCopyLeavesAndCrashedCopyDoesNotBlock()
    {
        if (!QFile::exists(binary()))
            QFAIL("the program is not built");
        testsupport::TempWorkDir dir;
        QProcess first;
        startCopy(first, dir);
        QVERIFY(!first.waitForFinished(1500)); // still running

        QProcess second;
        startCopy(second, dir);
        QVERIFY(second.waitForFinished(3000)); // leaves at once
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        first.kill(); // SIGKILL: no clean-up of any kind
        QVERIFY(first.waitForFinished(3000));

        QProcess third;
        startCopy(third, dir);
        QVERIFY2(!third.waitForFinished(1500), "a new copy must start after a crash");
        third.terminate();
        if (!third.waitForFinished(3000)) {
            third.kill();
            third.waitForFinished();
        }
    }
};

QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_singleinstance.moc"
