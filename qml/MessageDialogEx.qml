import QtQuick 2.15

// A warning box over the whole main form; the overlay swallows clicks.
Rectangle {
    id: root

    property string textTitle: ""
    property string textTip: ""

    function show(strTitle, strTip) {
        textTitle = strTitle
        textTip = strTip
        state = "show"
    }

    function hide() {
        state = "hide"
    }

    anchors.fill: parent
    color: "#50000000"
    visible: opacity > 0
    opacity: 0
    state: "hide"

    states: [
        State {
            name: "show"
            PropertyChanges { target: root; opacity: 1.0; scale: 1.0 }
        },
        State {
            name: "hide"
            PropertyChanges { target: root; opacity: 0; scale: 1.0 }
        }
    ]

    transitions: Transition {
        NumberAnimation { properties: "opacity,scale"; duration: 200; easing.type: Easing.InOutQuad }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: wheel.accepted = true
    }

    Item {
        id: box

        anchors.centerIn: parent
        width: 350
        height: 200

        Rectangle {
            id: body

            anchors.fill: parent
            anchors.topMargin: 42
            color: "#ffffff"
            border.width: 1
            border.color: "#a0000000"

            Image {
                id: warning

                x: 20
                y: 20
                source: "qrc:/images/Warning.png"
            }

            Text {
                anchors.left: warning.right
                anchors.leftMargin: 14
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.top: warning.top
                text: root.textTip
                wrapMode: Text.Wrap
                font.pixelSize: 20
                font.bold: true
                color: "#333333"
                textFormat: Text.PlainText
            }
        }

        Rectangle {
            id: titleBar

            width: 350
            height: 50
            radius: 8
            color: "#e8e8e8"
            border.width: 1
            border.color: "#a0000000"

            Text {
                anchors.centerIn: parent
                width: parent.width - 90
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: root.textTitle
                font.pixelSize: 16
                color: "#333333"
                textFormat: Text.PlainText
            }

            Item {
                objectName: "messageExClose"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.topMargin: 5
                width: 40
                height: 40

                Text {
                    anchors.centerIn: parent
                    text: "✕"
                    font.pixelSize: 25
                    color: "#555555"
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: root.hide()
                }
            }
        }

        RectButton {
            objectName: "messageExOk"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            width: 90
            height: 38
            rectRadius: 8
            rectColor: "#f5f5f5"
            enterColor: "#f5f5f5"
            exitColor: "#f5f5f5"
            borderWidth: 1
            borderColor: "#a0000000"
            text: "OK"
            textSize: 15
            textColor: "#000000"
            onClicked: root.hide()
        }
    }
}
