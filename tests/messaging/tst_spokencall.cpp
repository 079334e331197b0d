// A guest's call spoken by the real speech path: the program's own system
// engine (the toolkit's text-to-speech on its thread) over a speech-dispatcher
// started here, unprivileged, with a private configuration whose one output
// module has espeak-ng write what it says to a file. What reached the
// synthesizer is the announcement, word for word, and the file holds speech:
// seconds of samples, a good part of them well above silence.
#include "manualclock.h"
#include "qtspeechengine.h"
#include "servicecalls.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

// The samples of a 16-bit PCM wave file, or nothing when the file is not
// one or not complete (its sizes do not match what is there).
struct Wave
{
    int rate = 0;
    int channels = 0;
    QVector<qint16> samples;
};

bool readWave(const QString &path, Wave *wave)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return false;
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    if (u32(4) != quint32(bytes.size() - 8))
        return false; // still being written
    int bits = 0;
    for (int at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = u32(at + 4);
        if (size > quint32(bytes.size() - at - 8))
            return false;
        if (id == "fmt " && size >= 16) {
            if (u16(at + 8) != 1) // PCM
                return false;
            wave->channels = u16(at + 10);
            wave->rate = int(u32(at + 12));
            bits = u16(at + 22);
        } else if (id == "data") {
            if (bits != 16 || wave->channels < 1 || wave->rate <= 0)
                return false;
            wave->samples.resize(int(size / 2));
            for (int i = 0; i < wave->samples.size(); ++i)
                wave->samples[i] = qFromLittleEndian<qint16>(bytes.constData() + at + 8 + 2 * i);
            return true;
        }
        at += 8 + int(size) + int(size & 1);
    }
    return false;
}

} // namespace

class TestSpokenCall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_dispatcher;

    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void callIsSpokenIntoTheFile();
};

void TestSpokenCall::initTestCase()
{
    for (const char *tool : {"speech-dispatcher", "espeak-ng"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh)")
                                .arg(QLatin1String(tool))));
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(path("conf/modules")) && QDir().mkpath(path("log"))
            && QDir().mkpath(path("home")));
    const auto write = [](const QString &file, const QByteArray &text) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.flush();
    };
    // The one output module: the generic one running espeak-ng into a file
    // on the text it was given, kept in a file of its own (the module puts
    // the text in place of the first $DATA only). Audio output for the modules goes
    // to libao's null driver: there is no sound card to open.
    const QByteArray dir = QFile::encodeName(m_dir.path());
    QVERIFY(write(path("conf/speechd.conf"),
                  "LogLevel 3\nLogDir \"" + dir
                      + "/log\"\n"
                        "AudioOutputMethod \"libao\"\n"
                        "AddModule \"espeak-file\" \"sd_generic\" \"espeak-file.conf\"\n"
                        "DefaultModule espeak-file\n"
                        "DefaultLanguage \"zh\"\n"));
    QVERIFY(write(path("conf/modules/espeak-file.conf"),
                  "GenericExecuteSynth \"printf %s \\'$DATA\\' >" + dir
                      + "/said.txt; espeak-ng -v $VOICE -f " + dir + "/said.txt -w " + dir
                      + "/said.wav 2>>" + dir
                      + "/espeak.err\"\n"
                        "GenericCmdDependency \"espeak-ng\"\n"
                        "AddVoice \"zh\" \"MALE1\" \"cmn\"\n"
                        "GenericLanguage \"zh\" \"cmn\" \"utf-8\"\n"));
    QVERIFY(write(path("home/.libao"), "default_driver=null\n"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), path("home"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    m_dispatcher.setProcessEnvironment(env);
    m_dispatcher.setProcessChannelMode(QProcess::ForwardedChannels);
    m_dispatcher.start(QStringLiteral("speech-dispatcher"),
                       {"--run-single", "--timeout", "0", "--config-dir", path("conf"),
                        "--communication-method", "unix_socket", "--socket-path",
                        path("speechd.sock"), "--pid-file", path("speechd.pid"), "--log-dir",
                        path("log")});
    QVERIFY(m_dispatcher.waitForStarted());
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     return QFile::exists(path("speechd.sock"))
                         || m_dispatcher.state() == QProcess::NotRunning;
                 },
                 10000)
                 && m_dispatcher.state() == QProcess::Running,
             "speech-dispatcher did not start (see its log above)");
    // The toolkit's plug-in reaches this dispatcher and no other.
    qputenv("SPEECHD_ADDRESS", "unix_socket:" + QFile::encodeName(path("speechd.sock")));
    qunsetenv("KORVELLA_NO_SPEECH");
}

void TestSpokenCall::cleanupTestCase()
{
    if (m_dispatcher.state() == QProcess::NotRunning)
        return;
    m_dispatcher.terminate();
    if (!m_dispatcher.waitForFinished(5000)) {
        m_dispatcher.kill();
        m_dispatcher.waitForFinished(5000);
    }
}

void TestSpokenCall::callIsSpokenIntoTheFile()
{
    ManualClock clock;
    ServiceCallList calls(clock);
    std::unique_ptr<SpeechEngine> engine = createSystemSpeechEngine(nullptr);
    QVERIFY2(engine, "no text-to-speech engine in this Qt (qtspeech5-speechd-plugin)");
    SpeechEngine *speech = engine.get();
    calls.setEngine(std::move(engine));
    calls.addServiceCall(1001, QStringLiteral("101"), QStringLiteral("加冰块"));
    const QString announcement = QStringLiteral("包房一零一呼叫服务");
    QCOMPARE(calls.speechText(), announcement);

    // As the call column's timer does: the announcement again and again
    // (the engine takes it once it has reached the dispatcher), until it
    // reaches the synthesizer.
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(path("said.txt")) && waited.elapsed() < 20000) {
        QVERIFY(speech->state() != SpeechEngine::State::BackendError);
        calls.onSpeakStop();
        testsupport::waitFor([&] { return QFile::exists(path("said.txt")); }, 500);
    }
    QVERIFY2(QFile::exists(path("said.txt")), "nothing reached the synthesizer in 20 s");
    // Said to its end: the engine is ready again and the file complete.
    Wave wave;
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     return speech->state() == SpeechEngine::State::Ready
                         && readWave(path("said.wav"), &wave);
                 },
                 20000),
             "no complete wave file");
    QFile said(path("said.txt"));
    QVERIFY(said.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(said.readAll()), announcement);

    int loud = 0;
    for (const qint16 s : qAsConst(wave.samples))
        if (qAbs(int(s)) > 1000)
            ++loud;
    const double seconds = double(wave.samples.size()) / wave.channels / wave.rate;
    const double loudSeconds = double(loud) / wave.channels / wave.rate;
    qInfo("%.2f s of speech at %d Hz, %.2f s of it above 1000", seconds, wave.rate, loudSeconds);
    QVERIFY2(seconds >= 1.5, qPrintable(QString::number(seconds)));
    QVERIFY2(loudSeconds >= 0.5, qPrintable(QString::number(loudSeconds)));
}

QTEST_GUILESS_MAIN(TestSpokenCall)
#include "tst_spokencall.moc"
