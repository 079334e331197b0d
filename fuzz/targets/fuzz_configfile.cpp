// The configuration loader from arbitrary file contents, with a root key
// ("korvella.conf") and without one ("roomData.conf"), followed by reads, a
// write under a key taken from the input, a save and a reload.
//
// Checked beyond "no crash, no sanitizer report":
//  - a save always leaves a complete JSON object (holding the root key's
//    object when there is a root key);
//  - the written string reads back after the reload, unless a longer key
//    path below it turned its place into an object (the object wins);
//  - a file that did not parse is kept byte for byte beside the new one
//    before the save replaces it.
#include "cconfigfile.h"
#include "fuzzcheck.h"
#include "fuzztempdir.h"

#include <QFile>
#include <QJsonDocument>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

QString configDir;

// The key as the store keeps it: leading and trailing blanks and "/" removed.
QString normalised(const std::string &key)
{
    size_t b = 0, e = key.size();
    while (b < e && (key[b] == ' ' || key[b] == '/'))
        ++b;
    while (e > b && (key[e - 1] == ' ' || key[e - 1] == '/'))
        --e;
    return QString::fromUtf8(key.data() + b, int(e - b));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    configDir = enterTempWorkDir("fuzzconf") + QStringLiteral("/config/");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool withRoot = in.ConsumeBool();
    const char *fileName = withRoot ? "korvella.conf" : "roomData.conf";
    const char *rootKey = withRoot ? "korvellaConfig" : "";
    const int writeKind = in.ConsumeIntegralInRange(0, 2);
    // Keys are C strings: they end at the first zero byte.
    const std::string key = in.ConsumeRandomLengthString(40).c_str();
    const std::string value = in.ConsumeRandomLengthString(40);
    const int number = in.ConsumeIntegral<int>();
    const std::string contents = in.ConsumeRemainingBytesAsString();

    const QString path = configDir + QLatin1String(fileName);
    QDir().mkpath(configDir);
    QFile::remove(CConfigFile::unreadableBackupName(path));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents.data(), qint64(contents.size()));
    }
    QJsonParseError originalError {};
    const bool parsedOriginal
        = QJsonDocument::fromJson(QByteArray::fromStdString(contents), &originalError).isObject()
        && originalError.error == QJsonParseError::NoError;

    QString written;
    {
        CConfigFile store(fileName, rootKey);
        QString s;
        int i = 0;
        unsigned u = 0;
        QJsonArray a;
        for (const char *k : {"korvella/language", "msg/count", "msg/info0/msg", "atuoCloseRoom",
                              "areaOrder", "roomData", key.c_str()}) {
            store.getString(k, s, QStringLiteral("x"));
            store.getInt(k, i, 7);
            store.getUInt(k, u, 7);
            store.getArray(k, a);
        }
        switch (writeKind) {
        case 0:
            written = QString::fromUtf8(value.data(), int(value.size()));
            store.setString(key.c_str(), written);
            break;
        case 1:
            store.setInt(key.c_str(), number);
            written = QString::number(number);
            break;
        default:
            store.setArray(key.c_str(),
                           QJsonArray {QString::fromUtf8(value.data(), int(value.size())), number});
            break;
        }
        store.save();
    }

    const QString k = normalised(key);
    QFile saved(path);
    if (!saved.open(QIODevice::ReadOnly)) {
        // Nothing to save: an empty key with nothing loaded writes nothing.
        return 0;
    }
    const QByteArray savedBytes = saved.readAll();
    saved.close();
    if (k.isEmpty() && savedBytes == QByteArray::fromStdString(contents))
        return 0; // nothing changed, nothing written
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(savedBytes, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && doc.isObject());
    QJsonObject settings = doc.object();
    if (withRoot) {
        FUZZ_CHECK(settings.size() == 1 && settings.value(QLatin1String(rootKey)).isObject());
        settings = settings.value(QLatin1String(rootKey)).toObject();
    }

    if (!parsedOriginal && !contents.empty()) {
        QFile backup(CConfigFile::unreadableBackupName(path));
        FUZZ_CHECK(backup.open(QIODevice::ReadOnly));
        FUZZ_CHECK(backup.readAll() == QByteArray::fromStdString(contents));
    }

    if (!k.isEmpty() && writeKind != 2) {
        // Walk the saved document along the key path.
        const QStringList segments = k.split(QLatin1Char('/'));
        QJsonValue at = settings;
        for (const QString &segment : segments) {
            FUZZ_CHECK(at.isObject());
            at = at.toObject().value(segment);
        }
        FUZZ_CHECK(at.isObject() || at.toString() == written);
        if (at.isString()) {
            CConfigFile reloaded(fileName, rootKey);
            QString back;
            FUZZ_CHECK(reloaded.getString(key.c_str(), back)
                       || k != QString::fromUtf8(key.c_str()));
            if (k == QString::fromUtf8(key.c_str()))
                FUZZ_CHECK(back == written);
        }
    }
    return 0;
}
