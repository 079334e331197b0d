import QtQuick 2.15
import QtQuick.Controls 2.15

// The one drop-down box of the program: a white field with a thin border
// (blue while it has the focus) and the blue chevron of the tool bar's sort
// button instead of the style's arrow.
ComboBox {
    id: root

    indicator: Image {
        objectName: "comboChevron"
        x: root.width - width - 6
        anchors.verticalCenter: parent.verticalCenter
        source: root.popup.visible ? "qrc:/images/moveIn_drop.png" : "qrc:/images/default_drop.png"
    }

    background: Rectangle {
        radius: 4
        color: "#ffffff"
        border.width: 1
        border.color: root.activeFocus || root.popup.visible ? "#1f5fdb" : "#DCDFE6"
    }
}
