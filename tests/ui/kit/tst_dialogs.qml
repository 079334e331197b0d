import QtQuick 2.15
import QtTest 1.15
import "../../../qml"

Item {
    id: scene

    width: 800
    height: 600

    Component {
        id: popupComponent

        PopupDialog {
            dlgWidth: 300
            dlgHeight: 200
        }
    }

    Component {
        id: questionComponent

        QuestionBoxDialog {
        }
    }

    Component {
        id: spyComponent

        SignalSpy {
        }
    }

    QuestionHandler {
        id: handler

        property int oks: 0

        function onOk() {
            ++oks
        }
    }

    TestCase {
        name: "PopupDialog"
        when: windowShown

        function test_clicks_data() {
            return [
                { tag: "outside, enabled", enabled: true, x: 20, y: 20, closes: true },
                { tag: "outside, disabled", enabled: false, x: 20, y: 20, closes: false },
                { tag: "on the panel", enabled: true, x: 400, y: 300, closes: false }
            ]
        }

        function test_clicks(data) {
            var dialog = createTemporaryObject(popupComponent, scene,
                                               { bEnableClicked: data.enabled })
            var hiding = createTemporaryObject(spyComponent, scene,
                                               { target: dialog, signalName: "hiding" })
            verify(!dialog.visible)
            dialog.show()
            tryCompare(dialog, "opacity", 1)
            mouseClick(scene, data.x, data.y)
            compare(hiding.count, data.closes ? 1 : 0)
            if (data.closes)
                tryCompare(dialog, "visible", false)
            else
                compare(dialog.state, "show")
        }

        function test_showIn() {
            var dialog = createTemporaryObject(popupComponent, scene)
            dialog.showIn(1)
            tryCompare(dialog, "opacity", 1)
            verify(dialog.dlgPage.visible)
            verify(!dialog.dlgStand.visible)
        }
    }

    TestCase {
        name: "QuestionBoxDialog"
        when: windowShown

        function button(box, name) {
            return findChild(box, name)
        }

        function test_messageBoxThenQuestionBox() {
            var box = createTemporaryObject(questionComponent, scene)
            var ok = createTemporaryObject(spyComponent, scene, { target: box, signalName: "ok" })
            box.textTitle = "提示"
            box.textTip = "<b>x</b>"
            box.setMode("MessageBox")
            box.setButtonName("知道了", "算了")
            box.show()
            tryCompare(box, "opacity", 1)
            compare(box.getMode(), "MessageBox")
            verify(!button(box, "questionCancel").visible)
            compare(button(box, "questionOk").text, "知道了")
            compare(findChild(box, "questionTip").textFormat, Text.PlainText)
            compare(findChild(box, "questionTip").text, "<b>x</b>")
            mouseClick(button(box, "questionOk"))
            compare(ok.count, 0, "no handler: nothing answers")
            tryCompare(box, "visible", false)
            compare(box.textTitle, "")
            compare(box.textTip, "")

            box.setMode("QuestionBox")
            box.msgHandler = handler
            box.show()
            tryCompare(box, "opacity", 1)
            verify(button(box, "questionCancel").visible)
            verify(!button(box, "questionNo").visible)
            compare(button(box, "questionCancel").text, "取消")
            compare(button(box, "questionOk").text, "确定")
            compare(button(box, "questionOk").width, 118)
            mouseClick(button(box, "questionOk"))
            compare(ok.count, 1)
            tryCompare(box, "visible", false)
            compare(box.msgHandler, null)
        }

        function test_threeButtons() {
            var box = createTemporaryObject(questionComponent, scene)
            var no = createTemporaryObject(spyComponent, scene, { target: box, signalName: "no" })
            box.setMode("QuestionBoxEx")
            box.msgHandler = handler
            box.show()
            tryCompare(box, "opacity", 1)
            compare(button(box, "questionCancel").width, 78)
            compare(button(box, "questionNo").width, 88)
            compare(button(box, "questionOk").width, 78)
            mouseClick(button(box, "questionNo"))
            compare(no.count, 1)
        }

        function test_closeImageAnswersNothing() {
            var box = createTemporaryObject(questionComponent, scene)
            var cancel = createTemporaryObject(spyComponent, scene,
                                               { target: box, signalName: "cancel" })
            box.msgHandler = handler
            box.show()
            tryCompare(box, "opacity", 1)
            mouseClick(findChild(box, "questionClose"))
            compare(cancel.count, 0)
            tryCompare(box, "visible", false)
        }
    }
}
