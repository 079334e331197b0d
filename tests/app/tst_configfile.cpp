#include <QtTest>
class TstConfigFile : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_GUILESS_MAIN(TstConfigFile)
#include "tst_configfile.moc"
