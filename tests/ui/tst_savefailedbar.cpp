// The real main window on a disk that fills up (a small disk of its own, in
// a private mount namespace): a setting changed while nothing can be saved
// brings the orange "settings not saved" bar onto the screen, with the
// settings file as it was; once there is room, the program's own retry
// saves the change and the bar goes.
#include "cmainapp.h"
#include "cmessager.h"
#include "testsupport.h"
#include "windowdriver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>

namespace {

CMainApp *g_app = nullptr;

QByteArray fileAt(const QString &relativePath)
{
    QFile file(QDir::currentPath() + QLatin1Char('/') + relativePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString storedPayment()
{
    return QJsonDocument::fromJson(fileAt(QStringLiteral("config/korvella.conf")))
        .object()
        .value(QStringLiteral("korvellaConfig"))
        .toObject()
        .value(QStringLiteral("copyrightPayment"))
        .toVariant()
        .toString();
}

} // namespace

class TstSaveFailedBar : public QObject
{
    Q_OBJECT

    WindowDriver m_driver;

private slots:
    void barShowsWhileSavesFail()
    {
        KORVELLA_ON_SMALL_DISK(QStringLiteral("4m"));
        QVERIFY2(m_driver.open(*g_app), "the main window loads without warnings");
        QQuickWindow *window = m_driver.window();
        CMessager *messager = g_app->messager();
        QQuickItem *bar = m_driver.item("saveFailedBar");
        QVERIFY(bar);
        QVERIFY(!bar->isVisible());
        messager->setCopyrightPayment(1); // saved at once
        QCOMPARE(storedPayment(), QStringLiteral("1"));
        const QByteArray before = fileAt(QStringLiteral("config/korvella.conf"));

        QVERIFY(testsupport::fillDisk(QDir::currentPath(), QStringLiteral("filler")));
        messager->setCopyrightPayment(0);
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(messager->settingsSaveProblem(), 1); // the disk is full
        QCOMPARE(m_driver.item("saveFailedText")->property("text").toString(),
                 QStringLiteral("设置未能保存：磁盘已满"));
        QCOMPARE(fileAt(QStringLiteral("config/korvella.conf")), before);
        // On the screen, in its colour, inside the window.
        const QRectF rect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        QVERIFY(QRectF(0, 0, window->width(), window->height()).contains(rect));
        QVERIFY(rect.height() >= 20 && rect.width() >= 200);
        const QPoint inside = rect.toRect().topLeft() + QPoint(6, int(rect.height() / 2));
        const auto colourAt = [&] {
            return window->screen()->grabWindow(window->winId()).toImage().pixelColor(inside);
        };
        const QColor orange("#ff8c1a");
        QTRY_COMPARE(colourAt(), orange);

        // Room again: the program's own retry (every few seconds) saves the
        // change, and the bar goes.
        QVERIFY(QFile::remove(QDir::currentPath() + QStringLiteral("/filler")));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 15000);
        QCOMPARE(messager->settingsSaveProblem(), 0);
        QCOMPARE(storedPayment(), QStringLiteral("0"));
        QTRY_VERIFY(colourAt() != orange);
        QVERIFY(m_driver.takeWarnings().isEmpty());
    }
};

int main(int argc, char *argv[])
{
    // In the child that runs on the small disk, the working directory (and
    // with it the settings) is made on it.
    testsupport::onSmallDisk();
    testsupport::TempWorkDir workDir;
    g_app = new CMainApp(argc, argv); // never destroyed, as in the program
    TstSaveFailedBar test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savefailedbar.moc"
