import QtQuick 2.15

// Either an image button (imgSource set) or a rectangle button, with an
// optional text at the right edge.
Item {
    id: root

    property string imgSource: ""
    property string text: ""
    property color textColor: "#ffffff"
    property int textSize: 16
    property string rectColor: ""
    property string rectText: ""
    property int rectTextSize: 16
    property real rectBtnWidth: 90
    property real rectBtnHeight: 38
    property color rectTextColor: "#ffffff"
    property color enterColor: "#1b77ff"
    property color exitColor: "#1f5fdb"
    property string textTitle: ""
    property int textSizeRight: 16
    property alias textRightTitle: rightText
    property bool bChecked: false

    signal clicked()

    implicitWidth: (imgSource !== "" ? loader.implicitWidth : rectBtnWidth)
                   + (rightText.visible ? rightText.contentWidth + 6 : 0)
    implicitHeight: imgSource !== "" ? loader.implicitHeight : rectBtnHeight

    Loader {
        id: loader

        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: root.imgSource !== "" ? imageComponent : rectComponent
    }

    Component {
        id: imageComponent

        ImageButton {
            imgSource: root.imgSource
            text: root.text
            textColor: root.textColor
            textSize: root.textSize
        }
    }

    Component {
        id: rectComponent

        RectButton {
            width: root.rectBtnWidth
            height: root.rectBtnHeight
            rectColor: root.rectColor
            text: root.rectText
            textSize: root.rectTextSize
            textColor: root.rectTextColor
            enterColor: root.enterColor
            exitColor: root.exitColor
        }
    }

    Text {
        id: rightText

        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: text !== ""
        text: root.textTitle
        color: "#333333"
        font.pixelSize: root.textSizeRight
        textFormat: Text.PlainText
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.clicked()
    }
}
