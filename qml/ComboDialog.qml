import QtQuick 2.15

// The serial-port drop-down of the fire-alarm controls: lists serialList
// below the caller's box and opens the chosen port. A click outside the
// list closes it.
PopupDialog {
    id: root

    property int cellHeight: 30
    property int nY: 1
    property int nInterval: 0
    property var msgHandle: null // the text item that opened the list
    property var describeTextHandle: null
    readonly property alias listView: portView

    function show(nX, nY, nWidth) {
        serialList.refresh()
        xValue = nX
        yValue = nY
        pageWidth = nWidth
        state = "show"
    }

    function choose(row, strPort) {
        portView.currentIndex = row
        hideTimer.restart()
        if (!serialPort.open(strPort)) {
            mainForm.showTipMsg(qsTr("打开串口") + messager.emptyString,
                                strPort + qsTr("打开失败！") + messager.emptyString, null,
                                "MessageBox")
        }
    }

    color: "transparent"
    pageCurrentName: 1
    pageHeight: serialList.itemCount * cellHeight
    dlgPage.color: "#ffffff"

    onVisibleChanged: {
        if (visible)
            return
        portView.currentIndex = 0
        msgHandle = null
        describeTextHandle = null
    }

    Timer {
        id: hideTimer

        interval: 210
        onTriggered: root.hide()
    }

    ListView {
        id: portView

        objectName: "portView"
        x: root.xValue
        y: root.yValue
        width: root.pageWidth
        height: root.pageHeight
        clip: true
        interactive: false
        model: serialList
        pressDelay: 100
        highlightMoveDuration: 100
        highlightMoveVelocity: -1
        highlight: Rectangle { color: "#d2dff8" }
        delegate: Item {
            objectName: "portRow" + index
            width: portView.width
            height: root.cellHeight

            Text {
                x: 10
                width: parent.width - 12
                anchors.verticalCenter: parent.verticalCenter
                // "None": no port
                text: model.portName === "None" ? qsTr("无串口") + messager.emptyString
                                                : model.portName
                elide: Text.ElideRight
                font.pixelSize: 14
                color: "#333333"
                textFormat: Text.PlainText
            }

            MouseArea {
                anchors.fill: parent
                onClicked: root.choose(index, model.portName)
            }
        }
    }

    // the border, drawn over the rows
    Rectangle {
        x: root.xValue
        y: root.yValue
        width: root.pageWidth
        height: root.pageHeight
        color: "transparent"
        border.width: 1
        border.color: "#1f5fdb"
    }
}
