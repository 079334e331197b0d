import QtQuick 2.15

// The scroll bar beside lists: vertical when the track is higher than wide.
// It never moves itself: the owner binds pos to the list's offset and moves
// the list on sliderPosChanged.
Item {
    id: root

    property real min: 0.0
    property real max: 0.0
    property real pos: 0.0
    property real backWidth: 6
    property real backHeight: 100
    property color backColor: "#bebebe"
    property real handleWidth: 6
    property real handleHeight: 30
    property color handleColor: "#1f5fdb"
    property string handleSource: ""
    property bool showProcess: false

    readonly property bool horizontal: backWidth > backHeight
    readonly property real range: max - min

    signal sliderPosChanged(real sliderPos)

    function handleX() {
        if (!horizontal)
            return (width - handleWidth) / 2
        var offset = range > 0 ? pos * track.width / range : 0
        return track.x + offset - handleWidth / 2
    }

    function handleY() {
        if (horizontal)
            return (height - handleHeight) / 2
        var offset = range > 0 ? pos * track.height / range : 0
        return Math.min(track.y + offset, height - handleHeight)
    }

    function positionAt(px, py) {
        // An empty range gives 0 instead of a division by zero.
        if (horizontal) {
            var x = Math.max(track.x, Math.min(px, track.x + track.width))
            return track.width > 0 ? (x - track.x) * range / track.width : 0
        }
        var y = Math.max(track.y, Math.min(py, track.y + track.height - handleHeight))
        return track.height > 0 ? y * range / track.height : 0
    }

    function pointerAt(px, py) {
        var sliderPos = positionAt(px, py)
        if (sliderPos !== pos)
            sliderPosChanged(sliderPos)
    }

    implicitWidth: Math.max(backWidth, handleWidth)
    implicitHeight: Math.max(backHeight, handleHeight)

    Rectangle {
        id: track

        anchors.centerIn: parent
        width: root.backWidth
        height: root.backHeight
        radius: 3
        color: root.backColor
    }

    Rectangle {
        id: process

        visible: root.showProcess
        x: track.x
        y: track.y
        width: root.horizontal ? Math.max(0, handle.x + handle.width / 2 - track.x) : track.width
        height: root.horizontal ? track.height : Math.max(0, handle.y - track.y)
        radius: 3
        color: "#1f5fdb"
    }

    Item {
        id: handle

        objectName: "handle"
        x: root.handleX()
        y: root.handleY()
        width: root.handleWidth
        height: root.handleHeight

        Rectangle {
            anchors.fill: parent
            visible: root.handleSource === ""
            radius: 3
            color: root.handleColor
        }

        Image {
            anchors.fill: parent
            visible: root.handleSource !== ""
            source: root.handleSource
        }
    }

    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onPressed: root.pointerAt(mouse.x, mouse.y)
        onPositionChanged: {
            if (pressed)
                root.pointerAt(mouse.x, mouse.y)
        }
    }
}
