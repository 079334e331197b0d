// The JSON configuration store on real files in a temporary directory.
#include "cconfigfile.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QtTest>
#include <cstdio>
#include <sys/stat.h>

using testsupport::TempWorkDir;

class TstConfigFile : public QObject
{
    Q_OBJECT

private:
    // Parses config/<name> in the temporary directory; a file that is missing or not a JSON object
    // gives an empty object.
    static QJsonObject fileObject(const TempWorkDir &dir, const char *name)
    {
        return QJsonDocument::fromJson(
                   dir.readFile(QStringLiteral("config/") + QLatin1String(name)))
            .object();
    }

private slots:
    // With no file, every getter returns false and yields its default, and save has nothing to
    // write, so no file is created.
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
        // Starting non-empty shows that getArray clears the array rather than leaving it as it
        // was.
        QJsonArray a {1};
        QVERIFY(!store.getArray("x", a));
        QVERIFY(a.isEmpty());
        QVERIFY(!store.save());
        QVERIFY(!QFile::exists(dir.configDir() + "korvella.conf"));
        QCOMPARE(store.directory(), QDir::currentPath() + "/config/");
    }

    // Writes strip leading and trailing slashes and blanks, so " // a/b/ /" becomes "a/b", but
    // inner doubled slashes stay; reads use the key as given; a key that strips to nothing is not
    // stored.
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
        // Only the row whose key strips to nothing reaches this check: save returns false because
        // the set changed nothing.
        if (!found && read.isEmpty())
            QVERIFY(!store.save()); // nothing was written at all
    }

    // save returns true only when something changed since the last save: equal strings, even from
    // setInt, leave the store clean, while any setArray, or a change of a key's value type, marks
    // it dirty.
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

    // Values are held as strings; integer reads return true whenever the key exists, but text that
    // does not fit the type yields 0 rather than the default 7, as "-5" for unsigned and
    // "4000000000" for int show.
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
        // The reverse direction: setInt stores the decimal text, which reads back as a string.
        store.setInt("n", -5);
        QString s;
        QVERIFY(store.getString("n", s));
        QCOMPARE(s, QStringLiteral("-5"));
        QJsonArray a;
        QVERIFY(!store.getArray("k", a)); // wrong type reads as missing
    }

    // On load, booleans, numbers and nulls are dropped; nested objects keep their string and array
    // members, and an empty one like "e" disappears, while the array keeps its numbers and object
    // as they were.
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
        // The save rewrites the whole file from the store, so top-level members beside the root
        // key are lost.
        const QJsonObject top = fileObject(dir, "t.conf");
        QCOMPARE(top.keys(), QStringList {"root"}); // "other" is gone with the rewrite
        const QJsonObject root = top.value("root").toObject();
        // QJsonObject keys come back sorted, hence this order.
        QCOMPARE(root.keys(), (QStringList {"a", "o", "s"}));
        QCOMPARE(root.value("o").toObject().keys(), QStringList {"p"});
    }

    // Both stores find x/y with the same value: one in a file whose values sit under an empty
    // member name, the other in a file with no enclosing root member.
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

    // Setting "x/y" after "x" replaces the string leaf with an object holding "y", and members of
    // different types ("a/b/c" a string, "a/d" an array) share one parent object.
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

    // Three inputs the store cannot use: a parse error, a top level that is not an object, and a
    // file above the 2 MiB limit.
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
        // The first save copies the old bytes to "t.conf.unreadable" and then writes a file
        // holding only this store's key.
        store.setString("b", QStringLiteral("2"));
        QVERIFY(store.save());
        QCOMPARE(dir.readFile("config/t.conf.unreadable"), content);
        QCOMPARE(fileObject(dir, "t.conf").value("root").toObject().value("b").toString(),
                 QStringLiteral("2"));
    }

    // damaged() reports the problem right after construction, and the copy is made then, not at
    // the first save.
    void damagedFileIsToldAndKeptAtOnce()
    {
        TempWorkDir dir;
        dir.writeFile("config/t.conf", "{\"root\": ");
        // Widening the original to 0644 shows that the copy's 0600 is set by the store, not
        // inherited.
        QVERIFY(::chmod(QFile::encodeName(dir.configDir() + "t.conf").constData(), 0644) == 0);
        CConfigFile store("t.conf", "root");
        QVERIFY(store.damaged());
        // Kept before anything is written, readable by the owner alone.
        QCOMPARE(dir.readFile("config/t.conf.unreadable"), QByteArray("{\"root\": "));
        struct stat st
        {
        };
        QVERIFY(::stat(QFile::encodeName(dir.configDir() + "t.conf.unreadable").constData(), &st)
                == 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        int calls = 0;
        store.addChangeListener([&] { ++calls; });
        // With the disk unchanged, refresh returns false and damaged() stays set; the successful
        // save below then clears it and notifies the listener exactly once.
        QVERIFY(!store.refresh()); // nothing changed on disk
        QVERIFY(store.damaged());
        store.setString("a", QStringLiteral("1"));
        QVERIFY(store.save());
        QVERIFY(!store.damaged());
        QCOMPARE(calls, 1);
        QCOMPARE(fileObject(dir, "t.conf").value("root").toObject(),
                 QJsonObject({{"a", QStringLiteral("1")}}));
    }

    // The file and the directory are the owner's alone after the first save.
    void ownerOnly_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<int>("mode");
        QTest::newRow("new file and directory") << false << 0;
        QTest::newRow("existing 0644") << true << 0644;
        QTest::newRow("existing 0666") << true << 0666;
        QTest::newRow("existing 0600") << true << 0600;
    }
    // Whatever the starting mode, save leaves the file at 0600, and a config directory that the
    // store creates gets 0700.
    void ownerOnly()
    {
        QFETCH(bool, existing);
        QFETCH(int, mode);
        TempWorkDir dir;
        const QString path = dir.configDir() + "t.conf";
        if (existing) {
            dir.writeFile("config/t.conf", R"({"root":{"a":"1"}})");
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        }
        CConfigFile store("t.conf", "root");
        store.setString("b", QStringLiteral("2"));
        QVERIFY(store.save());
        struct stat st
        {
        };
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        if (!existing) {
            QVERIFY(::stat(QFile::encodeName(dir.configDir()).constData(), &st) == 0);
            QCOMPARE(int(st.st_mode & 0777), 0700);
        }
        // A save on the tightened file keeps it so.
        store.setString("b", QStringLiteral("3"));
        QVERIFY(store.save());
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // Another writer changes the file between this store's read and its
    // save; the save keeps what the other wrote, with this store's own
    // changes on top.
    void mergeBeforeSave_data()
    {
        QTest::addColumn<QByteArray>("initial"); // inner object at start, "" for no file
        QTest::addColumn<QStringList>("ours"); // key=value set by this store
        QTest::addColumn<QByteArray>("theirs"); // the file the other writer leaves
        QTest::addColumn<bool>("replace"); // renamed over (true) or rewritten in place
        QTest::addColumn<QByteArray>("expected"); // inner object after the save

        // The rows cover additions on both sides, in-place hand edits, conflicting keys, deletions
        // on disk, nested keys, and a file that appears, vanishes or breaks between the read and
        // the save.
        QTest::newRow("other adds, we add") << QByteArray(R"({"a":"1"})") << QStringList {"b=2"}
                                            << QByteArray(R"({"a":"1","c":"3"})") << true
                                            << QByteArray(R"({"a":"1","b":"2","c":"3"})");
        QTest::newRow("hand edit in place")
            << QByteArray(R"({"a":"1"})") << QStringList {"b=2"} << QByteArray(R"({"a":"9"})")
            << false << QByteArray(R"({"a":"9","b":"2"})");
        QTest::newRow("same key on both sides: ours wins")
            << QByteArray(R"({"a":"1"})") << QStringList {"a=ours"}
            << QByteArray(R"({"a":"theirs","z":"x"})") << true
            << QByteArray(R"({"a":"ours","z":"x"})");
        QTest::newRow("removed on disk stays removed")
            << QByteArray(R"({"a":"1","b":"2"})") << QStringList {"c=3"}
            << QByteArray(R"({"b":"2"})") << true << QByteArray(R"({"b":"2","c":"3"})");
        QTest::newRow("removed on disk, set by us")
            << QByteArray(R"({"a":"1","b":"2"})") << QStringList {"a=5"}
            << QByteArray(R"({"b":"2"})") << true << QByteArray(R"({"a":"5","b":"2"})");
        QTest::newRow("nested keys merge")
            << QByteArray(R"({"korvella":{"language":"EN"},"msg":{"count":"1"}})")
            << QStringList {"msg/count=2"}
            << QByteArray(R"({"korvella":{"language":"ZH"},"msg":{"count":"1"}})") << true
            << QByteArray(R"({"korvella":{"language":"ZH"},"msg":{"count":"2"}})");
        QTest::newRow("file appears after start")
            << QByteArray() << QStringList {"b=2"} << QByteArray(R"({"a":"1"})") << true
            << QByteArray(R"({"a":"1","b":"2"})");
        // When the file is gone or unreadable at save time, there is nothing to merge and the
        // store writes its whole state.
        QTest::newRow("file deleted: our whole state")
            << QByteArray(R"({"a":"1"})") << QStringList {"b=2"} << QByteArray() << true
            << QByteArray(R"({"a":"1","b":"2"})");
        QTest::newRow("damaged by the other: our whole state")
            << QByteArray(R"({"a":"1"})") << QStringList {"b=2"}
            << QByteArray(R"({"a": "1", "c": )") << true << QByteArray(R"({"a":"1","b":"2"})");
        // Setting a to its loaded value 1 does not make it ours, so the other writer's 7 survives
        // while b=2 is added.
        QTest::newRow("unchanged value set again is not ours")
            << QByteArray(R"({"a":"1"})") << QStringList {"a=1", "b=2"}
            << QByteArray(R"({"a":"7"})") << true << QByteArray(R"({"a":"7","b":"2"})");
    }
    void mergeBeforeSave()
    {
        QFETCH(QByteArray, initial);
        QFETCH(QStringList, ours);
        QFETCH(QByteArray, theirs);
        QFETCH(bool, replace);
        QFETCH(QByteArray, expected);
        TempWorkDir dir;
        QDir().mkpath(dir.configDir());
        const QString path = dir.configDir() + "t.conf";
        // Builds the whole file from an inner object placed under "root".
        auto wrap = [](const QByteArray &inner) { return QByteArray(R"({"root":)") + inner + "}"; };
        if (!initial.isEmpty())
            dir.writeFile("config/t.conf", wrap(initial));
        CConfigFile store("t.conf", "root");
        for (const QString &kv : ours) {
            // Each entry is key=value with a single '='.
            const QStringList parts = kv.split('=');
            store.setString(parts.at(0).toUtf8().constData(), parts.at(1));
        }
        // An empty theirs deletes the file; replace writes a new file that is renamed over the
        // path, otherwise the same file is overwritten in place, so the store must notice both
        // kinds of outside change.
        if (theirs.isEmpty()) {
            QVERIFY(QFile::remove(path));
        } else if (replace) {
            QSaveFile other(path);
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write(wrap(theirs));
            QVERIFY(other.commit());
        } else {
            dir.writeFile("config/t.conf", wrap(theirs));
        }
        // save must merge in the outside change and still return true.
        QVERIFY(store.save());
        QCOMPARE(fileObject(dir, "t.conf").value("root").toObject(),
                 QJsonDocument::fromJson(expected).object());
        // What the store holds is what it wrote.
        const QJsonObject written = QJsonDocument::fromJson(expected).object();
        QString value;
        // Only top-level string members are checked; nested objects in the expected value are
        // skipped.
        for (auto it = written.begin(); it != written.end(); ++it) {
            if (it.value().isString()) {
                QVERIFY(store.getString(it.key().toUtf8().constData(), value));
                QCOMPARE(value, it.value().toString());
            }
        }
    }

    // Values read while running (password, switches, language) follow the
    // file once it is read again; this store's unsaved changes stay.
    void refreshTakesDiskValues()
    {
        TempWorkDir dir;
        dir.writeFile("config/t.conf", R"({"root":{"loginPassword":"a","copyrightPayment":"0"}})");
        CConfigFile store("t.conf", "root");
        int calls = 0;
        const int handle = store.addChangeListener([&] { ++calls; });
        // Nothing has changed on disk yet: refresh returns false and the listener stays silent.
        QVERIFY(!store.refresh());
        QCOMPARE(calls, 0);
        store.setString("serialPort", QStringLiteral("ttyS1")); // not saved yet
        dir.writeFile("config/t.conf", R"({"root":{"loginPassword":"b","copyrightPayment":"1"}})");
        // A disk change makes refresh return true and call the listener once, while the unsaved
        // serialPort survives the reload.
        QVERIFY(store.refresh());
        QCOMPARE(calls, 1);
        QString s;
        QVERIFY(store.getString("loginPassword", s));
        QCOMPARE(s, QStringLiteral("b"));
        int n = 0;
        QVERIFY(store.getInt("copyrightPayment", n));
        QCOMPARE(n, 1);
        QVERIFY(store.getString("serialPort", s));
        QCOMPARE(s, QStringLiteral("ttyS1"));
        QVERIFY(!store.refresh()); // read once per change
        store.removeChangeListener(handle);
        dir.writeFile("config/t.conf", R"({"root":{"loginPassword":"c"}})");
        QVERIFY(store.save());
        QCOMPARE(calls, 1);
        QCOMPARE(fileObject(dir, "t.conf").value("root").toObject(),
                 QJsonObject({{"loginPassword", "c"}, {"serialPort", "ttyS1"}}));
    }

    // Construction deletes stray "t.conf.<suffix>" files such as "t.conf.Ab12Xy", but keeps
    // "t.conf.unreadable" and leaves other files' leftovers alone.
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

    // A save on a full or nearly full disk leaves the good file as it was,
    // keeps the changes pending and says so; once there is room the next
    // save writes them.
    void fullDiskKeepsTheFileAndRetries_data()
    {
        QTest::addColumn<qint64>("free"); // bytes left free on the disk
        QTest::newRow("full") << qint64(0);
        QTest::newRow("nearly full") << qint64(20480);
    }
    void fullDiskKeepsTheFileAndRetries()
    {
        KORVELLA_ON_SMALL_DISK(QStringLiteral("512k"));
        QFETCH(qint64, free);
        TempWorkDir dir;
        {
            CConfigFile first("t.conf", "root");
            first.setString("a", QStringLiteral("1"));
            // The 40000-character value makes any rewrite larger than the 20480 bytes left free in
            // the nearly-full row.
            first.setString("big", QString(40000, QLatin1Char('x')));
            QVERIFY(first.save());
            QVERIFY(!first.savePending());
        }
        const QByteArray good = dir.readFile(QStringLiteral("config/t.conf"));
        QVERIFY(good.size() > 40000);

        CConfigFile store("t.conf", "root");
        int told = 0;
        store.addChangeListener([&] { ++told; });
        QVERIFY(testsupport::fillDisk(dir.path(), QStringLiteral("filler"), free));
        store.setString("a", QStringLiteral("2"));
        // A save that hits a full disk still returns true; the failure shows in saveProblem and
        // savePending, and the listener is told once.
        QVERIFY(store.save());
        QCOMPARE(store.saveProblem(), CConfigFile::SaveProblem::DiskFull);
        QVERIFY(store.savePending());
        QCOMPARE(told, 1);
        QCOMPARE(dir.readFile(QStringLiteral("config/t.conf")), good);
        // No partial temporary file is left behind; the only t.conf.* entry is the lock file.
        QCOMPARE(QDir(dir.configDir()).entryList({"t.conf.*"}, QDir::Files),
                 QStringList {"t.conf.lock"});
        // Tried again, still no room: the same.
        QVERIFY(store.save());
        QVERIFY(store.savePending());
        // A repeated failure with the same problem does not notify again.
        QCOMPARE(told, 1);
        QCOMPARE(dir.readFile(QStringLiteral("config/t.conf")), good);

        QVERIFY(QFile::remove(dir.path() + QStringLiteral("/filler")));
        // Once there is room, the pending change is written, the problem clears, and the listener
        // is told a second time.
        QVERIFY(store.save());
        QCOMPARE(store.saveProblem(), CConfigFile::SaveProblem::None);
        QVERIFY(!store.savePending());
        QCOMPARE(told, 2);
        const QJsonObject root = fileObject(dir, "t.conf").value("root").toObject();
        QCOMPARE(root.value("a").toString(), QStringLiteral("2"));
        QCOMPARE(root.value("big").toString().size(), 40000);
    }

    void killedDuringSavesLeavesAWholeFile()
    {
        // A child process saves large settings over and over; it is killed
        // at random moments. The file must always be whole: the state before
        // or after one of the saves.
        TempWorkDir dir;
        // Fifteen rounds, each with a fresh child started from this same test binary, with the
        // temporary directory as its working directory.
        for (int round = 0; round < 15; ++round) {
            QProcess child;
            child.setProgram(QCoreApplication::applicationFilePath());
            child.setArguments({QStringLiteral("-child-save")});
            child.setWorkingDirectory(dir.path());
            child.start();
            QVERIFY(child.waitForStarted());
            // The child prints one line after its first save, so a complete file exists before it
            // is killed.
            QVERIFY(child.waitForReadyRead(10000)); // first save done
            // A random delay below 20 ms lands the kill at varying points in later saves.
            QThread::usleep(QRandomGenerator::global()->bounded(20000));
            child.kill();
            child.waitForFinished();
            const QJsonObject root = fileObject(dir, "t.conf").value("root").toObject();
            const QString v = root.value("v").toString();
            // Each save writes 200000 copies of one letter, alternating between 'b' and 'a', so a
            // mix of letters or a different length means a torn file.
            QVERIFY2(v.size() == 200000 && (v.count('a') == v.size() || v.count('b') == v.size()),
                     "the file must hold one complete save");
        }
    }
};

// Child mode for killedDuringSavesLeavesAWholeFile.
static int childSave()
{
    CConfigFile store("t.conf", "root");
    // Loops until killed; even rounds write 'b' and odd rounds write 'a', starting with 'b'.
    for (int i = 0;; ++i) {
        store.setString("v", QString(200000, i % 2 ? QLatin1Char('a') : QLatin1Char('b')));
        // The result is ignored: every round changes the value, so each save has something to
        // write.
        store.save();
        if (i == 0) {
            std::fputs("saved\n", stdout);
            std::fflush(stdout);
        }
    }
}

int main(int argc, char **argv)
{
    // Child mode is chosen before QTest sees the arguments; the working directory set by the
    // parent makes this store use the temporary directory's config folder.
    if (argc > 1 && qstrcmp(argv[1], "-child-save") == 0) {
        QCoreApplication app(argc, argv);
        return childSave();
    }
    // Otherwise the test class runs as a normal QTest suite.
    QCoreApplication app(argc, argv);
    TstConfigFile t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_configfile.moc"
