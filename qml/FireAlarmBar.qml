import QtQuick 2.15

// A fire alarm in progress: a red bar across the header of every page, from
// its raising (on the messaging page or by the panel on the serial line)
// until it is cancelled, here or anywhere else.
Rectangle {
    id: root

    objectName: "fireAlarmBar"
    visible: messager.fireAlarmActive
    height: 44
    radius: 4
    color: "#e02020"

    // clicks on the bar go nowhere else
    MouseArea {
        anchors.fill: parent
    }

    // answers of the cancel question
    QuestionHandler {
        id: cancelAnswers

        function onOk() {
            messager.udpStopFireAlarm()
            serialPort.stopFireAlarm()
        }
    }

    // the label over the time it was raised
    Column {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: cancelButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter

        Text {
            objectName: "fireAlarmText"
            width: parent.width
            elide: Text.ElideRight
            text: qsTr("火警进行中") + messager.emptyString
            font.pixelSize: 16
            font.bold: true
            color: "#ffffff"
            textFormat: Text.PlainText
        }

        Text {
            objectName: "fireAlarmTime"
            width: parent.width
            elide: Text.ElideRight
            text: qsTr("发布时间 %1").arg(messager.fireAlarmTime) + messager.emptyString
            font.pixelSize: 12
            color: "#ffffff"
            textFormat: Text.PlainText
        }
    }

    RectButton {
        id: cancelButton

        objectName: "fireAlarmCancel"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(90, textWidth + 20)
        height: 30
        rectRadius: 3
        rectColor: "#ffffff"
        enterColor: "#ffe5e5"
        exitColor: "#ffffff"
        textColor: "#e02020"
        text: qsTr("解除火警") + messager.emptyString
        textSize: 14
        onClicked: mainForm.askToAct(qsTr("解除火警？") + messager.emptyString,
                                     qsTr("所有包房恢复正常。") + messager.emptyString,
                                     cancelAnswers, qsTr("解除火警") + messager.emptyString, false)
    }
}
