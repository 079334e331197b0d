import QtQuick 2.15

// A place among its siblings, filling the parent, for a page or dialog made
// the first time it is needed: what the desk does not show costs nothing
// until then, not even the loading of its document.
Item {
    id: place

    // the document of the item, and the name it is found by
    property url source
    property string name
    // the item, or null until it is needed
    property Item item: null

    // The item, made now if it is not yet.
    function make() {
        if (item)
            return item
        var component = Qt.createComponent(source)
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return null
        }
        var made = component.createObject(place, { objectName: name })
        made.anchors.fill = place
        item = made
        return item
    }

    anchors.fill: parent
}
