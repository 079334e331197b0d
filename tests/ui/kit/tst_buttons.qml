import QtQuick 2.15
import QtTest 1.15
import "../../../qml"

Item {
    id: scene

    width: 400
    height: 300

    Component {
        id: rectButtonComponent

        RectButton {
            x: 50
            y: 50
            width: 100
            height: 40
            text: "OK"
        }
    }

    Component {
        id: imageButtonComponent

        ImageButton {
            x: 50
            y: 120
            width: 40
            height: 40
        }
    }

    Component {
        id: spyComponent

        SignalSpy {
        }
    }

    TestCase {
        name: "RectButton"
        when: windowShown

        function test_colourChangesWithoutHover() {
            var button = createTemporaryObject(rectButtonComponent, scene)
            mouseMove(scene, 5, 5)
            verify(Qt.colorEqual(button.color, "#1f5fdb"))
            button.rectColor = "#bebebe"
            verify(Qt.colorEqual(button.color, "#bebebe"), "new colour shows without a hover")
            button.rectColor = "#ff3710"
            verify(Qt.colorEqual(button.color, "#ff3710"))
        }

        function test_hoverColours() {
            var button = createTemporaryObject(rectButtonComponent, scene,
                                               { rectColor: "#ff3710", enterColor: "#ff5433",
                                                 exitColor: "#ff3710" })
            verify(Qt.colorEqual(button.color, "#ff3710"), "a colour set at creation shows")
            mouseMove(button, 10, 10)
            verify(Qt.colorEqual(button.color, "#ff5433"))
            mouseMove(scene, 5, 5)
            verify(Qt.colorEqual(button.color, "#ff3710"))
        }

        function test_labelIsPlainAndPlaced() {
            var button = createTemporaryObject(rectButtonComponent, scene, { text: "<b>x</b>" })
            var label = findChild(button, "label")
            compare(label.textFormat, Text.PlainText)
            compare(label.text, "<b>x</b>")
            verify(Math.abs(label.x - (button.width - label.contentWidth) / 2) < 1)
            button.text = "a label much wider than the button itself"
            compare(label.x, 2)
        }
    }

    TestCase {
        name: "ImageButton"
        when: windowShown

        function spyOn(target, signalName) {
            return createTemporaryObject(spyComponent, scene,
                                         { target: target, signalName: signalName })
        }

        function test_normalMode() {
            var button = createTemporaryObject(imageButtonComponent, scene)
            var clicked = spyOn(button, "clicked")
            var pressed = spyOn(button, "pressed")
            var released = spyOn(button, "released")
            mousePress(button)
            compare(pressed.count, 1)
            verify(button.pressBtn)
            verify(!button.holdTimer.running)
            mouseRelease(button)
            compare(released.count, 1)
            compare(clicked.count, 1)
            verify(!button.pressBtn)
        }

        // The test drives the repeat timer itself: first tick after 400 ms,
        // every later one after 40 ms, one more click on release.
        function test_holdingRepeatsDriven() {
            var button = createTemporaryObject(imageButtonComponent, scene,
                                               { isHoldingButton: true })
            var clicked = spyOn(button, "clicked")
            var released = spyOn(button, "released")
            mousePress(button)
            verify(button.holdTimer.running)
            compare(button.holdTimer.interval, 400)
            compare(clicked.count, 0)
            button.holdTimer.triggered()
            compare(clicked.count, 1)
            compare(button.holdTimer.interval, 40)
            for (var i = 0; i < 14; ++i)
                button.holdTimer.triggered()
            compare(clicked.count, 15)
            compare(button.holdTimer.interval, 40)
            mouseRelease(button)
            verify(!button.holdTimer.running)
            compare(released.count, 1)
            compare(clicked.count, 16)

            // a new press starts again with the long first period
            mousePress(button)
            compare(button.holdTimer.interval, 400)
            mouseRelease(button)
        }

        // The same with the real timer, briefly: nothing before the first
        // period, then the fast repeats.
        function test_holdingRepeatsInRealTime() {
            var button = createTemporaryObject(imageButtonComponent, scene,
                                               { isHoldingButton: true })
            var clicked = spyOn(button, "clicked")
            var start = Date.now()
            mousePress(button)
            clicked.wait(2000)
            verify(Date.now() - start >= 380, "first repeat came after " + (Date.now() - start))
            tryVerify(function() { return clicked.count >= 4 }, 1000)
            mouseRelease(button)
            var count = clicked.count
            wait(100)
            compare(clicked.count, count, "no repeats after release")
        }
    }
}
