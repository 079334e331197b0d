import QtQuick 2.15

// The saved timed messages: number, text, interval and window of each, with
// the links that edit the text and remove the message.
Item {
    id: root

    // the panel's vertical title
    readonly property string title: qsTr("消\n息\n列\n表") + messager.emptyString
    readonly property alias listView: messageView
    // The message column takes the width the other columns leave (the
    // list fills a wide window), and gives way when longer (translated)
    // titles would push the links out of the list.
    readonly property real linksWidth: Math.max(operationTitle.width, modifyMetrics.width + 28
                                                + deleteMetrics.width)
    readonly property real messageGap: Math.max(60, (messageView.width - 20
        - (idTitle.x + idTitle.width + 54 + messageTitle.width + intervalTitle.width + 62
           + startTitle.width + 70 + endTitle.width + 74 + linksWidth)))

    // The saved message the modify dialog edits; -1: none.
    property int modifiedRow: -1

    function modifyRow(row, strMsg) {
        modifiedRow = row
        var editor = dlgModifyMessage.make()
        editor.setOldMsg(strMsg)
        editor.show()
    }

    Connections {
        target: dlgModifyMessage.item

        function onAccepted(text) {
            if (root.modifiedRow >= 0)
                messager.modifyMsg(root.modifiedRow, text)
            root.modifiedRow = -1
        }
    }

    TextMetrics {
        id: modifyMetrics

        font.pixelSize: 16
        text: qsTr("修改") + messager.emptyString
    }

    TextMetrics {
        id: deleteMetrics

        font.pixelSize: 16
        text: qsTr("删除") + messager.emptyString
    }

    Rectangle {
        id: header

        width: parent.width
        height: 36
        color: "#d2dff8"

        Text {
            id: idTitle

            x: 20
            anchors.verticalCenter: parent.verticalCenter
            text: "ID"
            font.pixelSize: 16
            color: "#333333"
        }

        Text {
            id: messageTitle

            anchors.left: idTitle.right
            anchors.leftMargin: 54
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("消息") + messager.emptyString
            font.pixelSize: 16
            color: "#333333"
            textFormat: Text.PlainText
        }

        Text {
            id: intervalTitle

            anchors.left: messageTitle.right
            anchors.leftMargin: root.messageGap
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("间隔时间") + messager.emptyString
            font.pixelSize: 16
            color: "#333333"
            textFormat: Text.PlainText
        }

        Text {
            id: startTitle

            anchors.left: intervalTitle.right
            anchors.leftMargin: 62
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("开始时间") + messager.emptyString
            font.pixelSize: 16
            color: "#333333"
            textFormat: Text.PlainText
        }

        Text {
            id: endTitle

            anchors.left: startTitle.right
            anchors.leftMargin: 70
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("结束时间") + messager.emptyString
            font.pixelSize: 16
            color: "#333333"
            textFormat: Text.PlainText
        }

        Text {
            id: operationTitle

            anchors.left: endTitle.right
            anchors.leftMargin: 74
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("操作") + messager.emptyString
            font.pixelSize: 16
            color: "#333333"
            textFormat: Text.PlainText
        }
    }

    ListView {
        id: messageView

        objectName: "messageView"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width - 20
        clip: true
        model: messageList
        currentIndex: -1
        snapMode: ListView.SnapToItem
        boundsBehavior: Flickable.StopAtBounds
        interactive: count > 0
        highlightMoveDuration: 0
        highlight: Rectangle { color: "#ebeffb" }
        delegate: Item {
            id: row

            objectName: "messageRow" + index
            width: messageView.width
            height: 37

            MouseArea {
                anchors.fill: parent
                onClicked: messageView.currentIndex = index
            }

            Text {
                x: idTitle.x
                anchors.verticalCenter: parent.verticalCenter
                text: index + 1
                font.pixelSize: 16
                color: "#333333"
            }

            Text {
                objectName: "messageText"
                x: messageTitle.x
                width: intervalTitle.x - 20 - x
                anchors.verticalCenter: parent.verticalCenter
                text: model.message
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                color: "#333333"
                textFormat: Text.PlainText
            }

            Text {
                objectName: "intervalText"
                x: intervalTitle.x
                anchors.verticalCenter: parent.verticalCenter
                text: model.intervalTime
                font.pixelSize: 16
                color: "#333333"
                textFormat: Text.PlainText
            }

            Text {
                objectName: "startText"
                x: startTitle.x
                anchors.verticalCenter: parent.verticalCenter
                text: model.startTime
                font.pixelSize: 16
                color: "#333333"
                textFormat: Text.PlainText
            }

            Text {
                objectName: "endText"
                x: endTitle.x
                anchors.verticalCenter: parent.verticalCenter
                text: model.endTime
                font.pixelSize: 16
                color: "#333333"
                textFormat: Text.PlainText
            }

            Text {
                id: modifyLinkText

                objectName: "modifyLink"
                x: operationTitle.x
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("修改") + messager.emptyString
                font.pixelSize: 16
                font.underline: modifyArea.containsMouse
                color: "#1f5fdb"
                textFormat: Text.PlainText

                MouseArea {
                    id: modifyArea

                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        messageView.currentIndex = index
                        root.modifyRow(index, model.message)
                    }
                }
            }

            Text {
                objectName: "deleteLink"
                anchors.left: modifyLinkText.right
                anchors.leftMargin: 28
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("删除") + messager.emptyString
                font.pixelSize: 16
                font.underline: deleteArea.containsMouse
                color: "#1f5fdb"
                textFormat: Text.PlainText

                MouseArea {
                    id: deleteArea

                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: messager.removeMsg(index)
                }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: "#dddddd"
            }
        }
    }

    GridViewSlider {
        objectName: "messageSlider"
        anchors.left: messageView.right
        visible: messageView.contentHeight > messageView.height
        anchors.top: messageView.top
        width: 20
        height: messageView.height
        backWidth: 6
        backHeight: messageView.height
        backColor: "#bebebe"
        handleWidth: 10
        handleHeight: 30
        handleColor: "#1f5fdb"
        max: messageView.contentHeight + 60
        pos: messageView.count === 0 ? 0 : Math.max(0, Math.min(messageView.contentY,
                                                                messageView.contentHeight))
        onSliderPosChanged: {
            var top = Math.max(0, messageView.contentHeight - messageView.height)
            messageView.contentY = Math.max(0, Math.min(sliderPos, top))
        }
    }
}
