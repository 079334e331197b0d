// The JSON configuration store on real files in a temporary directory.
#include "cconfigfile.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <cstdio>

using testsupport::TempWorkDir;

class TstConfigFile : public QObject
{
    Q_OBJECT

private:
    static QJsonObject fileObject(const TempWorkDir &dir, const char *name)
    {
        return QJsonDocument::fromJson(
                   dir.readFile(QStringLiteral("config/") + QLatin1String(name)))
            .object();
    }

private slots:
    void missingFileReadsDefaults()
    {
        TempWorkDir dir;
        CConfigFile store("korvella.conf", "korvellaConfig");
        int n = 0;
        QVERIFY(!store.getInt("anything", n, 7));
        QCOMPARE(n, 7);
        QString s;
        QVERIFY(!store.getString("x", s, QStringLiteral("d")));
        QCOMPARE(s, QStringLiteral("d"));
        QJsonArray a {1};
        QVERIFY(!store.getArray("x", a));
        QVERIFY(a.isEmpty());
        QVERIFY(!store.save());
        QVERIFY(!QFile::exists(dir.configDir() + "korvella.conf"));
        QCOMPARE(store.directory(), QDir::currentPath() + "/config/");
    }

    void keyNormalisation_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<bool>("found");
        QTest::newRow("leading slash, trailing blank")
            << QByteArray("/msg/count ") << QByteArray("msg/count") << true;
        QTest::newRow("read does not normalise")
            << QByteArray("/msg/count ") << QByteArray("/msg/count") << false;
        QTest::newRow("many leading") << QByteArray(" // a/b/ /") << QByteArray("a/b") << true;
        QTest::newRow("doubled inner slash kept")
            << QByteArray("a//b") << QByteArray("a//b") << true;
        QTest::newRow("only slashes and blanks ignored")
            << QByteArray(" / / ") << QByteArray("") << false;
    }
    void keyNormalisation()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, read);
        QFETCH(bool, found);
        TempWorkDir dir;
        CConfigFile store("t.conf", "");
        store.setString(written.constData(), QStringLiteral("v"));
        QString out;
        QCOMPARE(store.getString(read.constData(), out), found);
        if (!found && read.isEmpty())
            QVERIFY(!store.save()); // nothing was written at all
    }

    void dirtyFlagRules()
    {
        TempWorkDir dir;
        CConfigFile store("t.conf", "root");
        store.setString("a", QStringLiteral("1"));
        QVERIFY(store.save());
        QVERIFY(!store.save());
        store.setString("a", QStringLiteral("1")); // same value: stays clean
        QVERIFY(!store.save());
        store.setInt("a", 1); // "1" again
        QVERIFY(!store.save());
        store.setArray("arr", QJsonArray {1, 2});
        QVERIFY(store.save());
        store.setArray("arr", QJsonArray {1, 2}); // arrays always mark dirty
        QVERIFY(store.save());
        store.setArray("a", QJsonArray {}); // type change
        QVERIFY(store.save());
        store.setString("a", QStringLiteral("1"));
        QVERIFY(store.save());
    }

    void typedReads_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<uint>("asUInt");
        QTest::newRow("minus five") << QStringLiteral("-5") << -5 << 0u;
        QTest::newRow("not a number") << QStringLiteral("abc") << 0 << 0u;
        QTest::newRow("big unsigned") << QStringLiteral("4000000000") << 0 << 4000000000u;
        QTest::newRow("plain") << QStringLiteral("9600") << 9600 << 9600u;
    }
    void typedReads()
    {
        QFETCH(QString, stored);
        QFETCH(int, asInt);
        QFETCH(uint, asUInt);
        TempWorkDir dir;
        CConfigFile store("t.conf", "");
        store.setString("k", stored);
        int i = 99;
        unsigned u = 99;
        QVERIFY(store.getInt("k", i, 7));
        QVERIFY(store.getUInt("k", u, 7));
        QCOMPARE(i, asInt);
        QCOMPARE(u, asUInt);
        store.setInt("n", -5);
        QString s;
        QVERIFY(store.getString("n", s));
        QCOMPARE(s, QStringLiteral("-5"));
        QJsonArray a;
        QVERIFY(!store.getArray("k", a)); // wrong type reads as missing
    }

    void loadKeepsOnlyStringsAndArrays()
    {
        TempWorkDir dir;
        dir.writeFile(
            "config/t.conf",
            R"({"root":{"s":"x","b":true,"n":5,"z":null,"o":{"p":"q","e":{}},"a":[1,"two",{"k":3}]},"other":"y"})");
        {
            CConfigFile store("t.conf", "root");
            QString s;
            QVERIFY(store.getString("s", s));
            QCOMPARE(s, QStringLiteral("x"));
            QVERIFY(store.getString("o/p", s));
            QCOMPARE(s, QStringLiteral("q"));
            QVERIFY(!store.getString("b", s));
            QVERIFY(!store.getString("n", s));
            QJsonArray a;
            QVERIFY(store.getArray("a", a));
            QCOMPARE(a, (QJsonArray {1, QStringLiteral("two"), QJsonObject {{"k", 3}}}));
            store.setString("s", QStringLiteral("changed"));
            QVERIFY(store.save());
        }
        const QJsonObject top = fileObject(dir, "t.conf");
        QCOMPARE(top.keys(), QStringList {"root"}); // "other" is gone with the rewrite
        const QJsonObject root = top.value("root").toObject();
        QCOMPARE(root.keys(), (QStringList {"a", "o", "s"}));
        QCOMPARE(root.value("o").toObject().keys(), QStringList {"p"});
    }

    void emptyRootKeyAndEmptyMemberName()
    {
        TempWorkDir dir;
        dir.writeFile("config/a.conf", R"({"":{"x":{"y":"1"}}})");
        dir.writeFile("config/b.conf", R"({"x":{"y":"1"}})");
        CConfigFile a("a.conf", "");
        CConfigFile b("b.conf", nullptr);
        QString va, vb;
        QVERIFY(a.getString("x/y", va));
        QVERIFY(b.getString("x/y", vb));
        QCOMPARE(va, vb);
    }

    void saveShapeIndentedObjectWins()
    {
        TempWorkDir dir; // also: the config directory does not exist yet
        {
            CConfigFile store("t.conf", "root");
            store.setString("a/b/c", QStringLiteral("中文"));
            store.setArray("a/d", QJsonArray {1, 2});
            store.setString("x", QStringLiteral("leaf"));
            store.setString("x/y", QStringLiteral("deeper"));
            QVERIFY(store.save());
        }
        const QByteArray bytes = dir.readFile("config/t.conf");
        QVERIFY(bytes.contains("\n    \"root\": {\n        \"a\": {")); // four spaces per level
        QVERIFY(bytes.contains("中文")); // not escaped
        const QJsonObject root = QJsonDocument::fromJson(bytes).object().value("root").toObject();
        QCOMPARE(root.value("a").toObject().value("b").toObject().value("c").toString(),
                 QStringLiteral("中文"));
        QCOMPARE(root.value("a").toObject().value("d").toArray(), (QJsonArray {1, 2}));
        QCOMPARE(root.value("x").toObject().value("y").toString(), QStringLiteral("deeper"));
        // and it reads back the same way
        CConfigFile again("t.conf", "root");
        QString s;
        QVERIFY(again.getString("a/b/c", s));
        QCOMPARE(s, QStringLiteral("中文"));
    }

    void unreadableFileIsKeptBeforeReplacing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("broken JSON") << QByteArray("{\"root\": {\"a\": \"1\",");
        QTest::newRow("top-level array") << QByteArray("[1,2,3]");
        QTest::newRow("over 2 MiB")
            << (QByteArray("{\"root\":{\"a\":\"") + QByteArray(2 * 1024 * 1024, 'x') + "\"}}");
    }
    void unreadableFileIsKeptBeforeReplacing()
    {
        QFETCH(QByteArray, content);
        TempWorkDir dir;
        dir.writeFile("config/t.conf", content);
        CConfigFile store("t.conf", "root");
        QString s;
        QVERIFY(!store.getString("a", s)); // starts empty
        store.setString("b", QStringLiteral("2"));
        QVERIFY(store.save());
        QCOMPARE(dir.readFile("config/t.conf.unreadable"), content);
        QCOMPARE(fileObject(dir, "t.conf").value("root").toObject().value("b").toString(),
                 QStringLiteral("2"));
    }

    void leftoversOfCutSavesAreRemoved()
    {
        TempWorkDir dir;
        dir.writeFile("config/t.conf", R"({"root":{"a":"1"}})");
        dir.writeFile("config/t.conf.Ab12Xy", "{\"root\": {\"a\": \"2");
        dir.writeFile("config/t.conf.unreadable", "kept");
        dir.writeFile("config/other.conf.Ab12Xy", "not ours");
        CConfigFile store("t.conf", "root");
        QString a;
        QVERIFY(store.getString("a", a));
        QCOMPARE(a, QStringLiteral("1"));
        QVERIFY(!QFile::exists(dir.configDir() + "t.conf.Ab12Xy"));
        QVERIFY(QFile::exists(dir.configDir() + "t.conf.unreadable"));
        QVERIFY(QFile::exists(dir.configDir() + "other.conf.Ab12Xy"));
    }

    void killedDuringSavesLeavesAWholeFile()
    {
        // A child process saves large settings over and over; it is killed
        // at random moments. The file must always be whole: the state before
        // or after one of the saves.
        TempWorkDir dir;
        for (int round = 0; round < 15; ++round) {
            QProcess child;
            child.setProgram(QCoreApplication::applicationFilePath());
            child.setArguments({QStringLiteral("-child-save")});
            child.setWorkingDirectory(dir.path());
            child.start();
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForReadyRead(10000)); // first save done
            QThread::usleep(QRandomGenerator::global()->bounded(20000));
            child.kill();
            child.waitForFinished();
            const QJsonObject root = fileObject(dir, "t.conf").value("root").toObject();
            const QString v = root.value("v").toString();
            QVERIFY2(v.size() == 200000 && (v.count('a') == v.size() || v.count('b') == v.size()),
                     "the file must hold one complete save");
        }
    }
};

// Child mode for killedDuringSavesLeavesAWholeFile.
static int childSave()
{
    CConfigFile store("t.conf", "root");
    for (int i = 0;; ++i) {
        store.setString("v", QString(200000, i % 2 ? QLatin1Char('a') : QLatin1Char('b')));
        store.save();
        if (i == 0) {
            std::fputs("saved\n", stdout);
            std::fflush(stdout);
        }
    }
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "-child-save") == 0) {
        QCoreApplication app(argc, argv);
        return childSave();
    }
    QCoreApplication app(argc, argv);
    TstConfigFile t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_configfile.moc"
