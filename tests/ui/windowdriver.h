#pragma once

// The real main window with the real backend, the one way the interface
// tests open it: on the log-in page or past it, with the engine's warnings
// kept by the driver (which owns the engine, so the connection never
// outlives what it writes to); and a few helpers that find items by
// objectName and click them.
#include "cmainapp.h"
#include "qmlsetup.h"

#include "testsupport.h"

#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>
#include <QtTest>
#include <memory>
#include <utility>

class WindowDriver
{
public:
    // Where the window is left: on the log-in page, or past it on the
    // navigation frame (nothing recorded for a log-in); both with every page
    // and dialog made, so that they are found by name. LogInOnDemand: on
    // the log-in page with only what the program makes at start, the rest
    // made as the program does, when first needed.
    enum class Start { LogIn, Navigation, LogInOnDemand };

    // Loads main.qml and waits for the start page; false (with the QML
    // warnings printed) when the window does not load cleanly.
    bool open(CMainApp &app, Start start = Start::Navigation)
    {
        m_warnings.clear();
        m_window = nullptr;
        m_engine = std::make_unique<QQmlApplicationEngine>();
        setupQmlEngine(*m_engine, app);
        // The engine is the connection's context: it goes with the engine.
        QObject::connect(m_engine.get(), &QQmlEngine::warnings, m_engine.get(),
                         [this](const QList<QQmlError> &list) { m_warnings += list; });
        m_engine->load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
        if (m_engine->rootObjects().size() != 1)
            return false;
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
        if (!m_window || !QTest::qWaitForWindowExposed(m_window))
            return false;
        // the program makes each page and dialog when it is first needed;
        // the tests find them by name from the start
        if (start != Start::LogInOnDemand)
            QMetaObject::invokeMethod(item("mainForm"), "makeAllPages");
        if (start == Start::Navigation) {
            QMetaObject::invokeMethod(
                item("mainForm"), "showOtherPage",
                Q_ARG(QVariant, QVariant::fromValue<QObject *>(item("navigateBar"))));
            if (!QTest::qWaitFor([this] { return item("navigateBar")->opacity() == 1.0; }))
                return false;
        } else if (!QTest::qWaitFor([this] { return item("homePage")->opacity() == 1.0; })) {
            return false;
        }
        return takeWarnings().isEmpty();
    }

    WindowDriver() = default;
    WindowDriver(const WindowDriver &) = delete;
    WindowDriver &operator=(const WindowDriver &) = delete;

    QQuickWindow *window() const { return m_window; }
    QQmlApplicationEngine *engine() const { return m_engine.get(); }
    // The engine's warnings since the last call (printed), then forgotten.
    QList<QQmlError> takeWarnings()
    {
        for (const QQmlError &error : qAsConst(m_warnings))
            qWarning("%s", qPrintable(error.toString()));
        return std::exchange(m_warnings, {});
    }

    QQuickItem *item(const char *name) const { return item(QLatin1String(name)); }
    QQuickItem *item(const QString &name) const
    {
        QQuickItem *found = find(m_window->contentItem(), name);
        if (!found)
            qWarning("no item named %s", qPrintable(name));
        return found;
    }

    static QQuickItem *find(QQuickItem *parent, const QString &name)
    {
        return testsupport::findItem(parent, name);
    }

    // A real click at a point of the item (the middle by default), once the
    // item stands where the next frame shows it: rows, grids and views place
    // their children when the window polishes them before a frame, so right
    // after a change (an item shown, a room added) the positions read here
    // are the old layout's, and the click would land on whatever stood
    // there (staff only ever click what a frame showed). The wait is
    // bounded: under a running animation a view may never settle.
    static void click(QQuickItem *target, Qt::MouseButton button = Qt::LeftButton,
                      QPointF at = QPointF(-1, -1))
    {
        QVERIFY(target);
        QVERIFY2(target->isVisible(), qPrintable(target->objectName() + " is not visible"));
        const auto laidOut = [target] {
            for (QQuickItem *i = target; i; i = i->parentItem()) {
                if (QQuickTest::qIsPolishScheduled(i))
                    return false;
            }
            return true;
        };
        if (!laidOut() && !QTest::qWaitFor(laidOut, 2000))
            qWarning("%s: its layout did not settle, clicked anyway",
                     qPrintable(target->objectName()));
        if (at.x() < 0)
            at = QPointF(target->width() / 2, target->height() / 2);
        QTest::mouseClick(target->window(), button, Qt::NoModifier,
                          target->mapToScene(at).toPoint());
    }
    void click(const char *name) const { click(item(name)); }

    // Types text into the item with the active focus, one key at a time.
    void type(const QString &text) const
    {
        for (QChar ch : text) {
            const int code = ch.unicode() < 128 ? ch.toUpper().unicode() : int(Qt::Key_unknown);
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(m_window, &press);
            QCoreApplication::sendEvent(m_window, &release);
        }
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(m_window, key, modifiers);
    }

    // Calls a QML function with QVariant arguments and returns its result.
    static QVariant call(QObject *object, const char *function, const QVariantList &args = {})
    {
        QVariant result;
        QGenericArgument a[7];
        for (int i = 0; i < args.size() && i < 7; ++i)
            a[i] = Q_ARG(QVariant, args.at(i));
        QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result), a[0], a[1],
                                  a[2], a[3], a[4], a[5], a[6]);
        return result;
    }

    // Answers the shared question box with one of its buttons.
    void answerQuestion(const char *button) const
    {
        QQuickItem *box = item("dlgQuestionBox");
        QTRY_COMPARE(box->opacity(), 1.0);
        click(button);
        QTRY_VERIFY(!box->isVisible());
    }

private:
    QList<QQmlError> m_warnings; // declared before the engine: outlives it
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};
