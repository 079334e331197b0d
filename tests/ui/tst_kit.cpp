// Runs the widget kit cases in kit/tst_*.qml. The kit reads only the
// messenger's emptyString, so a small stand-in is enough here.
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class EmptyStringSource : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString emptyString READ emptyString NOTIFY languageChanged)
public:
    QString emptyString() const { return QString(); }
signals:
    void languageChanged();
};

class KitSetup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("messager"), &m_messager);
    }

private:
    EmptyStringSource m_messager;
};

QUICK_TEST_MAIN_WITH_SETUP(kit, KitSetup)

#include "tst_kit.moc"
