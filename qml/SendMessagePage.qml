import QtQuick 2.15

// The sending panel: all rooms or the ticked ones, how often the screens
// scroll the text, the interval and daily window of a timed message, the
// editor, and the three buttons (instant send, timed send, save).
Item {
    id: root

    // the panel's vertical title
    readonly property string title: qsTr("发\n送\n消\n息") + messager.emptyString
    property bool bAllRooms: true
    property int times: 1
    property int interval: 30
    readonly property int maxLength: 150
    readonly property alias messageText: editor.text
    readonly property string startTimeText: timeText(startControl)
    readonly property string endTimeText: timeText(endControl)
    // Suggested least interval for long texts: length x 1.5, rounded up.
    readonly property int suggestedInterval: editor.text.length > 30
                                             ? Math.ceil(editor.text.length * 1.5) : 0
    // the staff have set a time since the page last came up
    property bool timesEdited: false

    function pad(value) {
        return value < 10 ? "0" + value : String(value)
    }

    function timeText(control) {
        return control.textHour + ":" + control.textData + ":" + control.textSecond
    }

    function timeSeconds(control) {
        return parseInt(control.textHour, 10) * 3600 + parseInt(control.textData, 10) * 60
                + parseInt(control.textSecond, 10)
    }

    // Changes the selected field of a time control by delta, within 0..23
    // for the hour and 0..59 otherwise; no wrap-around.
    function stepTimeField(control, delta) {
        timesEdited = true
        var field = control.selectText
        var highest = field === "textHour" ? 23 : 59
        var value = parseInt(control[field], 10) + delta
        control[field] = pad(Math.max(0, Math.min(highest, value)))
    }

    // Start at the next whole minute, end a minute later, unless the staff
    // have set the times themselves.
    function defaultTimes(now) {
        if (timesEdited)
            return
        var start = new Date(now.getTime())
        start.setSeconds(0, 0)
        start.setMinutes(start.getMinutes() + 1)
        var end = new Date(start.getTime() + 60000)
        startControl.textHour = pad(start.getHours())
        startControl.textData = pad(start.getMinutes())
        startControl.textSecond = "00"
        endControl.textHour = pad(end.getHours())
        endControl.textData = pad(end.getMinutes())
        endControl.textSecond = "00"
    }

    // The end must lie at least 60 s after the start.
    function windowValid() {
        return timeSeconds(endControl) - timeSeconds(startControl) >= 60
    }

    function roomsChosen() {
        return bAllRooms || messager.selectStbCount() !== 0
    }

    function showTip(strTitle, strTip) {
        mainForm.showTipMsg(strTitle, strTip, null, "MessageBox")
    }

    function sendInstant() {
        var title = qsTr("发送即时消息") + messager.emptyString
        if (editor.text === "") {
            showTip(title, qsTr("发送消息不能为空") + messager.emptyString)
        } else if (roomsChosen()) {
            showTip(title, qsTr("消息已发送") + messager.emptyString)
            messager.sendPromptMsg(editor.text, times, bAllRooms)
        } else {
            showTip(title, qsTr("请选择至少一个包房") + messager.emptyString)
        }
    }

    function sendTimed() {
        var title = qsTr("发送定时消息") + messager.emptyString
        if (!windowValid()) {
            showTip(qsTr("发送消息") + messager.emptyString,
                    qsTr("结束时间必须大于开始时间60秒以上") + messager.emptyString)
        } else if (editor.text === "") {
            showTip(title, qsTr("发送消息不能为空") + messager.emptyString)
        } else if (roomsChosen()) {
            // the controller answers through its own message box
            messager.sendTimerMsg(editor.text, times, interval, startTimeText, endTimeText, 0,
                                  bAllRooms)
        } else {
            showTip(title, qsTr("请选择至少一个包房") + messager.emptyString)
        }
    }

    function saveMessage() {
        var title = qsTr("发送消息") + messager.emptyString
        if (!windowValid()) {
            showTip(title, qsTr("结束时间必须大于开始时间60秒") + messager.emptyString)
        } else if (editor.text === "") {
            showTip(title, qsTr("发送消息不能为空") + messager.emptyString)
        } else if (roomsChosen()) {
            messager.sendTimerMsg(editor.text, times, interval, startTimeText, endTimeText, 1,
                                  bAllRooms)
        } else {
            showTip(title, qsTr("请选择至少一个包房") + messager.emptyString)
        }
    }

    // Keeps the editor at maxLength characters: what overflows is dropped
    // from the text just typed or pasted, before the cursor.
    function limitLength() {
        var excess = editor.text.length - maxLength
        if (excess <= 0)
            return
        var end = editor.cursorPosition
        var start = end - excess
        if (start < 0) {
            editor.remove(maxLength, editor.text.length)
            return
        }
        // never leave half of a surrogate pair behind
        var code = editor.text.charCodeAt(start)
        if (start > 0 && code >= 0xDC00 && code <= 0xDFFF)
            start -= 1
        editor.remove(start, end)
    }

    onVisibleChanged: {
        if (visible)
            defaultTimes(new Date())
    }

    Text {
        id: sendTitle

        x: 20
        y: 30
        text: qsTr("发送消息") + messager.emptyString
        font.pixelSize: 16
        color: "#333333"
        textFormat: Text.PlainText
    }

    CheckBoxEx {
        id: allRoomsCheck

        objectName: "allRoomsCheck"
        x: sendTitle.x + sendTitle.width + 80
        y: sendTitle.y - 8
        height: 36
        bChecked: root.bAllRooms
        textTitle: qsTr("全选所有包房") + messager.emptyString
        textSize: 16
        textColor: "#333333"
        onClicked: root.bAllRooms = !root.bAllRooms
    }

    GroupCheckButton {
        id: timesControl

        objectName: "timesControl"
        x: sendTitle.x
        y: sendTitle.y + sendTitle.height + 30
        textTitle: qsTr("次数: ") + messager.emptyString
        textData: String(root.times)
        rectDataWidth: 60
        holding: true
        onDecreaseClicked: root.times = Math.max(1, root.times - 1)
        onIncreaseClicked: root.times = Math.min(5, root.times + 1)
    }

    GroupCheckButton {
        id: intervalControl

        objectName: "intervalControl"
        x: timesControl.x + timesControl.width + 20
        y: timesControl.y
        textTitle: qsTr("间隔: ") + messager.emptyString
        textData: String(root.interval)
        rectDataWidth: 60
        holding: true
        onDecreaseClicked: root.interval = Math.max(30, root.interval - 10)
        onIncreaseClicked: root.interval = Math.min(300, root.interval + 10)
    }

    Text {
        id: secondsText

        anchors.left: intervalControl.right
        anchors.verticalCenter: intervalControl.verticalCenter
        text: qsTr(" 秒") + messager.emptyString
        font.pixelSize: 16
        color: "#333333"
        textFormat: Text.PlainText
    }

    GroupCheckButton {
        id: startControl

        objectName: "startControl"
        x: sendTitle.x
        y: timesControl.y + timesControl.height + 20
        textTitle: qsTr("开始: ") + messager.emptyString
        textHour: "00"
        textData: "00"
        textSecond: "00"
        rectDataWidth: 90
        isTimeMode: true
        holding: true
        onDecreaseClicked: root.stepTimeField(startControl, -1)
        onIncreaseClicked: root.stepTimeField(startControl, 1)
        onEdited: root.timesEdited = true
    }

    GroupCheckButton {
        id: endControl

        objectName: "endControl"
        x: startControl.x + startControl.width + 20
        y: startControl.y
        textTitle: qsTr("结束: ") + messager.emptyString
        textHour: "00"
        textData: "01"
        textSecond: "00"
        rectDataWidth: 90
        isTimeMode: true
        holding: true
        onDecreaseClicked: root.stepTimeField(endControl, -1)
        onIncreaseClicked: root.stepTimeField(endControl, 1)
        onEdited: root.timesEdited = true
    }

    Rectangle {
        id: editorBox

        objectName: "editorBox"
        // right of the controls (the longest row decides in every language)
        x: Math.max(endControl.x + endControl.width, secondsText.x + secondsText.width,
                    allRoomsCheck.x + allRoomsCheck.width) + 30
        y: 13
        width: buttonColumn.x - 20 - x
        height: saveButton.y + saveButton.height - y
        color: "#ffffff"
        border.width: 1
        border.color: "#1f5fdb"
        clip: true

        TextEdit {
            id: editor

            objectName: "messageEditor"
            anchors.fill: parent
            anchors.margins: 10
            wrapMode: TextEdit.Wrap
            font.pixelSize: 18
            color: "#333333"
            selectByMouse: true
            textFormat: TextEdit.PlainText
            onTextChanged: root.limitLength()
            onActiveFocusChanged: {
                // a click elsewhere ends the editing
                if (activeFocus && typeof navigateBar !== "undefined")
                    navigateBar.inputMask.visible = true
            }
        }

        Text {
            objectName: "intervalHint"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            visible: root.suggestedInterval > 0
            text: (qsTr("（建议间隔时间不低于%1秒）") + messager.emptyString)
                  .arg(root.suggestedInterval)
            font.pixelSize: 14
            color: "#ff0000"
            textFormat: Text.PlainText
        }
    }

    Item {
        id: buttonColumn

        anchors.right: parent.right
        anchors.rightMargin: 26
        width: 90
        height: parent.height

        RectButton {
            id: instantButton

            objectName: "instantButton"
            y: 13
            width: 90
            height: 44
            text: qsTr("发送\n即时消息") + messager.emptyString
            textSize: 14
            onClicked: root.sendInstant()
        }

        RectButton {
            id: timedButton

            objectName: "timedButton"
            y: instantButton.y + instantButton.height + 10
            width: 90
            height: 44
            text: qsTr("发送\n定时消息") + messager.emptyString
            textSize: 14
            onClicked: root.sendTimed()
        }

        RectButton {
            id: saveButton

            objectName: "saveButton"
            y: timedButton.y + timedButton.height + 23
            width: 90
            height: 38
            text: qsTr("保存消息") + messager.emptyString
            textSize: 14
            onClicked: root.saveMessage()
        }
    }
}
