import QtQuick 2.15

// A bounded number stepper on a picture; values never wrap.
Item {
    id: root

    property int itemText: 0
    property int numberMin: 0
    property int numberMax: 0
    property int numberStep: 0
    property color textColor: "#1F5FDB"
    property string bkgndSource: "qrc:/newImage/input-enablenumber.png"
    property bool bCheckedEnable: true

    signal stepClicked()

    function decrease() {
        if (bCheckedEnable && itemText - numberStep >= numberMin) {
            itemText -= numberStep
            stepClicked()
        }
    }

    function increase() {
        if (bCheckedEnable && itemText + numberStep <= numberMax) {
            itemText += numberStep
            stepClicked()
        }
    }

    implicitWidth: background.implicitWidth
    implicitHeight: background.implicitHeight

    Image {
        id: background

        anchors.fill: parent
        source: root.bCheckedEnable ? root.bkgndSource : "qrc:/newImage/input_disablenumber.png"
    }

    Image {
        id: minus

        objectName: "minus"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/newImage/Minus.png"
        opacity: root.bCheckedEnable ? 1 : 0.4

        MouseArea {
            anchors.fill: parent
            onClicked: root.decrease()
        }
    }

    Text {
        anchors.centerIn: parent
        text: root.itemText
        font.pixelSize: 22
        color: root.bCheckedEnable ? root.textColor : "#BFBFBF"
        textFormat: Text.PlainText
    }

    Image {
        id: plus

        objectName: "plus"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/newImage/Plus.png"
        opacity: root.bCheckedEnable ? 1 : 0.4

        MouseArea {
            anchors.fill: parent
            onClicked: root.increase()
        }
    }
}
